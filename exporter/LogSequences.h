// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <deque>

// The lines that never came, from the numbers Squid gives the lines of one log (%sn, from 0 when
// the log is opened: at Squid's start and at each reconfigure). Each worker streams its log on a
// connection of its own and opens a new one when that one drops, sending again what it had not
// finished writing; so a connection whose first number is not 0 goes on from the one that ended
// whose last number it follows most closely, and numbers it skips are lines lost (dropped by
// Squid while its buffer was full, or cut in flight). Numbers at or below the last one are lines
// sent again, which lose nothing.
//
// Which worker a new connection belongs to is not written anywhere; when several reconnect at
// once with close numbers, a loss may be put down to the wrong one. Duplicates are not judged
// here, by the request they name instead (RequestLedger).
class LogSequences
{
public:
    static constexpr size_t MaxEnded = 64; // ended streams waiting to be taken up again

    // The line numbered `sequence` came on `stream`: how many lines before it never came.
    quint64 take(quint64 stream, qint64 sequence);
    // `stream`'s connection ended.
    void ended(quint64 stream);

private:
    QHash<quint64, qint64> m_last; // by open stream, its highest number so far
    std::deque<qint64> m_ended; // the highest numbers of streams that ended, oldest first
};
