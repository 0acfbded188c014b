// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsTable.h"

#include "ReportBlocks.h"
#include "util/ValueFormats.h"

namespace {

const char *const Titles[ConnectionsTable::ColumnCount + 1] = {
    "Peer",
    "URL",
    "UL",
    "DL",
    "Sec. ago",
    "UL Speed",
    "DL Speed",
    "Proxy",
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
    m_shown = 0;
    m_inReport = 0;
    m_grouping = AnalysisOptions::Grouping::ClientAddress;
    m_records.reset();
}

void ConnectionsTable::setConnectionCounts(qsizetype shown, qsizetype inReport)
{
    m_shown = shown;
    m_inReport = inReport;
}

std::optional<ClientIp> ConnectionsTable::groupAddress(int row) const
{
    if (row < 1 || row >= rowCount() || m_grouping != AnalysisOptions::Grouping::ClientAddress)
        return std::nullopt;
    const Row &r = m_rows[size_t(row - 1)];
    if (r.kind != RowKind::GroupHeader || r.columns == 0)
        return std::nullopt;
    const ConnectionRecord &record = m_records->records[r.index];
    return ClientIpOf(record.family, record.keyHigh, record.keyLow, record.peer);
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

QByteArray GroupName(AnalysisOptions::Grouping grouping, const ConnectionRecord &record,
    const ConnectionRecords &set)
{
    switch (grouping) {
    case AnalysisOptions::Grouping::ClientAddress:
        return ClientAddress(record.peer);
    case AnalysisOptions::Grouping::UserName:
        break;
    case AnalysisOptions::Grouping::Proxy:
        return record.source < set.sourceNames.size() ? set.sourceNames[record.source]
                                                      : QByteArray();
    }
    return IsNoUser(record.user) ? QByteArray(NoUserName) : record.user.toByteArray();
}

std::optional<std::variant<qint64, double>> ConnectionsTable::cellNumber(int column, int row) const
{
    if (column < 2 || column >= ColumnCount || row < 1 || row >= rowCount())
        return std::nullopt;
    const Row &r = m_rows[size_t(row - 1)];
    if (column >= r.columns)
        return std::nullopt;
    const ConnectionSums *sums = nullptr;
    switch (r.kind) {
    case RowKind::GrandTotal:
        sums = &m_total;
        break;
    case RowKind::Subtotal:
        sums = &m_sums[r.index];
        break;
    case RowKind::Connection:
        break;
    case RowKind::GroupHeader:
    case RowKind::Empty:
        return std::nullopt;
    }
    if (sums) {
        switch (column) {
        case 2:
            return sums->bytesRead;
        case 3:
            return sums->bytesWritten;
        case 5:
            return sums->upload;
        case 6:
            return sums->download;
        default:
            return std::nullopt;
        }
    }
    const ConnectionRecord &record = m_records->records[r.index];
    switch (column) {
    case 2:
        return record.bytesRead;
    case 3:
        return record.bytesWritten;
    case 4:
        return double(record.seconds);
    default:
        if (r.isNew)
            return std::nullopt;
        return column == 5 ? r.upload : r.download;
    }
}

QByteArray ConnectionsTable::cellText(int column, int row) const
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= rowCount())
        return {};
    if (row == 0)
        return m_titles ? QByteArray(Titles[column]) : QByteArray();
    const Row &r = m_rows[size_t(row - 1)];
    if (column == ProxyColumn) {
        if (r.kind != RowKind::Connection || r.columns < ColumnCount)
            return {};
        const ConnectionRecord &record = m_records->records[r.index];
        return GroupName(AnalysisOptions::Grouping::Proxy, record, *m_records);
    }
    if (column >= r.columns)
        return {};
    switch (r.kind) {
    case RowKind::GrandTotal:
        return SumText(m_total, column);
    case RowKind::Subtotal:
        return SumText(m_sums[r.index], column);
    case RowKind::GroupHeader:
        return column == 0
            ? "     " + GroupName(m_grouping, m_records->records[r.index], *m_records)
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
