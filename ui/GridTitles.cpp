// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTitles.h"

#include "ConnectionsModel.h"

#include <QHeaderView>
#include <QTableView>

GridTitles::GridTitles(QTableView &grid, const ConnectionsModel &model)
    : QObject(&grid), m_grid(grid), m_model(model)
{
    QHeaderView *titles = m_grid.horizontalHeader();
    titles->setSectionsClickable(true);
    connect(titles, &QHeaderView::sectionClicked, this,
        [this](int section) { emit columnClicked(m_model.tableColumn(section)); });
}

void GridTitles::showOrder(AnalysisOptions::Order order, Qt::SortOrder direction)
{
    QHeaderView *titles = m_grid.horizontalHeader();
    const int column = OrderColumn(order);
    const bool shown = column >= 0
        && !(order == AnalysisOptions::Order::ClientAddress && direction == Qt::AscendingOrder);
    titles->setSortIndicatorShown(shown);
    if (shown)
        titles->setSortIndicator(m_model.modelColumn(column), direction);
}
