#include "ConnectionsDelegate.h"

#include "CellText.h"
#include "ConnectionsModel.h"

#include <QPainter>

QColor ConnectionsDelegate::background(int column, int gridRow, const QString &column0)
{
    static const QColor white(255, 255, 255), yellow(255, 255, 0), aqua(0, 255, 255),
            moneyGreen(192, 220, 192);
    // Later rules win: subtotals yellow, group headers aqua, the grand total money green.
    QColor colour = !column0.isEmpty() || column <= 1 ? white : yellow;
    if (column == 0 && column0.startsWith(QLatin1String("  ")))
        colour = aqua;
    if (gridRow == 1 && column >= 2)
        colour = moneyGreen;
    return colour;
}

void ConnectionsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ConnectionsModel *>(index.model());
    if (!model || model->marker() != 1 || index.column() >= model->columnCount()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const int row = ConnectionsModel::gridRow(index);
    const QString column0 = QString::fromLatin1(model->cell(0, row));
    const QString text = QString::fromLatin1(model->cell(index.column(), row));

    painter->save();
    // The fill covers the selection too: the current row is not marked.
    painter->fillRect(option.rect, background(index.column(), row, column0));
    const QRect inner = option.rect.adjusted(2, 2, -2, -2);
    painter->setClipRect(inner);
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    DrawCellText(painter, inner, text);
    painter->restore();
}
