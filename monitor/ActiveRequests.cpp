// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActiveRequests.h"

#include "ArrangedRows.h"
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
    ReadRecords(records->report, *records, &heads, BadBlocks::Fail);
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
