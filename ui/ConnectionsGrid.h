// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

class ConnectionsModel;

// The connections table: fixed 18-pixel rows, the title row as the header, whole-row selection.
// A double-click anywhere on it, the title row and the empty area included, is reported; it then
// concerns the current row, which such a click does not change.
//
// The columns keep their share of the grid's width: every resize scales the widths last set by
// setColumnWidths() or by the user's drag of a title's edge, never the widths the previous resize
// left, so rounding never adds up over the many resizes of a drag and no column stays at 0.
class ConnectionsGrid : public QTableView
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 18;

    explicit ConnectionsGrid(QWidget *parent = nullptr);

    // The grid row (1 and up) the user is on; row 1 before any choice.
    int currentGridRow() const;

    // Sets the columns' widths (as many as the model has) as they are meant for a grid
    // `gridWidth` pixels wide, and scales them to the grid's width from then on.
    void setColumnWidths(const QList<int> &widths, int gridWidth);

signals:
    // A double-click anywhere on the grid (QAbstractItemView::doubleClicked comes only for a cell).
    void gridDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scaleColumns(int gridWidth);
    void rememberColumnWidths();

    // The widths last set by hand or by setColumnWidths(), and the grid's width they were set at.
    QList<int> m_setWidths;
    int m_setAtWidth = 0;
    bool m_scaling = false; // the widths being set are the grid's own, not the user's
};
