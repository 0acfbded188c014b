// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <cmath>

ConnectionsGrid::ConnectionsGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);

    QHeaderView *titles = horizontalHeader();
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setSectionResizeMode(QHeaderView::Interactive); // the user may drag widths
    titles->setMinimumSectionSize(0);
    titles->setDefaultSectionSize(20);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setStretchLastSection(false);
    titles->setFixedHeight(RowHeight + 1);
    titles->viewport()->installEventFilter(this);
    connect(titles, &QHeaderView::sectionResized, this, [this] {
        if (!m_scaling)
            rememberColumnWidths(); // the user dragged a column
    });
}

void ConnectionsGrid::setColumnWidths(const QList<int> &widths, int gridWidth)
{
    {
        const QScopedValueRollback scaling(m_scaling, true);
        for (int column = 0; column < int(widths.size()); ++column)
            setColumnWidth(column, widths[column]);
    }
    m_setWidths = widths;
    m_setAtWidth = gridWidth;
    if (gridWidth != width())
        scaleColumns(width());
}

void ConnectionsGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    scaleColumns(width());
}

void ConnectionsGrid::scaleColumns(int gridWidth)
{
    if (m_setAtWidth <= 0 || !model())
        return; // nothing to scale from
    const QScopedValueRollback scaling(m_scaling, true);
    const int columns = qMin(model()->columnCount(), int(m_setWidths.size()));
    for (int column = 0; column < columns; ++column) {
        const qint64 product = qint64(m_setWidths[column]) * gridWidth;
        // Halves go to the even neighbour.
        setColumnWidth(column, int(std::nearbyint(double(product) / m_setAtWidth)));
    }
}

void ConnectionsGrid::rememberColumnWidths()
{
    m_setWidths.clear();
    for (int column = 0; model() && column < model()->columnCount(); ++column)
        m_setWidths << columnWidth(column);
    m_setAtWidth = width();
}

int ConnectionsGrid::currentGridRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

void ConnectionsGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press already chose the row, as a single click does.
    QTableView::mousePressEvent(event);
    emit gridDoubleClicked();
}

bool ConnectionsGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonDblClick)
        emit gridDoubleClicked();
    return QTableView::eventFilter(watched, event);
}
