// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"

#include <QByteArray>

// Turns an active_requests report into the rows of the connections grid.
//
// Reads one record per block of the report (see ReportBlocks.h; blocks without a client connection
// and blocks their worker's frame cuts off are skipped), sorts them by their whole text with
// letter case ignored (so by client, IPv4 clients in address order, then IPv6 ones), and fills
// `table`: the grand total, then per client a group header, a row per connection and a subtotal.
// Upload and download speeds come from the record with the same kid and connection id in
// `previous` (the first one in its order); a connection that is not there shows "new". Returns the
// snapshot of this report, for the next one to be measured against.
//
// Throws Error on a block cut short by the end of the report (the list index error of the first
// missing line), on a client address that does not read, and on byte counts or seconds that are
// not numbers. The first error ends the work at once; `previous` is then still the snapshot to
// keep, and `table` has its five rows: emptied (the grand total too) but for what was written to
// rows 2 to 4 before the error, with the titles if filling had begun and as before otherwise.
ConnectionSnapshot FillActiveRequests(ConnectionsTable &table, QByteArray report,
                                      const ConnectionSnapshot &previous);
