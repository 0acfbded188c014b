// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisPool.h"
#include "GridSource.h"
#include "WallClock.h"
#include "monitor/ActiveRequests.h"

#include <QElapsedTimer>
#include <QTimer>
#include <vector>

// The connections of several proxies in one grid: each proxy's last report measured against its
// own report before (FillMergedConnections), made off the caller's thread on the shared
// AnalysisPool, re-arranged when the grid's options change, with a speed history over all of
// them.
//
// New reports come as the proxies' polls end, each on its own. Those that come within SettleMs of
// the first are merged together, and merges of new reports come no closer than MergeGapMs, so
// that proxies polled together cost one analysis a round and add one point to the history; what
// comes while a merge runs waits for the next. A change of options re-arranges the proxies'
// latest reports at once, without a point; one that comes while a merge runs comes with it.
class MergedConnections : public QObject, public GridSource
{
    Q_OBJECT

public:
    static constexpr int SettleMs = 250;
    static constexpr int MergeGapMs = 1000;
    using Clock = WallClock;

    explicit MergedConnections(
        QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared(), Clock clock = {});

    // Every proxy's last report (an empty `current` for one whose last poll failed) and the one
    // it was measured against, in the grid's order of proxies.
    void setProxies(std::vector<ProxyConnections> proxies);

    void setOptions(const AnalysisOptions &options) override;
    const AnalysisOptions &options() const { return m_options; }
    const SpeedHistory &history() const override { return m_history; }
    void watchTables(QObject *watcher, TableWatcher onTable) override;
    void watchHistory(QObject *watcher, std::function<void()> onPoint) override;
    // A merge or re-arrangement is under way or due.
    bool busy() const { return m_running || m_settle.isActive(); }

signals:
    // The grid of the proxies' latest reports.
    void tableMerged(const ConnectionsTable &table);
    // The grid last merged, re-arranged with the options now set.
    void tableRearranged(const ConnectionsTable &table);
    // A point was added to history().
    void historyChanged();

private:
    struct Merged
    {
        ConnectionsTable table;
        SpeedFeed speeds;
    };

    void scheduleMerge();
    void startMerge();
    void startRearranging();
    void run(std::vector<ProxyConnections> proxies, bool fresh);
    void onDone(const Merged &merged, bool fresh, const AnalysisOptions &options);

    // The storage of a merged set that no table uses any more, for the next merge to write into.
    std::shared_ptr<ConnectionRecords> spareStorage();
    void emptySpare();

    Clock m_clock;
    AnalysisQueue<Merged> m_jobs;
    // The merged sets of the last two tables handed out: the older one's storage is reused once
    // every view has let go of it.
    std::shared_ptr<const ConnectionRecords> m_lastSet;
    std::shared_ptr<const ConnectionRecords> m_setBefore;
    QTimer m_settle;
    QElapsedTimer m_sinceMerge; // since the last merge of new reports began
    AnalysisOptions m_options;
    AnalysisOptions m_shownOptions;
    std::vector<ProxyConnections> m_latest; // as last given
    // The reports of the merge under way and those the history has counted, by proxy: known, not
    // kept (a proxy's records go once its next report is read).
    std::vector<std::weak_ptr<const ConnectionRecords>> m_merging;
    std::vector<std::weak_ptr<const ConnectionRecords>> m_counted;
    bool m_changed = false; // reports given since the last merge began
    bool m_running = false;
    SpeedHistory m_history;
};
