// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"
#include "RecordOrder.h"

#include <QByteArrayView>
#include <vector>

// What to do with a block that does not read: a block cut short by the report's end, or a client
// address that does not read.
enum class BadBlocks {
    Fail, // throw the error of the first one (the grid's reading)
    Skip, // count it and go on with the next block
};

// Reads one record per connection block of `text` (ReportBlocks.h) into `out.records`, in the
// report's order. Blocks without a client connection, and blocks their worker's frame cuts off,
// have no record. With `heads`, also each record's SortHead, read while its texts are at hand.
//
// Bytes and seconds that are not numbers do not fail the reading: the record says so in its
// `unreadable` bits. Returns the number of blocks skipped (always 0 with BadBlocks::Fail, which
// throws Error instead: the list index error of the first missing line, or the integer error of
// an address that does not read, after the records of every block before it).
int ReadRecords(
    QByteArrayView text, ConnectionRecords &out, std::vector<SortHead> *heads, BadBlocks bad);
