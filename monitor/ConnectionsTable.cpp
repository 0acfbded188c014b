// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsTable.h"

#include "util/ValueFormats.h"

namespace {

const char *const Titles[ConnectionsTable::ColumnCount] = {
    "Peer", "URL", "UL", "DL", "Sec. ago", "UL Speed", "DL Speed",
};

QByteArray SumText(const ConnectionSums &sums, int column)
{
    switch (column) {
    case 2:
        return FormatSize(sums.bytesRead);
    case 3:
        return FormatSize(sums.bytesWritten);
    case 5:
        return FormatSpeed(sums.upload);
    case 6:
        return FormatSpeed(sums.download);
    default:
        return {};
    }
}

} // namespace

ConnectionsTable::ConnectionsTable()
{
    startFilling();
}

void ConnectionsTable::startFilling()
{
    m_rows.assign(RowsWhileFilling - 1, Row {});
    m_rows.front().kind = RowKind::GrandTotal;
    m_sums.clear();
    m_total = {};
    m_records.reset();
}

void ConnectionsTable::setRecords(std::shared_ptr<const ConnectionRecords> records)
{
    m_records = std::move(records);
}

void ConnectionsTable::reserve(size_t rows)
{
    m_rows.reserve(rows);
}

quint32 ConnectionsTable::appendSums(const ConnectionSums &sums)
{
    m_sums.push_back(sums);
    return quint32(m_sums.size() - 1);
}

void ConnectionsTable::setTotal(const ConnectionSums &sums)
{
    m_total = sums;
    m_rows.front().columns = ColumnCount;
}

void ConnectionsTable::cutShort()
{
    m_rows.resize(RowsWhileFilling - 1);
}

QByteArray ConnectionsTable::cellText(int column, int row) const
{
    if (column < 0 || column >= ColumnCount || row < 0 || row >= rowCount())
        return {};
    if (row == 0)
        return m_titles ? QByteArray(Titles[column]) : QByteArray();
    const Row &r = m_rows[size_t(row - 1)];
    if (column >= r.columns)
        return {};
    switch (r.kind) {
    case RowKind::GrandTotal:
        return SumText(m_total, column);
    case RowKind::Subtotal:
        return SumText(m_sums[r.index], column);
    case RowKind::GroupHeader:
        return column == 0 ? "     " + ClientAddress(m_records->records[r.index].peer)
                           : QByteArray();
    case RowKind::Connection:
        break;
    case RowKind::Empty:
        return {};
    }
    const ConnectionRecord &record = m_records->records[r.index];
    switch (column) {
    case 0:
        return record.peer.toByteArray();
    case 1:
        return record.uri.toByteArray();
    case 2:
        return FormatSize(record.bytesRead);
    case 3:
        return FormatSize(record.bytesWritten);
    case 4:
        return FormatFixed2(record.seconds);
    case 5:
        return r.isNew ? QByteArray("new") : FormatSpeed(r.upload);
    default:
        return r.isNew ? QByteArray("new") : FormatSpeed(r.download);
    }
}

const ConnectionRecord *ConnectionsTable::record(int row) const
{
    if (row < 1 || row >= rowCount())
        return nullptr;
    const Row &r = m_rows[size_t(row - 1)];
    if (r.kind != RowKind::Connection || r.columns == 0)
        return nullptr;
    return &m_records->records[r.index];
}
