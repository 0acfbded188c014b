// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// How the user wants the connections grid: ordered by a column one way or the other, grouped by
// client address or by user name, filtered by a text. A plain value carried with each analysis.
//
// The default options give the address order (RecordOrder.h): clients by address, one client's
// connections by their texts, every connection shown. Every other order falls back on it for
// equal values, whichever the direction, and the grand total stays first.
//
// Connections sort by the column's value, groups by their subtotal; by URL and by age, which have
// no subtotal, a group sits where its first connection does. ClientAddress with the user grouping
// orders the users by the name their header shows, letter case ignored. Connections orders the
// groups by how many connections they show, their connections in address order. A connection with
// no speed yet ("new"), and a group none of whose shown connections has one, comes after the
// measured ones in either direction.
//
// The user grouping makes a group per user name of the blocks' "username" lines, whatever the
// client addresses; "-" or none is the group NoUserName. The filter shows the connections whose
// peer, user name ("-" for none) or URL holds the text, letter case folded as CompareAsciiFolded
// does; an empty text shows all, a text with a character outside Latin-1 none. Groups left
// without a connection go; subtotals and the grand total are over what is shown.
struct AnalysisOptions
{
    enum class Order : quint8 {
        ClientAddress, // "Peer"
        Url, // "URL"
        Uploaded, // "UL": bytes read from the client
        Downloaded, // "DL": bytes written to it
        SecondsAgo, // "Sec. ago"
        UploadSpeed, // "UL Speed"
        DownloadSpeed, // "DL Speed"
        Connections, // no column of its own
    };
    enum class Grouping : quint8 { ClientAddress, UserName };

    Order order = Order::ClientAddress;
    Qt::SortOrder direction = Qt::AscendingOrder;
    Grouping grouping = Grouping::ClientAddress;
    QString filter;

    friend bool operator==(const AnalysisOptions &, const AnalysisOptions &) = default;

    // The grid as it has always been.
    bool isDefault() const { return *this == AnalysisOptions(); }

    // These options ordered by `by`, the way its first choice goes (NaturalDirection).
    AnalysisOptions orderedBy(Order by) const;
    // What a click on the title of grid column `column` (0 to 6) makes of these options: ordered
    // by that column the way its first click goes, or, when they are ordered by it already, the
    // other way. A column outside the grid changes nothing.
    AnalysisOptions clickedColumn(int column) const;
};

// The way an order goes when it is chosen: the address order and URLs from the smallest,
// every number from the largest.
Qt::SortOrder NaturalDirection(AnalysisOptions::Order order);

// The order of a grid column's title (0 "Peer" to 6 "DL Speed"), and the column of an order, -1
// for Connections, which has no column of its own.
AnalysisOptions::Order ColumnOrder(int column);
int OrderColumn(AnalysisOptions::Order order);
