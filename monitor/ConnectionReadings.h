// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// One connection of an active_requests report as numbers, for programs that count rather than
// show: the exporter, the proxies' table. Views point into the report its ConnectionReadings keep.
struct ConnectionReading
{
    int kid = NoKid; // the worker, NoKid outside any worker's frame
    QByteArrayView id; // Squid's connection id, as written
    QByteArrayView start; // when the request began: the start line up to its "("
    QByteArrayView peer; // the client's address and port, as written
    // The client's address: the peer without its port, and without the brackets of an IPv6 one
    // ("10.0.0.7", "2001:db8::7").
    QByteArrayView client;
    QByteArrayView user; // the user name, empty for none ("-" and no username line alike)
    QByteArrayView uri;
    qint64 uploaded = 0; // bytes the proxy has read from the client
    qint64 downloaded = 0; // bytes the proxy has written to the client
    // The request's own reply bytes so far ("out.size"), -1 where the block has none: on a
    // kept-alive connection, `downloaded` holds the earlier requests' bytes too.
    qint64 outSize = -1;
    double seconds = 0; // since the request began
    // Bytes per second since the previous report; 0 for a connection that is new.
    double uploadSpeed = 0;
    double downloadSpeed = 0;
    bool isNew = true; // not in the previous report (by worker, id and start)
};

// Every connection of one report that reads, and the snapshot the next one is measured against.
struct ConnectionReadings
{
    ConnectionSnapshot snapshot;
    std::vector<ConnectionReading> connections; // in the report's order
    // Blocks that did not read (cut short, an address or a number that is no number): counted
    // and left out, never failing the rest.
    int badBlocks = 0;
    // Over the connections: the clients they come from (by address), and their speeds added up.
    qsizetype clients = 0;
    double uploadSpeed = 0;
    double downloadSpeed = 0;
};

// The client's address in a peer text, as ConnectionReading::client.
QByteArrayView ClientOfPeer(QByteArrayView peer);

// Reads `report` and measures each connection against `previous` (a snapshot from an earlier
// ReadConnections, or from the grid's analysis). Never throws for what the report holds. The
// blocks are read by their lines' labels, with every byte of a field as it came
// (LabelledRecords.h): a zero byte, a tab, a carriage return or a line feed in a user name or a
// URI ends neither the report nor the connection's block, as the text view's rules would.
ConnectionReadings ReadConnections(QByteArray report, const ConnectionSnapshot &previous);
