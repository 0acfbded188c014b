// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpeedHistory.h"

#include <QList>

// What one refresh of the connections grid adds to the speed history: SpeedHistory::add's values
// but the time, which is taken when the answer is shown. Worked out in the same pass as the grid,
// over every connection of the report, whatever the filter hides: the speeds added up as the grand
// total shows them without a filter ("new" ones count 0), and one key per group of the grouping in
// use, named as its header shows it without the five blanks (NoUserName for none), with its
// download speed and the bytes its connections moved since the last refresh (ConnectionMeasure),
// held at the end of qint64's range. A group with neither is left out; the keys come in no order
// that means anything.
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
