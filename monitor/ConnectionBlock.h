// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/TextList.h"

#include <QByteArrayView>

// What a double-click on a connection row of the grid shows: the connection's lines of the report
// and the URI for the link.
struct ConnectionBlock
{
    TextList lines;
    QByteArray uri;
};

// Finds the connection whose peer text (column 0 of its row) is `peer` in the last analysed
// report: the first line that equals "\tpeer: " or "\tremote: " followed by `peer`, letter case
// ignored. Two connections of one peer both find the first.
//
// A block of Squid 3.0 or later gives its whole block as Squid wrote it, from its "Connection:"
// line up to the line before the empty line that ends it (or before the next block, the end of its
// worker's frame, or the report's end), and the URI of its "uri" line. Any other block gives the
// 17 lines from four lines before the address line to twelve after it, and the URI from the line
// four after the address line; when those lines reach past either end of the report, or no line
// matches, this throws the list index error of the first index outside it (-5 when nothing
// matches).
ConnectionBlock FindConnectionBlock(QByteArrayView report, const QByteArray &peer);

// The same, filling `block` line by line: after an error `block.lines` holds the lines read
// before it (none when nothing matches) and `block.uri` is empty.
void ReadConnectionBlock(QByteArrayView report, const QByteArray &peer, ConnectionBlock &block);
