// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridChoices.h"
#include "monitor/ConnectionSnapshot.h"
#include "monitor/SpeedHistory.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class AnswerWorker;
class ConnectionsGrid;
class ConnectionsModel;
class FilterBar;
class GridMenu;
class HostNames;
class QAbstractButton;
class ReverseResolver;
class SpeedHistoryWindow;
struct PreparedAnswer;

// What the user does with the connections grid beyond reading it: its context menu (order,
// grouping, filter, host names, speed history, copy, CSV), ordering by a click on a column's
// title, the filter bar, and the speed history fed by every refresh. Created by the window over
// its grid, model, answer worker and Go button; the window tells it two things: it takes the
// options of every analysis from optionsForJob(), and calls answerShown() when the grid has
// taken a new table.
//
// A changed choice re-arranges the grid at once: the report last shown is analysed again with the
// new options against the same previous report, on the answer worker, so its speeds stay what
// they were and the history gets no point. That needs the report before it too, which is kept
// only until the next press of Go (its storage then becomes the next answer's); while a request
// runs, or after one that brought no grid, the new options take effect with the next answer.
// Go stays disabled while the grid is being re-arranged.
//
// The choices but the filter text are kept between runs (GridChoices).
class GridTools : public QObject {
    Q_OBJECT

public:
    GridTools(QWidget &window, ConnectionsGrid &grid, ConnectionsModel &model, AnswerWorker &worker,
        QAbstractButton &go);
    ~GridTools() override;

    // The options for an analysis about to start.
    AnalysisOptions optionsForJob();
    // The grid has taken the table of `answer`, whose snapshot came through; `measuredAgainst`
    // is the snapshot its speeds were measured against.
    void answerShown(const PreparedAnswer &answer, const ConnectionSnapshot &measuredAgainst);

    AnalysisOptions options() const;
    const SpeedHistory &history() const { return m_history; }

private:
    void setOptions(const AnalysisOptions &options);
    void setShowHostNames(bool shown);
    void choicesChanged();
    void rearrange();
    void afterFinish();
    void popUpMenu(const QPoint &viewportPosition);
    void showIndicator();
    void placeFilterBar();
    void openFilter();
    void openHistory();
    void copyTable();
    void saveCsv();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget &m_window;
    ConnectionsGrid &m_grid;
    ConnectionsModel &m_model;
    AnswerWorker &m_worker;
    QAbstractButton &m_go;

    GridChoices m_choices;
    GridMenu *m_menu;
    FilterBar *m_filter;
    HostNames *m_names;
    SpeedHistory m_history;
    SpeedHistoryWindow *m_historyWindow = nullptr;

    // The report the grid shows and the one its speeds were measured against, while a
    // re-arrangement may use them.
    struct Shown {
        ConnectionSnapshot report;
        ConnectionSnapshot measuredAgainst;
    };
    std::optional<Shown> m_shown;
    AnalysisOptions m_shownOptions; // of the table in the grid
    AnalysisOptions m_jobOptions; // of the analysis under way
    bool m_rearranging = false;
    bool m_gridShown = false; // the answer being finished brought a table
    int m_gridHeight = 0; // the grid's height without the filter bar
    bool m_placing = false;
};

// For tests: where host names come from (the system's resolver when empty), for windows created
// after the call, and the clock the speed history is fed by (milliseconds since the epoch).
using ResolverFactory = std::function<std::unique_ptr<ReverseResolver>()>;
ResolverFactory SetHostNameResolverFactory(ResolverFactory factory);
using HistoryClock = std::function<qint64()>;
HistoryClock SetHistoryClock(HistoryClock clock);
