// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridChoices.h"

#include <QMenu>

class QAbstractItemView;
class QActionGroup;

// The connections grid's context menu:
//   Order by ▸ Client address, Download speed, Upload speed, Downloaded, Uploaded, Connections
//   Group by ▸ Client address, User name (and Proxy, for the grid of several proxies)
//   Filter…, Show host names, Speed history…, Copy table, Save as CSV…
// The order and grouping items are radio items and "Show host names" a check item; showChoices()
// sets their marks. An order chosen from the grid's titles that has no item here (URL, seconds)
// leaves no order item marked.
//
// Attached to a view, it pops up over it on a right click or the Menu key (the desktop makes both
// a context menu event) and on Shift+F10, at the current cell's corner.
class GridMenu : public QMenu
{
    Q_OBJECT

public:
    explicit GridMenu(QWidget *parent = nullptr, bool proxyGrouping = false);

    void showChoices(const GridChoices &choices);
    // Pops up over `view` from now on; the view outlives the menu or takes it along.
    void attachTo(QAbstractItemView &view);

signals:
    void orderChosen(AnalysisOptions::Order order);
    void groupingChosen(AnalysisOptions::Grouping grouping);
    void hostNamesToggled(bool shown);
    void filterWanted();
    void historyWanted();
    void copyWanted();
    void saveWanted();

private:
    QActionGroup *m_orders;
    QActionGroup *m_groupings;
    QAction *m_hostNames;
};
