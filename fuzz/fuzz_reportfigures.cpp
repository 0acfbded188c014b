// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of info, counters and service_times on any answer: each reads every line or counts
// it as unknown, and what it gives keeps the promises of monitor/ReportFigures.h. A crash, a
// sanitizer report or a broken promise below is a fault; no reader refuses anything.
//
// Input: the body of an answer, given to all three readers.
#include "FuzzCheck.h"
#include "monitor/ReportFigures.h"

#include <cmath>
#include <set>
#include <utility>

namespace {

void CheckUnknown(const UnknownLines &unknown)
{
    FUZZ_CHECK(unknown.count >= 0);
    FUZZ_CHECK((unknown.count == 0) == unknown.first.isEmpty());
    FUZZ_CHECK(unknown.first.size() <= UnknownLines::KeptBytes);
}

void CheckFinite(const std::optional<double> &value)
{
    FUZZ_CHECK(!value || std::isfinite(*value));
}

void CheckRatio(const std::optional<double> &ratio)
{
    FUZZ_CHECK(!ratio || (*ratio >= 0 && *ratio <= 1));
}

void CheckInfo(const InfoFigures &info)
{
    CheckUnknown(info.unknown);
    for (const Windowed *ratios :
        {&info.requestHitRatio, &info.byteHitRatio, &info.memoryHitRatio, &info.diskHitRatio}) {
        CheckRatio(ratios->fiveMinutes);
        CheckRatio(ratios->sixtyMinutes);
    }
    for (const std::optional<double> *figure :
        {&info.uptimeSeconds, &info.requestsPerMinute, &info.htcpReceived, &info.htcpSent,
            &info.requestFailureRatio, &info.swapSizeBytes, &info.swapCapacityRatio,
            &info.memorySizeBytes, &info.memoryCapacityRatio, &info.meanObjectSizeBytes,
            &info.cpuUsageRatio, &info.cpuUsage5min, &info.cpuUsage60min, &info.maxResidentBytes,
            &info.arenaBytes, &info.arenaFreeBytes, &info.accountedBytes, &info.poolAllocations,
            &info.poolFrees, &info.fdMax, &info.fdLargestInUse, &info.fdInUse, &info.fdQueued,
            &info.fdAvailable, &info.fdReserved, &info.storeDiskFilesOpen, &info.storeEntries,
            &info.storeEntriesWithMemObjects, &info.memoryCacheItems, &info.diskObjects})
        CheckFinite(*figure);
}

void CheckServiceTimes(const ServiceTimes &times)
{
    CheckUnknown(times.unknown);
    std::set<std::pair<TimedService, int>> seen;
    for (const ServiceTime &time : times.times) {
        FUZZ_CHECK(time.percent >= 1 && time.percent <= 99);
        FUZZ_CHECK(seen.insert({time.service, time.percent}).second);
        CheckFinite(time.seconds.fiveMinutes);
        CheckFinite(time.seconds.sixtyMinutes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckInfo(ReadInfo(body));
    const CounterFigures counters = ReadCounters(body);
    CheckUnknown(counters.unknown);
    for (const double value : counters.values)
        FUZZ_CHECK(std::isfinite(value));
    CheckServiceTimes(ReadServiceTimes(body));
    return 0;
}
