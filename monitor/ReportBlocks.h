#pragma once

#include "util/TextList.h"

#include <QByteArrayView>

// Blocks of an active_requests report. A block starts at a line that begins with "Connection:".
// Where its other lines stand depends on the Squid that wrote it, counted from that first line:
//
//   Squid 2.x:         +1 "\tFD n, read n, wrote n"  +4 "\tpeer: a:p"    +8 "uri ..."  +14 "start
//   ..." Squid 3.0 onward:  +1 "\tFD n, read n, wrote n"  +4 "\tpeer: a:p" (3.0, 3.1) or "\tremote:
//   a:p"
//                                                                        +7 "uri ..."  +12 "start
//                                                                        ..."
//
// A request whose client connection is gone is written as "Connection: (nil)" followed at once by
// its "uri" line. Lines outside blocks (the "by kid1 {" ... "} by kid1" frames of a Squid with
// several workers) are not looked at.
struct BlockLayout
{
    int address; // "\tpeer: " or "\tremote: " followed by the client's address and port
    int uri; // four characters of label, then the URI
    int start; // the start time, then "(" seconds " seconds ago)"

    friend bool operator==(const BlockLayout &, const BlockLayout &) = default;
};

inline constexpr BlockLayout ClassicLayout { 4, 8, 14 };
inline constexpr BlockLayout CurrentLayout { 4, 7, 12 };

// True when `line` begins with "Connection:", letter case as written.
bool IsConnectionLine(const QByteArray &line);

// True for a block without a client connection: "Connection: (nil)", or a first line followed
// at once by its "uri" line.
bool HasNoConnection(const TextList &lines, qsizetype first);

// The layout of the block that starts at `first`: the classic one when its line + 8 begins with
// "uri ", the current one when its line + 7 does, and otherwise the classic one, whose positions
// and missing-line errors then hold (a report cut short).
BlockLayout LayoutOf(const TextList &lines, qsizetype first);

// The peer text of an address line: what follows "\tremote: ", or else the line from its 8th
// character (what follows "\tpeer: "). The view points into the line.
QByteArrayView PeerOf(const QByteArray &addressLine);

// TextFrom as a view into `text`: from 1-based position `start` on, empty past the end, from the
// first character for a start of 0 or less.
inline QByteArrayView ViewFrom(QByteArrayView text, qsizetype start)
{
    return start > text.size() ? QByteArrayView() : text.sliced(qMax<qsizetype>(start, 1) - 1);
}
