// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ConnectionsGrid;
class FilterBar;

// The connections grid with its filter bar under it, in a layout: while the bar shows it takes
// the bottom of the pane at its own height and the grid the rest; hidden, the grid has the whole
// pane. The pane is what a window places; the bar's box comes after the grid in the tab order.
class GridPane : public QWidget
{
    Q_OBJECT

public:
    explicit GridPane(QWidget *parent = nullptr);

    ConnectionsGrid *grid() const { return m_grid; }
    FilterBar *filterBar() const { return m_filter; }

private:
    ConnectionsGrid *m_grid;
    FilterBar *m_filter;
};
