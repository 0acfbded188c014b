// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/ConnectionsTable.h"

#include <QStyledItemDelegate>

// Paints the connections grid's cells once an active_requests answer has filled it: a
// background by row kind (the model's RowKindRole) and column, then the text in black inside a
// 2-pixel margin, broken between words. Before that, cells keep the standard look.
class ConnectionsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The background of one cell: the grand total's sums money green, a group header's address
    // aqua, the sums of a subtotal (and of a row emptied by a failed analysis) yellow, the rest
    // white. `column` in the table's numbering (ConnectionsModel::tableColumn).
    static QColor background(int column, RowKind kind);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};
