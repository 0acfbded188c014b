// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor layer: what the program makes of the proxy's answers (the active_requests analysis,
// snapshots, the grid's typed rows, speed history, the refresh schedule), on Qt Core alone so that
// it runs and is tested without widgets. It may use util only; ui uses it; it and net do not use
// each other.
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"

#include <QByteArray>
#include <vector>

// Turns an active_requests report into the rows of the connections grid.
//
// Reads one record per block of the report (see ReportBlocks.h; blocks without a client connection
// and blocks their worker's frame cuts off are skipped), sorts them by their whole text with
// letter case ignored (so by client, IPv4 clients in address order, then IPv6 ones), and fills
// `table`: the grand total, then per client a group header, a row per connection and a subtotal.
// Upload and download speeds come from the record with the same kid, connection id and start in
// `previous` (the first one in its order); a connection that is not there shows "new". Returns the
// snapshot of this report, for the next one to be measured against.
//
// Throws Error on a block cut short by the end of the report (the list index error of the first
// missing line), on a client address that does not read, and on byte counts or seconds that are
// not numbers. The first error ends the work at once; `previous` is then still the snapshot to
// keep, and `table` has its five rows: emptied (the grand total too) but for what was written to
// rows 2 to 4 before the error, with the titles if filling had begun and as before otherwise.
ConnectionSnapshot FillActiveRequests(
    ConnectionsTable &table, QByteArray report, const ConnectionSnapshot &previous);

// The same, with the rows ordered, grouped and filtered as `options` say (AnalysisOptions.h); with
// the default options the rows are exactly those above. Whatever the options, every connection of
// the report is read, measured against the whole of `previous` and kept in the snapshot returned,
// so the next report is measured against connections a filter hid too; the table counts the
// connections shown and those in the report. When `speeds` is given it receives what this refresh
// adds to the speed history (SpeedFeed.h), worked out in the same pass.
//
// The errors are those above, whatever the options: a connection that the filter hides fails the
// analysis all the same (the next report could not be measured against it). With the default
// options the table is left as above; with any other, nothing was written to rows 2 to 4 before
// the error, which leaves the five empty rows with the titles. `*speeds` is then empty, and the
// counts 0.
ConnectionSnapshot FillActiveRequests(ConnectionsTable &table, QByteArray report,
    const ConnectionSnapshot &previous, const AnalysisOptions &options, SpeedFeed *speeds);

// One proxy's part of a merged grid: its name, its last active_requests report as read (by
// ReadConnections or the grid's analysis), and the snapshot that report is measured against.
struct ProxyConnections
{
    QByteArray name;
    ConnectionSnapshot current;
    ConnectionSnapshot previous;
};

// The grid of several proxies' connections at once, laid out as FillActiveRequests lays out one
// report's with `options`, over the records of every proxy's `current` report, each connection
// measured against its own proxy's `previous`: a client on several proxies is one group with one
// subtotal, and the totals and `speeds` are over every proxy. The table is merged: its Proxy
// column names each connection's proxy, and it may be grouped and ordered by proxy. Nothing is
// read again and nothing fails: a snapshot holds only records whose numbers read.
void FillMergedConnections(ConnectionsTable &table, const std::vector<ProxyConnections> &proxies,
    const AnalysisOptions &options, SpeedFeed *speeds);
