// SPDX-License-Identifier: GPL-3.0-or-later
#include "DefaultRows.h"

#include "ClientAddress.h"
#include "ConnectionMeasure.h"

#include <algorithm>

void FillDefaultRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, const ConnectionSnapshot &previous, SpeedFeed *speeds)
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
    for (size_t k = 0; k < order.size(); ++k) {
        const quint32 index = order[k];
        const ConnectionRecord &record = records[index];
        if (groupStarts[k]) {
            table.append({RowKind::GroupHeader, ConnectionsTable::ColumnCount, false, index});
            group = {};
            header = index;
            groupMoved = 0;
        }

        // The cells are written in their order: a number that does not read ends the row there.
        Row row {RowKind::Connection, 2, false, index};
        if (record.unreadable) {
            row.columns = (record.unreadable & ConnectionRecord::ReadUnreadable) ? 2
                : (record.unreadable & ConnectionRecord::WrittenUnreadable)      ? 3
                                                                                 : 4;
            table.append(row);
            RaiseUnreadable(record);
        }
        const ConnectionMeasure measure = MeasureConnection(record, previous);
        row.columns = ConnectionsTable::ColumnCount;
        row.isNew = measure.isNew;
        row.upload = measure.upload;
        row.download = measure.download;
        table.append(row);
        group.add(record.bytesRead, record.bytesWritten, row.upload, row.download);
        total.add(record.bytesRead, record.bytesWritten, row.upload, row.download);
        groupMoved = SaturatingAdd(groupMoved, measure.moved);

        if (k + 1 == order.size() || groupStarts[k + 1]) {
            table.append(
                {RowKind::Subtotal, ConnectionsTable::ColumnCount, false, table.appendSums(group)});
            if (speeds && (group.download != 0 || groupMoved != 0))
                speeds->keys.append({QString::fromLatin1(ClientAddress(records[header].peer)),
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
