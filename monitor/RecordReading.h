// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"
#include "RecordOrder.h"

#include <QByteArrayView>
#include <vector>

// Reads one record per connection block of `text` (ReportBlocks.h) into `out.records`, in the
// report's order, by the text view's rules: the report ends at its first zero byte, a line at a
// line feed, a carriage return or both, and a block's lines are taken by their places. The
// grid's reading; the numbers' is LabelledRecords.h. Blocks without a client connection, and
// blocks their worker's frame cuts off, have no record. With `heads`, also each record's
// SortHead, read while its texts are at hand.
//
// Bytes and seconds that are not numbers do not fail the reading: the record says so in its
// `unreadable` bits. A block that does not read throws Error: the list index error of the first
// missing line, or the integer error of an address that does not read, after the records of
// every block before it.
void ReadRecords(QByteArrayView text, ConnectionRecords &out, std::vector<SortHead> *heads);
