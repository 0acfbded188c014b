// SPDX-License-Identifier: GPL-3.0-or-later
#include "MergedConnections.h"

MergedConnections::MergedConnections(QObject *parent, AnalysisPool &pool, Clock clock)
    : QObject(parent), m_clock(OrSystemClock(std::move(clock))), m_jobs(pool, this)
{
    setObjectName(QStringLiteral("MergedConnections"));
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &MergedConnections::startMerge);
}

void MergedConnections::watchTables(QObject *watcher, TableWatcher onTable)
{
    connect(this, &MergedConnections::tableMerged, watcher, onTable);
    connect(this, &MergedConnections::tableRearranged, watcher, std::move(onTable));
}

void MergedConnections::watchHistory(QObject *watcher, std::function<void()> onPoint)
{
    connect(this, &MergedConnections::historyChanged, watcher, std::move(onPoint));
}

void MergedConnections::setProxies(std::vector<ProxyConnections> proxies)
{
    m_latest = std::move(proxies);
    m_changed = true;
    scheduleMerge();
}

void MergedConnections::setOptions(const AnalysisOptions &options)
{
    m_options = options;
    if (!busy())
        startRearranging();
}

void MergedConnections::scheduleMerge()
{
    if (m_running || m_settle.isActive() || !m_changed)
        return;
    const qint64 gapLeft = m_sinceMerge.isValid() ? MergeGapMs - m_sinceMerge.elapsed() : 0;
    m_settle.start(int(std::max<qint64>(SettleMs, gapLeft)));
}

void MergedConnections::startMerge()
{
    m_changed = false;
    m_sinceMerge.start();
    std::vector<ProxyConnections> proxies = m_latest;
    // A report the history has counted already counts its speeds again, its bytes moved not.
    for (size_t p = 0; p < proxies.size(); ++p) {
        const std::shared_ptr<const ConnectionRecords> set = proxies[p].current.recordSet();
        proxies[p].repeated = set && p < m_counted.size() && !m_counted[p].owner_before(set)
            && !set.owner_before(m_counted[p]);
    }
    run(std::move(proxies), true);
}

void MergedConnections::startRearranging()
{
    if (m_latest.empty() || m_options == m_shownOptions)
        return;
    std::vector<ProxyConnections> proxies = m_latest;
    for (ProxyConnections &proxy : proxies)
        proxy.repeated = true;
    run(std::move(proxies), false);
}

void MergedConnections::run(std::vector<ProxyConnections> proxies, bool fresh)
{
    m_running = true;
    m_merging.clear();
    for (const ProxyConnections &proxy : proxies)
        m_merging.push_back(proxy.current.recordSet());
    const AnalysisOptions options = m_options;
    m_jobs.run(
        [proxies = std::move(proxies), options, storage = spareStorage()]() mutable noexcept {
            Merged merged;
            try {
                FillMergedConnections(
                    merged.table, proxies, options, &merged.speeds, std::move(storage));
            } catch (...) {
                // Only memory can run out here: the grid shows no connection rather than a part.
                merged = {};
            }
            return merged;
        },
        [this, fresh, options](const Merged &merged) { onDone(merged, fresh, options); });
}

std::shared_ptr<ConnectionRecords> MergedConnections::spareStorage()
{
    // Held here alone: no table, view or job has it any more. Made as a set to write into.
    if (!m_setBefore || m_setBefore.use_count() != 1)
        return nullptr;
    return std::const_pointer_cast<ConnectionRecords>(std::exchange(m_setBefore, nullptr));
}

void MergedConnections::emptySpare()
{
    // What the spare's records point into, the proxies' reports before last, goes at once, and
    // on a worker, where handing back tens of MiB costs the window nothing; only the room of its
    // lists stays for the next merge, which the queue starts after this.
    if (std::shared_ptr<ConnectionRecords> spare = spareStorage()) {
        m_setBefore = spare;
        m_jobs.run(
            [spare = std::move(spare)]() mutable noexcept {
                spare->records.clear();
                spare->order.clear();
                spare->extras.clear();
                spare->measures.clear();
                spare->reports.clear();
                spare->sourceNames.clear();
                spare.reset();
                return Merged {};
            },
            [](const Merged &) {});
    }
}

void MergedConnections::onDone(const Merged &merged, bool fresh, const AnalysisOptions &options)
{
    m_running = false;
    if (merged.table.records()) {
        m_setBefore = std::exchange(m_lastSet, merged.table.records());
    }
    m_shownOptions = options;
    if (fresh) {
        m_counted = m_merging;
        merged.speeds.addTo(m_history, m_clock());
        emit tableMerged(merged.table);
        emit historyChanged();
    } else {
        emit tableRearranged(merged.table);
    }
    emptySpare(); // the views have taken the new table by now
    if (m_changed)
        scheduleMerge();
    else
        startRearranging(); // chosen again meanwhile
}
