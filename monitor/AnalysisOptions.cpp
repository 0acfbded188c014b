// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisOptions.h"

#include <iterator>

namespace {

using Order = AnalysisOptions::Order;

// Column by column, as the grid shows them.
constexpr Order ColumnOrders[] = {
    Order::ClientAddress,
    Order::Url,
    Order::Uploaded,
    Order::Downloaded,
    Order::SecondsAgo,
    Order::UploadSpeed,
    Order::DownloadSpeed,
    Order::Proxy,
};
constexpr int ColumnCount = int(std::size(ColumnOrders));

} // namespace

Qt::SortOrder NaturalDirection(AnalysisOptions::Order order)
{
    return order == Order::ClientAddress || order == Order::Url || order == Order::Proxy
        ? Qt::AscendingOrder
        : Qt::DescendingOrder;
}

AnalysisOptions::Order ColumnOrder(int column)
{
    return column >= 0 && column < ColumnCount ? ColumnOrders[column] : Order::ClientAddress;
}

int OrderColumn(AnalysisOptions::Order order)
{
    for (int column = 0; column < ColumnCount; ++column) {
        if (ColumnOrders[column] == order)
            return column;
    }
    return -1;
}

AnalysisOptions AnalysisOptions::orderedBy(Order by) const
{
    AnalysisOptions options = *this;
    options.order = by;
    options.direction = NaturalDirection(by);
    return options;
}

AnalysisOptions AnalysisOptions::clickedColumn(int column) const
{
    if (column < 0 || column >= ColumnCount)
        return *this;
    const Order by = ColumnOrder(column);
    if (by != order)
        return orderedBy(by);
    AnalysisOptions options = *this;
    options.direction = direction == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    return options;
}
