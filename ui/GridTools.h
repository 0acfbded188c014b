// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridChoices.h"
#include "WindowServices.h"

#include <QObject>

class ConnectionsModel;
class ErrorBox;
class GridHistory;
class GridMenu;
class GridPane;
class GridSource;
class GridTitles;
class HostNames;

// What the user does with the connections grid beyond reading it, tied together: the context
// menu (GridMenu), ordering by the column titles (GridTitles), the filter bar under the grid
// (GridPane), host names, the speed history (GridHistory) and the exports (GridExport). Created
// by a window over its grid's pane, model and source of rows (one proxy's session, or the merged
// connections of several): a changed choice goes to the source, which re-arranges the table it
// showed last (GridSource::setOptions) and hands it to the model (ConnectionsModel::showTablesOf),
// whose counts show in the filter bar. The window tells it when a new table has come to the front
// or a text report lies over the grid. The choices but the filter text are kept between runs
// (GridChoices), each kind of grid its own.
class GridTools : public QObject
{
    Q_OBJECT

public:
    // The main window's grid of one proxy, or the Proxies window's of several, which may be
    // grouped by proxy too.
    enum class Grid { OneProxy, Merged };

    // Its errors show in `errors`; host names and the save dialog come from `services`.
    GridTools(QWidget &window, GridPane &pane, ConnectionsModel &model, GridSource &source,
        ErrorBox &errors, const WindowServices &services, Grid grid = Grid::OneProxy);
    ~GridTools() override;

    // The grid has a fetched answer's table in front (or, merged, a new table of its proxies).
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
    void showCounts();
    void openFilter();

    QWidget &m_window;
    ErrorBox &m_errors;
    SaveFileAsker m_askSaveFile;
    GridPane &m_pane;
    ConnectionsModel &m_model;
    GridSource &m_source;
    const char *m_choicesGroup;

    GridChoices m_choices;
    GridMenu *m_menu;
    GridTitles *m_titles;
    GridHistory *m_history;
    HostNames *m_names;
};
