// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// How the user wants the connections grid: ordered by which column and which way, grouped by
// client address or by user name, and filtered by a text. Carried with every analysis to the
// worker; a plain value.
//
// The default options give the grid as it has always been: client groups in address order (IPv4,
// then IPv6), one client's connections in the order of their texts, every connection shown. That
// order is the "address order" below, and it decides every tie.
//
// Orders (`direction` as given; Qt::AscendingOrder puts the smallest first):
//   ClientAddress  "Peer". Address grouping: the address order itself. User grouping: the users
//                  in the order of their names as the headers show them (letter case ignored,
//                  then as written), one user's connections in address order. Descending reverses
//                  both.
//   Url            "URL": connections by URL, letter case ignored; a group sits where its first
//                  connection would.
//   Uploaded       "UL", bytes read from the client: connections by theirs, groups by subtotal.
//   Downloaded     "DL", bytes written to the client: the same.
//   SecondsAgo     "Sec. ago": connections by their age; a group sits where its first connection
//                  would (its oldest, when the oldest come first).
//   UploadSpeed    "UL Speed": connections by speed, groups by subtotal. A connection that has no
//   DownloadSpeed  "DL Speed"  speed yet ("new") comes after every measured one, and a group none
//                  of whose shown connections is measured after every group with one, whichever
//                  the direction.
//   Connections    groups by how many connections they show; connections in address order.
//   Proxy          "Proxy" (a merged grid's column): connections by their proxy's name, letter
//                  case ignored; a group sits where its first connection would.
// Equal values keep the address order (groups: the order ClientAddress gives them, ascending),
// whichever the direction. The grand total stays first.
//
// Grouping by UserName makes one group per user name of the blocks' "username" lines, however
// many client addresses it is spread over; "-" (or no such line) is the group NoUserName. Grouping
// by Proxy (a merged grid) makes one group per proxy, in the order of their names (letter case
// ignored, then as written, then as listed); a grid of one report is one group under an empty name.
//
// The filter shows only the connections whose peer, user name (as the report writes it, "-" for
// none) or URL holds the text, letter case ignored for the letters of Latin-1 (the grid shows the
// report's bytes as Latin-1). An empty text shows everything; a text with a character outside
// Latin-1 matches nothing. Groups without a shown connection are left out; subtotals and the
// grand total are over what is shown.
struct AnalysisOptions
{
    enum class Order : quint8 {
        ClientAddress,
        Url,
        Uploaded,
        Downloaded,
        SecondsAgo,
        UploadSpeed,
        DownloadSpeed,
        Connections,
        Proxy,
    };
    enum class Grouping : quint8 { ClientAddress, UserName, Proxy };

    Order order = Order::ClientAddress;
    Qt::SortOrder direction = Qt::AscendingOrder;
    Grouping grouping = Grouping::ClientAddress;
    QString filter;

    friend bool operator==(const AnalysisOptions &, const AnalysisOptions &) = default;

    // The grid as it has always been.
    bool isDefault() const { return *this == AnalysisOptions(); }

    // These options ordered by `by`, the way its first choice goes (NaturalDirection).
    AnalysisOptions orderedBy(Order by) const;
    // What a click on the title of grid column `column` (0 to 7) makes of these options: ordered
    // by that column the way its first click goes, or, when they are ordered by it already, the
    // other way. A column outside the grid changes nothing.
    AnalysisOptions clickedColumn(int column) const;
};

// The way an order goes when it is chosen: the address order and URLs from the smallest,
// every number from the largest.
Qt::SortOrder NaturalDirection(AnalysisOptions::Order order);

// The order of a grid column's title (0 "Peer" to 6 "DL Speed", 7 a merged grid's "Proxy"), and
// the column of an order, -1 for Connections, which has no column of its own.
AnalysisOptions::Order ColumnOrder(int column);
int OrderColumn(AnalysisOptions::Order order);
