// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>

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
