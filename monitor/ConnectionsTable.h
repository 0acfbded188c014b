// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionSnapshot.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// What each row of the connections grid is. Row 0 is the title row; row 1 the grand total; then
// per group (a client, or a user) a group header row, one connection row per connection and a
// subtotal row.
enum class RowKind : quint8 {
    GrandTotal,
    GroupHeader,
    Connection,
    Subtotal,
    Empty, // emptied at the start of an analysis that then failed, or never written
};

// What the header of the group of `record` (one of `set`) shows after its five blanks: the
// client's address, the user name (NoUserName for none), or the proxy's name.
QByteArray GroupName(AnalysisOptions::Grouping grouping, const ConnectionRecord &record,
    const ConnectionRecords &set);

// The byte counts and speeds of a group of connections.
struct ConnectionSums
{
    qint64 bytesRead = 0;
    qint64 bytesWritten = 0;
    double upload = 0;
    double download = 0;

    void add(qint64 read, qint64 written, double up, double down)
    {
        // Byte sums wrap around on overflow rather than being undefined.
        bytesRead = qint64(quint64(bytesRead) + quint64(read));
        bytesWritten = qint64(quint64(bytesWritten) + quint64(written));
        upload += up;
        download += down;
    }
};

// The connections grid as values: every row's kind, the records it shows and the numbers worked
// out for it. The cell texts are made when asked for, so a grid of a hundred thousand rows costs
// only the rows on screen. A plain value, cheap to copy and safe to hand to another thread.
//
// Cells by row kind (a cell not named is empty):
//   title row       "Peer", "URL", "UL", "DL", "Sec. ago", "UL Speed", "DL Speed" once any analysis
//                   got as far as filling the grid, and empty before
//   grand total     2, 3: bytes read and written of all connections (FormatSize); 5, 6: their
//                   upload and download speeds (FormatSpeed)
//   group header    0: five blanks and the client's address, or the user name (NoUserName for
//                   none) when grouped by user
//   connection      0: peer; 1: URI; 2, 3: bytes read and written; 4: seconds, two decimals;
//                   5, 6: speeds, or "new" for a connection the previous report did not have
//   subtotal        2, 3, 5, 6: the group's sums
// A merged grid (several proxies' reports) has an eighth column, ProxyColumn: "Proxy" in the title
// row and the name of the connection's proxy in its row.
// A connection row that an error cut short holds only the cells written before it.
// Which rows there are and in what order follows the analysis's options (AnalysisOptions.h).
class ConnectionsTable
{
public:
    static constexpr int ColumnCount = 7; // of the grid of one report
    static constexpr int ProxyColumn = ColumnCount; // a merged grid's last
    // Grid rows, the title row included, from the start of an analysis until it has come through:
    // a failed analysis leaves these, emptied but for what was written before the error.
    static constexpr int RowsWhileFilling = 5;

    // The grid as the window starts: five empty rows, no titles.
    ConnectionsTable();

    // Grid rows, the title row included.
    int rowCount() const { return int(m_rows.size()) + 1; }
    bool hasTitles() const { return m_titles; }
    // Several proxies' connections, with the Proxy column.
    bool isMerged() const { return m_merged; }
    int columnCount() const { return m_merged ? ColumnCount + 1 : ColumnCount; }
    // The kind of grid row `row` (1 and up).
    RowKind kind(int row) const { return m_rows[size_t(row - 1)].kind; }
    // The text of a cell; empty outside the grid.
    QByteArray cellText(int column, int row) const;
    // The record behind a connection row; null for any other row and outside the grid.
    const ConnectionRecord *record(int row) const;
    // The number a cell's text was written from, for exports that want numbers rather than
    // texts: bytes (columns 2, 3), seconds (4) and bytes per second (5, 6) of the total, subtotal
    // and connection rows that show them. None for any other cell, an empty one and a "new" speed.
    std::optional<std::variant<qint64, double>> cellNumber(int column, int row) const;

    // What the group header rows name: clients or users.
    AnalysisOptions::Grouping grouping() const { return m_grouping; }
    // For "n of m connections": the connection rows, and the connections in the report (more
    // when a filter hides some). Both 0 until an analysis comes through, and after one that fails.
    qsizetype shownConnections() const { return m_shown; }
    qsizetype reportConnections() const { return m_inReport; }
    // For a group header row of clients grouped by address: the client's address, to look its
    // host name up by (ClientIpOf); none for any other row, for users, and for an address that
    // does not read as one.
    std::optional<ClientIp> groupAddress(int row) const;

    // For the analysis.
    struct Row
    {
        RowKind kind = RowKind::Empty;
        quint8 columns = 0; // cells 0 to columns - 1 hold their text
        bool isNew = false; // a connection the previous report did not have
        quint32 index = 0; // group header, connection: its record; subtotal: its sums
        double upload = 0;
        double download = 0;
    };
    // Empties the grid to its five rows, the grand total with no text, no connections counted, the
    // grouping by client address; the titles stay as they are.
    void startFilling();
    void setTitles() { m_titles = true; }
    // Kept by startFilling().
    void setMerged() { m_merged = true; }
    // Rows are appended after the grand total from here on.
    void startRows() { m_rows.resize(1); }
    void setRecords(std::shared_ptr<const ConnectionRecords> records);
    // The records the rows show; null before an analysis filled the grid.
    const std::shared_ptr<const ConnectionRecords> &records() const { return m_records; }
    void setGrouping(AnalysisOptions::Grouping grouping) { m_grouping = grouping; }
    void setConnectionCounts(qsizetype shown, qsizetype inReport);
    void reserve(size_t rows);
    void append(const Row &row) { m_rows.push_back(row); }
    quint32 appendSums(const ConnectionSums &sums);
    void setTotal(const ConnectionSums &sums);
    // After an error: the grid goes back to its five rows, keeping what rows 1 to 4 got.
    void cutShort();

private:
    std::shared_ptr<const ConnectionRecords> m_records;
    std::vector<Row> m_rows; // grid rows 1 and up
    std::vector<ConnectionSums> m_sums; // per client
    ConnectionSums m_total;
    qsizetype m_shown = 0;
    qsizetype m_inReport = 0;
    AnalysisOptions::Grouping m_grouping = AnalysisOptions::Grouping::ClientAddress;
    bool m_titles = false;
    bool m_merged = false;
};
