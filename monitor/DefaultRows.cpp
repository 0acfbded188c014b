// SPDX-License-Identifier: GPL-3.0-or-later
#include "DefaultRows.h"

#include "ClientAddress.h"
#include "ConnectionMeasure.h"

#include <algorithm>

namespace {

constexpr size_t PrefetchRows = 8;

} // namespace

void FillDefaultRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, const std::vector<ConnectionMeasure> &measures,
    SpeedFeed *speeds)
{
    using Row = ConnectionsTable::Row;
    const std::vector<ConnectionRecord> &records = set.records;
    const std::vector<quint32> &order = set.order;
    table.startRows();
    const size_t groups = size_t(std::count(groupStarts.begin(), groupStarts.end(), 1));
    table.reserve(1 + order.size() + 2 * groups);

    ConnectionSums group;
    ConnectionSums total;
    quint32 header = 0; // the record the group's header names
    qint64 groupMoved = 0;
    // Merged, a proxy's report an earlier merge counted moves nothing again; the records are read
    // for their proxy only where there is such a report.
    const bool allCountMoves = std::none_of(set.repeatedSources.begin(), set.repeatedSources.end(),
        [](quint8 repeated) { return repeated != 0; });
    for (size_t k = 0; k < order.size(); ++k) {
        // The measures are read in the grid's order, far apart, and a group's name from its
        // record and the report: fetched a few rows ahead, the record before its text.
        if (k + 2 * PrefetchRows < order.size()) {
            __builtin_prefetch(&measures[order[k + 2 * PrefetchRows]]);
            if (speeds && groupStarts[k + 2 * PrefetchRows])
                __builtin_prefetch(&records[order[k + 2 * PrefetchRows]].peer);
            if (speeds && groupStarts[k + PrefetchRows])
                __builtin_prefetch(records[order[k + PrefetchRows]].peer.data());
        }
        const quint32 index = order[k];
        const ConnectionMeasure &measure = measures[index];
        if (groupStarts[k]) {
            table.append({RowKind::GroupHeader, ConnectionsTable::ColumnCount, false, index});
            group = {};
            header = index;
            groupMoved = 0;
        }

        // The cells are written in their order: a number that does not read ends the row there.
        Row row {RowKind::Connection, 2, false, index};
        if (measure.unreadable) {
            row.columns = (measure.unreadable & ConnectionRecord::ReadUnreadable) ? 2
                : (measure.unreadable & ConnectionRecord::WrittenUnreadable)      ? 3
                                                                                  : 4;
            table.append(row);
            RaiseUnreadable(records[index]);
        }
        row.columns = ConnectionsTable::ColumnCount;
        row.isNew = measure.isNew;
        row.upload = measure.upload;
        row.download = measure.download;
        table.append(row);
        group.add(measure.bytesRead, measure.bytesWritten, row.upload, row.download);
        total.add(measure.bytesRead, measure.bytesWritten, row.upload, row.download);
        if (allCountMoves || set.countsMoves(records[index].source))
            groupMoved = SaturatingAdd(groupMoved, measure.moved);

        if (k + 1 == order.size() || groupStarts[k + 1]) {
            table.append(
                {RowKind::Subtotal, ConnectionsTable::ColumnCount, false, table.appendSums(group)});
            if (speeds && (group.download != 0 || groupMoved != 0))
                speeds->keys.append({QString::fromLatin1(ClientAddressIn(records[header].peer)),
                    group.download, groupMoved});
        }
    }
    // Last, so that it stays empty when a record fails.
    table.setTotal(total);
    table.setConnectionCounts(qsizetype(order.size()), qsizetype(records.size()));
    if (speeds) {
        speeds->totalDownload = total.download;
        speeds->totalUpload = total.upload;
    }
}
