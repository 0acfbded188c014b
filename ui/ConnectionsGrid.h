// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

class ConnectionsModel;

// The connections table: fixed 18-pixel rows, the title row as the header, whole-row selection.
// A double-click anywhere on it, the title row and the empty area included, is reported; it then
// concerns the current row, which such a click does not change.
class ConnectionsGrid : public QTableView
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 18;

    explicit ConnectionsGrid(QWidget *parent = nullptr);

    // The grid row (1 and up) the user is on; row 1 before any choice.
    int currentGridRow() const;

signals:
    // A double-click anywhere on the grid (QAbstractItemView::doubleClicked comes only for a cell).
    void gridDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
