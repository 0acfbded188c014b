// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeedHistory.h"

#include <QList>

// What one refresh of the connections grid adds to the speed history: SpeedHistory::add's values
// but the time, which is taken when the answer is shown. Worked out in the same pass as the grid,
// over every connection of the report, whatever the filter hides.
//
//   totalDownload, totalUpload  the download and upload speeds of all connections added up, as
//                               the grand total shows them without a filter ("new" ones count 0)
//   keys                        one per group of the grouping in use: the group's name as its
//                               header shows it without the five blanks (the client's address, or
//                               the user name, NoUserName for none), the download speeds of its
//                               connections added up, and the bytes they moved since the last
//                               refresh: for a connection measured against the previous report
//                               the growth of its bytes read and written together since then, 0
//                               where they fell (a reused connection id); for a new connection
//                               all its bytes read and written (negative counts as 0). Sums that
//                               would pass the range of qint64 stop at its end.
//
// A group whose speed and bytes are both 0 is left out (the history keeps nothing for it). The
// keys come in no order that means anything.
struct SpeedFeed
{
    double totalDownload = 0;
    double totalUpload = 0;
    QList<SpeedHistory::KeySample> keys;

    void addTo(SpeedHistory &history, qint64 timeMs) const
    {
        history.add(timeMs, totalDownload, totalUpload, keys);
    }
};
