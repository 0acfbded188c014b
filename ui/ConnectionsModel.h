// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/ConnectionsTable.h"

#include <QAbstractTableModel>

class GridSource;
class HostNames;

// The connections grid as the view sees it. Grid row 0 is the title row and shows as the view's
// horizontal header; grid row r (r >= 1) is model row r - 1. A cell's text is made from the
// table's values when the view asks for it; RowKindRole tells the delegate what a row is.
//
// An analysis's whole table comes in at once (setTable): the view hears of rows added or removed
// at the end and of one change over everything, so the scroll position and the current row
// survive a refresh. In a window the tables come from the grid's source (showTablesOf), and from
// nowhere else.
//
// The grid of several proxies (Layout::Merged) shows the table's Proxy column second, after the
// peer: model column 1 is the table's ProxyColumn, and the table's columns 1 to 6 follow.
class ConnectionsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int Columns = ConnectionsTable::ColumnCount; // of the grid of one proxy
    enum Role { RowKindRole = Qt::UserRole + 1 }; // a RowKind, as an int
    enum class Layout { OneProxy, Merged };

    explicit ConnectionsModel(QObject *parent = nullptr, Layout layout = Layout::OneProxy);

    // The table's column that model column `column` shows, and the other way round (-1 for a
    // table column the model does not show).
    int tableColumn(int column) const { return m_columns.value(column, -1); }
    int modelColumn(int tableColumn) const { return int(m_columns.indexOf(tableColumn)); }

    const ConnectionsTable &table() const { return m_table; }
    void setTable(ConnectionsTable table);
    // Takes every table `source` hands out (GridSource::watchTables), the marker set with each.
    void showTablesOf(GridSource &source);

    // Grid rows, the title row included: rowCount() + 1. And a cell's text by grid row.
    int gridRowCount() const { return m_shownRows; }
    QByteArray cell(int column, int row) const { return m_table.cellText(column, row); }

    // QAbstractTableModel: its rows are the grid's rows below the title row.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Set to 1 by every active_requests answer; the cells get their colours only then.
    int marker() const { return m_marker; }
    void setMarker(int marker);

    // With `names`, the header of a client's group shows the client's host name after its
    // address, "     10.0.0.7 (pc7.example.org)", once the name is known; an address without a
    // name shows alone. Asking for a header's text starts its lookup, so the rows on screen are
    // looked up first. Names that come later redraw the first column, at most once per pass of
    // the event loop, without a new analysis. Null: addresses only.
    void setHostNames(HostNames *names);
    HostNames *hostNames() const { return m_names; }

    // The grid row of a model index.
    static int gridRow(const QModelIndex &index) { return index.row() + 1; }

signals:
    // setTable has taken a table, and the view has heard of it.
    void tableChanged();

private:
    QList<int> m_columns; // the table's column by model column
    ConnectionsTable m_table;
    int m_shownRows = ConnectionsTable::RowsWhileFilling; // grid rows the view knows of
    int m_marker = 0;
    HostNames *m_names = nullptr; // outlives the model, or is unset first
    bool m_namesRedrawQueued = false;

    void namesArrived();
    void firstColumnChanged();
};
