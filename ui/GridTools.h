// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridChoices.h"
#include "WindowServices.h"

#include <QObject>

class ConnectionsModel;
class ConnectionsTable;
class GridHistory;
class GridMenu;
class GridPane;
class GridTitles;
class HostNames;
class ProxySession;

// What the user does with the connections grid beyond reading it, tied together: the context
// menu (GridMenu), ordering by the column titles (GridTitles), the filter bar under the grid
// (GridPane), host names, the speed history (GridHistory) and the exports (GridExport). Created
// by the window over its grid's pane, model and proxy session: a changed choice goes to the
// session, which re-arranges the table it showed last (see ProxySession::setOptions) and hands the
// rows back, which go to the model here and nowhere else. The window tells it when a table or a
// text report was shown. The choices but the filter text are kept between runs (GridChoices).
class GridTools : public QObject
{
    Q_OBJECT

public:
    GridTools(QWidget &window, GridPane &pane, ConnectionsModel &model, ProxySession &session,
        const ResolverFactory &resolvers);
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
    void openFilter();

    QWidget &m_window;
    GridPane &m_pane;
    ConnectionsModel &m_model;
    ProxySession &m_session;

    GridChoices m_choices;
    GridMenu *m_menu;
    GridTitles *m_titles;
    GridHistory *m_history;
    HostNames *m_names;
};
