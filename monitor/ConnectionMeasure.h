// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

#include <algorithm>
#include <limits>
#include <vector>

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

// `record`, whose numbers read, against `before`, the first record with its kid, id and start in
// the previous report (ConnectionSnapshot::find), or null.
inline ConnectionMeasure MeasureConnection(
    const ConnectionRecord &record, const ConnectionRecord *before)
{
    ConnectionMeasure measure;
    measure.bytesRead = record.bytesRead;
    measure.bytesWritten = record.bytesWritten;
    measure.unreadable = record.unreadable;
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

inline ConnectionMeasure MeasureConnection(
    const ConnectionRecord &record, const ConnectionSnapshot &previous)
{
    return MeasureConnection(record, previous.find(record));
}

// Every record of `set` measured, by its place in `set.records`. Worked out in the records'
// order, the order they lie in memory and, mostly, the order the previous report's lie in, so that
// a hundred thousand connections are measured without a cache miss for each.
std::vector<ConnectionMeasure> MeasureConnections(
    const ConnectionRecords &set, const ConnectionSnapshot &previous);

// Throws the conversion error of the first of a record's numbers that does not read.
[[noreturn]] void RaiseUnreadable(const ConnectionRecord &record);
