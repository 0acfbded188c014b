// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <functional>

// Milliseconds since the epoch, from a clock a test can stand in for: the points of a speed
// history and a proxy's last answer are stamped with it.
using WallClock = std::function<qint64()>;

// `clock`, or the system's when none is given.
inline WallClock OrSystemClock(WallClock clock)
{
    if (clock)
        return clock;
    return [] {
        return QDateTime::currentMSecsSinceEpoch();
    };
}
