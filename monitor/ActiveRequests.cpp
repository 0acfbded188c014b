// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActiveRequests.h"

#include "ArrangedRows.h"
#include "ConnectionMeasure.h"
#include "DefaultRows.h"
#include "RecordOrder.h"
#include "RecordReading.h"
#include "util/DecimalSeparator.h"

ConnectionSnapshot FillActiveRequests(
    ConnectionsTable &table, QByteArray report, const ConnectionSnapshot &previous)
{
    return FillActiveRequests(table, std::move(report), previous, AnalysisOptions(), nullptr);
}

ConnectionSnapshot FillActiveRequests(ConnectionsTable &table, QByteArray report,
    const ConnectionSnapshot &previous, const AnalysisOptions &options, SpeedFeed *speeds)
{
    const DecimalSeparatorScope separator; // one look at the locale for all the numbers
    table.startFilling();
    if (speeds)
        *speeds = {};
    auto records = std::make_shared<ConnectionRecords>();
    records->report = std::move(report);
    // Squid writes some 450 bytes a connection: room for all of them at once. Not more: a block of
    // memory that large comes fresh from the system, page by page, on every refresh.
    records->records.reserve(size_t(records->report.size() / 400));
    std::vector<SortHead> heads;
    heads.reserve(records->records.capacity());
    ReadRecords(records->report, *records, &heads);
    const std::vector<quint8> groupStarts = SortRecords(*records, heads);

    table.setTitles();
    table.setRecords(records);
    table.setGrouping(options.grouping);
    try {
        const std::vector<ConnectionMeasure> measures = MeasureConnections(*records, previous);
        if (options.isDefault())
            FillDefaultRows(table, *records, groupStarts, measures, speeds);
        else
            FillArrangedRows(table, *records, groupStarts, measures, options, speeds);
    } catch (...) {
        table.cutShort();
        if (speeds)
            *speeds = {};
        throw;
    }
    return ConnectionSnapshot(std::move(records));
}

void FillMergedConnections(ConnectionsTable &table, const std::vector<ProxyConnections> &proxies,
    const AnalysisOptions &options, SpeedFeed *speeds, std::shared_ptr<ConnectionRecords> storage)
{
    table.startFilling();
    if (speeds)
        *speeds = {};
    std::shared_ptr<ConnectionRecords> merged =
        storage ? std::move(storage) : std::make_shared<ConnectionRecords>();
    merged->report.clear();
    merged->records.clear(); // every vector keeps its room
    merged->order.clear();
    merged->extras.clear();
    merged->measures.clear();
    merged->sourceNames.clear();
    merged->reports.clear();
    merged->repeatedSources.clear();
    size_t size = 0;
    for (const ProxyConnections &proxy : proxies)
        size += size_t(proxy.current.size());
    merged->records.reserve(size);
    merged->measures.reserve(size);
    for (size_t p = 0; p < proxies.size(); ++p) {
        merged->sourceNames.push_back(proxies[p].name);
        merged->repeatedSources.push_back(proxies[p].repeated);
        const std::shared_ptr<const ConnectionRecords> part = proxies[p].current.recordSet();
        if (!part)
            continue;
        // The reading's own measures where it made them; else each record against its previous.
        const bool measured = part->measures.size() == part->records.size();
        const qint32 extras = qint32(merged->extras.size());
        merged->extras.insert(merged->extras.end(), part->extras.begin(), part->extras.end());
        for (size_t i = 0; i < part->records.size(); ++i) {
            ConnectionRecord record = part->records[i];
            if (record.unreadable)
                continue; // neither counted nor measured: the reading left it out already
            merged->measures.push_back(
                measured ? part->measures[i] : MeasureConnection(record, proxies[p].previous));
            record.source = quint16(p);
            if (record.extra >= 0)
                record.extra += extras;
            merged->records.push_back(record);
        }
        merged->reports.push_back(part->report);
    }
    std::vector<SortHead> heads;
    heads.reserve(merged->records.size());
    for (const ConnectionRecord &record : merged->records)
        heads.push_back(SortHeadOf(record, *merged));
    const std::vector<quint8> groupStarts = SortRecords(*merged, heads);

    table.setTitles();
    table.setMerged();
    table.setRecords(merged);
    table.setGrouping(options.grouping);
    if (options.isDefault())
        FillDefaultRows(table, *merged, groupStarts, merged->measures, speeds);
    else
        FillArrangedRows(table, *merged, groupStarts, merged->measures, options, speeds);
}
