#pragma once

#include <QStyledItemDelegate>

// Paints the connections grid's cells once an active_requests answer has filled it: a
// background by row kind and column, then the text in black inside a 2-pixel margin, broken
// between words. Before that, cells keep the standard look.
class ConnectionsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The background of one cell, from the texts of the cell's row (grid row numbers).
    static QColor background(int column, int gridRow, const QString &column0);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
