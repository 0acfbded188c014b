// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <QByteArrayView>
#include <array>
#include <vector>

// The first 16 bytes of a record's texts after its key (id, peer, URI, bytes read, bytes written,
// seconds, each with a tab), letter case folded, as two numbers that compare as the bytes do.
using SortHead = std::array<quint64, 2>;

// What to do with a block that does not read: a block cut short by the report's end, or a client
// address that does not read.
enum class BadBlocks {
    Fail, // throw the error of the first one (the grid's reading)
    Skip, // count it and go on with the next block
};

// Reads one record per connection block of `text` (ReportBlocks.h) into `out.records`, in the
// report's order. Blocks without a client connection, and blocks their worker's frame cuts off,
// have no record. With `heads`, also each record's SortHead (zeros for a record with an extra).
//
// Bytes and seconds that are not numbers do not fail the reading: the record says so in its
// `unreadable` bits. Returns the number of blocks skipped (always 0 with BadBlocks::Fail, which
// throws Error instead: the list index error of the first missing line, or the integer error of
// an address that does not read, after the records of every block before it).
int ReadRecords(
    QByteArrayView text, ConnectionRecords &out, std::vector<SortHead> *heads, BadBlocks bad);
