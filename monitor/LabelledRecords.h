// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <QByteArrayView>

// Reads one record per connection block of an active_requests report into `out.records`, in the
// report's order, for the numeric reading (ConnectionReadings.h): every byte a proxy sends is
// taken as it is, so that what a field holds cannot cost another connection its bytes.
//
// A line ends at a line feed, a carriage return right before it being part of the line end, as
// Squid writes its lines; any other carriage return, a zero byte or a tab is a byte of its field.
// A block's lines are found by their labels, in the order Squid writes them, not by their places:
// the counts line right after "Connection:", then the first "\tpeer: " or "\tremote: " line, the
// first "uri " line, the first "out.offset " and "start " lines after it and the first
// "username " line after that.
// A line feed inside the URI or the user name makes the lines after it, up to the next line Squid
// writes after that field, part of it: for the URI the next line that begins with a tab or with a
// label of the lines Squid writes after it ("logType ", ..., "delay_pool "), for the user name
// one that begins with a tab or "delay_pool "; empty lines there belong to the field when a line
// of it comes after them, and end it otherwise. Every other line of a block is not read.
//
// A block ends at the next "Connection:" line, a frame's first or last line, or the report's end.
// Blocks without a client connection have no record (ReportBlocks.h), nor do blocks their worker's
// frame ends before their start line; a block without its counts, address, URI or start line, or
// with an address that does not read, is skipped and counted. Bytes and seconds that are not
// numbers make a record whose `unreadable` bits say so. Returns the number of blocks skipped.
int ReadLabelledRecords(QByteArrayView text, ConnectionRecords &out);
