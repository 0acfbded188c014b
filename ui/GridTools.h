// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridChoices.h"
#include "WindowServices.h"

#include <QObject>
#include <functional>
#include <memory>

class ConnectionsGrid;
class ConnectionsModel;
class FilterBar;
class GridMenu;
class HostNames;
class ConnectionsTable;
class ErrorBox;
class ProxySession;
class ReverseResolver;
class SpeedHistoryWindow;

// What the user does with the connections grid beyond reading it: its context menu (order,
// grouping, filter, host names, speed history, copy, CSV), ordering by a click on a column's
// title, and the filter bar. Created by the window over its grid, model and proxy session: a
// changed choice goes to the session, which re-arranges the table it showed last (see
// ProxySession::setOptions) and hands the rows back, which go to the model here and nowhere else.
// The window tells it when a table or a text report was shown. The choices but the filter text
// are kept between runs (GridChoices).
class GridTools : public QObject
{
    Q_OBJECT

public:
    // Its errors show in `errors`; host names and the save dialog come from `services`.
    GridTools(QWidget &window, ConnectionsGrid &grid, ConnectionsModel &model,
        ProxySession &session, ErrorBox &errors, const WindowServices &services);
    ~GridTools() override;

    // The grid has taken a fetched answer's table.
    void tableShown();
    // A text report now lies over the grid: the bar goes with the grid, its text stays for the
    // next table.
    void textShown();

    AnalysisOptions options() const;

private:
    void setOptions(const AnalysisOptions &options);
    void setShowHostNames(bool shown);
    void choicesChanged();
    void rearrange();
    void onRearranged(const ConnectionsTable &table);
    void showCounts();
    void popUpMenu(const QPoint &viewportPosition);
    void showIndicator();
    void placeFilterBar();
    void openFilter();
    void openHistory();
    void copyTable();
    void saveCsv();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget &m_window;
    ErrorBox &m_errors;
    ConnectionsGrid &m_grid;
    ConnectionsModel &m_model;
    ProxySession &m_session;
    SaveFileAsker m_askSaveFile;

    GridChoices m_choices;
    GridMenu *m_menu;
    FilterBar *m_filter;
    HostNames *m_names;
    SpeedHistoryWindow *m_historyWindow = nullptr;
    int m_gridHeight = 0; // the grid's height without the filter bar
    bool m_placing = false;
};
