// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsDelegate.h"

#include "CellText.h"
#include "ConnectionsModel.h"

#include <QPainter>

QColor ConnectionsDelegate::background(int column, RowKind kind)
{
    static const QColor white(255, 255, 255), yellow(255, 255, 0), aqua(0, 255, 255),
        moneyGreen(192, 220, 192);
    // The sums stand in the figures' columns; the peer, URL and proxy columns hold texts.
    const bool figures = column >= 2 && column < ConnectionsTable::ProxyColumn;
    switch (kind) {
    case RowKind::GrandTotal:
        return figures ? moneyGreen : white;
    case RowKind::GroupHeader:
        return column == 0 ? aqua : white;
    case RowKind::Connection:
        return white;
    case RowKind::Subtotal:
    case RowKind::Empty:
        break;
    }
    return figures ? yellow : white;
}

void ConnectionsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ConnectionsModel *>(index.model());
    if (!model || model->marker() != 1 || index.column() >= model->columnCount()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto kind = RowKind(index.data(ConnectionsModel::RowKindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();

    painter->save();
    // The fill covers the selection too: the current row is not marked.
    painter->fillRect(option.rect, background(model->tableColumn(index.column()), kind));
    const QRect inner = option.rect.adjusted(2, 2, -2, -2);
    painter->setClipRect(inner);
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    DrawCellText(painter, inner, text);
    painter->restore();
}
