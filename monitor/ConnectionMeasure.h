// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <algorithm>
#include <limits>

// What the analysis works out for one connection against the previous report: its speeds, and
// the bytes it moved since then for the speed history (SpeedFeed.h).
struct ConnectionMeasure
{
    double upload = 0; // bytes per second; 0 for a new connection
    double download = 0;
    qint64 moved = 0; // bytes read and written since the previous report, at least 0
    bool isNew = true; // not in the previous report
};

// a + b and a - b held at the ends of qint64's range rather than wrapping around.
inline qint64 SaturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}
inline qint64 SaturatingSub(qint64 a, qint64 b)
{
    qint64 difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return a < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return difference;
}

// `record`, whose numbers read, against the first record with its kid, id and start in `previous`.
inline ConnectionMeasure MeasureConnection(
    const ConnectionRecord &record, const ConnectionSnapshot &previous)
{
    ConnectionMeasure measure;
    const ConnectionRecord *before = previous.find(record);
    if (!before) {
        measure.moved = SaturatingAdd(
            std::max<qint64>(record.bytesRead, 0), std::max<qint64>(record.bytesWritten, 0));
        return measure;
    }
    measure.isNew = false;
    const double dt = double(record.seconds - before->seconds);
    if (dt > 0) {
        // Differences in whole numbers that wrap around, the division in the widest floating
        // point.
        const auto minus = [](qint64 a, qint64 b) {
            return qint64(quint64(a) - quint64(b));
        };
        measure.upload =
            double(minus(record.bytesRead, before->bytesRead) / static_cast<long double>(dt));
        measure.download =
            double(minus(record.bytesWritten, before->bytesWritten) / static_cast<long double>(dt));
    }
    measure.moved = std::max<qint64>(0,
        SaturatingSub(SaturatingAdd(record.bytesRead, record.bytesWritten),
            SaturatingAdd(before->bytesRead, before->bytesWritten)));
    return measure;
}

// Throws the conversion error of the first of a record's numbers that does not read.
[[noreturn]] void RaiseUnreadable(const ConnectionRecord &record);
