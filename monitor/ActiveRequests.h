#pragma once

#include "GridSink.h"
#include "RecordLists.h"

// Turns the lines of an active_requests report into the connections grid.
//
// Reads one connection record per block (see ReportBlocks.h; blocks without a client connection
// are skipped) into lists.CurrentRecords, sorts them by their whole text with letter case ignored
// (so by client, IPv4 clients in address order, then IPv6 ones), and fills the grid: row 0 the
// column titles, row 1 the grand totals, then per client a group header row ("     " and the
// client's address), one row per connection and a subtotal row. Upload and download speeds come
// from the record with the same connection id in lists.PreviousRecords (the first one in its
// order); a connection that is not there shows "new". At the end lists.PreviousRecords becomes
// lists.CurrentRecords and lists.RawReport becomes `lines`.
//
// Throws Error on a block cut short by the end of the report (the list index error of the first
// missing line), on a client address that does not read, and on byte counts or seconds that are
// not numbers. The first error ends the work at once, and then:
//   - lists.PreviousRecords and lists.RawReport are unchanged;
//   - lists.CurrentRecords holds the records read before the error, or all of them in sorted
//     order when the error came while the grid was being filled;
//   - the grid has 5 rows: rows 1 to 4 emptied and holding only what was written to them before
//     the error (the grand-total row stays empty); row 0 has the titles if filling had begun,
//     and otherwise what it had before.
void FillActiveRequests(GridSink &grid, const TextList &lines, RecordLists &lists);
