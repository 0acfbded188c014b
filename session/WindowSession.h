// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridSource.h"
#include "ProxySession.h"
#include "WallClock.h"
#include "monitor/AnalysisOptions.h"
#include "monitor/RefreshSchedule.h"
#include "monitor/SpeedHistory.h"

#include <optional>

// One ticking of the window's one-second heartbeat, as the session sees it.
struct SessionTick
{
    bool turn = false; // a turn of auto-refresh by the schedule
    qint32 received = 0; // body bytes of the current (or last) fetch
    // What the previous tick read, or 0 when a fetch has ended since: received less this is what
    // arrived in between (negative when a new fetch began since).
    qint32 previous = 0;
};

// One proxy's session as a window holds it: everything a ProxySession does, with the answers made
// into what a window shows, and what only a window needs besides. A text report becomes the text
// view's text, a refusal's diagnosis (RefusalDiagnosis.h) above Squid's page for a 400, 403 or
// 407; active_requests becomes the grid's rows, ordered, grouped and filtered as the options say,
// measured against the previous report, with a point in the speed history. It keeps the report
// last shown as a grid (for a connection's block) and re-arranges it when the options change, and
// it keeps the schedule and meter of the window's one-second heartbeat. It never touches a widget.
class WindowSession : public ProxySession, public GridSource
{
    Q_OBJECT

public:
    using Clock = WallClock;

    explicit WindowSession(
        QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared(), Clock clock = {});

    // Also drops a re-arrangement under way: the table stays as it was.
    void abort() override;

    // The heartbeat: counts a tick of the auto-refresh schedule and reads the transfer meter.
    SessionTick tick();
    // Reads the auto-refresh period from its text (RefreshSchedule::setPeriodText).
    void setPeriodText(const QByteArray &text);
    const RefreshSchedule &schedule() const { return m_schedule; }

    // How the grid's rows are ordered, grouped and filtered. A change re-arranges the table last
    // shown at once, off this thread, against the same previous report: the speeds stay, the
    // history gets no point, and busy() stays as it is; tableRearranged then brings the rows. While
    // a fetch runs, or when no table is shown, the change comes with the next answer.
    void setOptions(const AnalysisOptions &options) override;
    const AnalysisOptions &options() const { return m_options; }
    // A re-arrangement is under way: its tableRearranged is still to come.
    bool rearranging() const { return m_rearranging; }
    // The options of the table last handed out (answerReady or tableRearranged).
    const AnalysisOptions &shownOptions() const { return m_shownOptions; }

    // The snapshot of the last active_requests answer shown as a grid, whole or not: the grid's
    // connections are read from its report.
    const ConnectionSnapshot &shownReport() const { return m_gridReport; }
    // The download and upload speeds of every refresh, for the speed history's window.
    const SpeedHistory &history() const override { return m_history; }
    void watchTables(QObject *watcher, TableWatcher onTable) override;
    void watchHistory(QObject *watcher, std::function<void()> onPoint) override;

signals:
    // The grid's rows of an active_requests answer, also those an analysis that failed left:
    // right before answerReady hands over the answer.
    void tableMade(const ConnectionsTable &table);
    // The table last shown, re-arranged with the options now set.
    void tableRearranged(const ConnectionsTable &table);
    // A point was added to history().
    void historyChanged();

protected:
    AnswerWork workFor(const FetchedAnswer &answer, QByteArray body) override;
    void answerMade(const PreparedAnswer &made, const ConnectionSnapshot &measuredAgainst) override;
    void fetchStarting() override;

private:
    void rearrange();

    Clock m_clock;
    RefreshSchedule m_schedule;
    qint32 m_lastRcvdCount = 0; // the meter's count at the previous tick, 0 after a completion

    AnalysisOptions m_options;
    AnalysisOptions m_shownOptions;
    AnalysisOptions m_answerOptions; // those the answer being made is arranged with
    ConnectionSnapshot m_gridReport;
    // The report last shown as a grid and the one it was measured against, while a
    // re-arrangement may use them: until the next fetch starts, whose body is received into the
    // storage of the report before last.
    struct Shown
    {
        ConnectionSnapshot report;
        ConnectionSnapshot measuredAgainst;
    };
    std::optional<Shown> m_shown;
    bool m_titles = false; // a grid was filled: its title row shows the titles
    bool m_rearranging = false;
    SpeedHistory m_history;
};
