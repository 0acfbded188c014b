// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"

#include <QByteArray>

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
