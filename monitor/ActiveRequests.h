// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"

#include <QByteArray>
#include <vector>

// An active_requests report made into the rows of the connections grid.
//
// Reads a record per connection block (ReportBlocks.h), puts them in address order
// (RecordOrder.h) and fills `table`: the grand total, then per client a header, a row per
// connection and a subtotal. Speeds are measured against the connection with the same worker, id
// and start in `previous`; one that is not there shows "new". Returns this report's snapshot, for
// the next report to be measured against.
//
// Throws Error on a block cut short by the report's end, a client address that does not read, or
// numbers that do not read, at the first of them. `previous` is then still the snapshot to keep;
// `table` has its five rows, emptied but for what rows 2 to 4 got before the error, with the
// titles once filling had begun.
ConnectionSnapshot FillActiveRequests(
    ConnectionsTable &table, QByteArray report, const ConnectionSnapshot &previous);

// The same, with the rows ordered, grouped and filtered as `options` say; the default options
// give the rows above. Whatever the options, every connection is read, measured and kept in the
// snapshot, so that the next report is measured against those a filter hid too, and one that does
// not read fails the analysis even when hidden. With options other than the default an error
// leaves no row written. `speeds`, when given, receives what this refresh adds to the speed
// history (SpeedFeed.h), worked out in the same pass; it is empty after an error.
ConnectionSnapshot FillActiveRequests(ConnectionsTable &table, QByteArray report,
    const ConnectionSnapshot &previous, const AnalysisOptions &options, SpeedFeed *speeds);

// One proxy's part of a merged grid: its name, its last active_requests report as read (by
// ReadConnections, which measured its connections, or the grid's analysis), and for a report read
// by the grid's analysis the snapshot it is measured against.
struct ProxyConnections
{
    QByteArray name;
    ConnectionSnapshot current;
    ConnectionSnapshot previous; // unused for a report whose records carry their measures
    // An earlier merge had this report: its speeds count as before, its bytes moved not again.
    bool repeated = false;
};

// The grid of several proxies' connections at once, laid out as FillActiveRequests lays out one
// report's with `options`, over the records of every proxy's `current` report, each connection
// measured against its own proxy's report before: a client on several proxies is one group with one
// subtotal, and the totals and `speeds` are over every proxy (the bytes moved but those of a
// report marked repeated, which an earlier merge counted already). The table is merged: its Proxy
// column names each connection's proxy, and it may be grouped and ordered by proxy. Nothing is
// read again and nothing fails: a snapshot holds only records whose numbers read.
//
// `storage`, when given, is a merged set no one else holds any more (one an earlier merge made):
// the records are written into the room it has, so that a merge every few seconds writes into
// memory the program has already rather than into fresh pages.
void FillMergedConnections(ConnectionsTable &table, const std::vector<ProxyConnections> &proxies,
    const AnalysisOptions &options, SpeedFeed *speeds,
    std::shared_ptr<ConnectionRecords> storage = {});
