// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <optional>
#include <vector>

// What the reports about the proxy as a whole say: `info`, `counters` and `service_times`, as
// Squid 3.5 to 7 write them (src/stat.cc; the three layouts have not changed in that time). Each
// reader knows every line Squid writes; a line it does not know is skipped and counted, and a
// known line whose value does not read leaves its figure unknown and is counted too. Nothing a
// proxy sends makes a reader fail.

// Lines of a report its reader did not know.
struct UnknownLines
{
    static constexpr qsizetype KeptBytes = 120; // of the first, for a log line

    int count = 0;
    QByteArray first; // the first of them, cut to KeptBytes

    void add(QByteArrayView line);
};

// A figure Squid gives over its last 5 and its last 60 minutes.
struct Windowed
{
    std::optional<double> fiveMinutes;
    std::optional<double> sixtyMinutes;
};

// The `info` report, each figure in base units (bytes, seconds, ratios from 0 to 1), where the
// report says it. Lines that give again what `counters` gives (requests, ICP messages, CPU time,
// page faults, select loops) or what follows from another figure (averages since the start, the
// free share of the store) are known and read for nothing; so are the dates and names.
struct InfoFigures
{
    QByteArray version; // "6.14-VCS", from "Squid Object Cache: Version 6.14-VCS"
    std::optional<double> uptimeSeconds; // "UP Time:\t4.110 seconds"
    std::optional<qint64> clients; // "Number of clients accessing cache:\t1"
    std::optional<qint64> httpRequests; // "Number of HTTP requests received:\t9"
    std::optional<double> requestsPerMinute; // "Average HTTP requests per minute since start:"

    // "Hits as % of all requests:\t5min: 12.5%, 60min: 3.0%", of bytes sent, and the shares of
    // the hits served from memory and from disk. Squid works the byte ratio out as 1 - server
    // bytes / client bytes, below 0 when it fetched more than it sent: read as no hit, 0.
    Windowed requestHitRatio;
    Windowed byteHitRatio;
    Windowed memoryHitRatio;
    Windowed diskHitRatio;

    std::optional<double> htcpReceived; // "Number of HTCP messages received:" (not in counters)
    std::optional<double> htcpSent;
    std::optional<double> requestFailureRatio; // "Request failure ratio:\t 0.00"

    std::optional<double> swapSizeBytes; // "Storage Swap size:\t0 KB"
    std::optional<double> swapCapacityRatio; // "Storage Swap capacity:\t 0.0% used, ..."
    std::optional<double> memorySizeBytes; // "Storage Mem size:\t216 KB"
    std::optional<double> memoryCapacityRatio;
    std::optional<double> meanObjectSizeBytes; // "Mean Object Size:\t0.00 KB"

    std::optional<double> cpuUsageRatio; // "CPU Usage:\t0.27%": since the start
    std::optional<double> cpuUsage5min; // "CPU Usage, 5 minute avg:\t0.00%"
    std::optional<double> cpuUsage60min; // "CPU Usage, 60 minute avg:\t0.00%"
    std::optional<double> maxResidentBytes; // "Maximum Resident Size: 83936 KB"
    std::optional<double> arenaBytes; // "Total space in arena:" (builds with GNU malloc's mstats)
    std::optional<double> arenaFreeBytes; // "Total free:"
    std::optional<double> accountedBytes; // "Total accounted:  963 KB"
    std::optional<double> poolAllocations; // "memPoolAlloc calls:"
    std::optional<double> poolFrees; // "memPoolFree calls:"

    std::optional<double> fdMax; // "Maximum number of file descriptors:"
    std::optional<double> fdLargestInUse; // "Largest file desc currently in use:"
    std::optional<double> fdInUse; // "Number of file desc currently in use:"
    std::optional<double> fdQueued; // "Files queued for open:"
    std::optional<double> fdAvailable; // "Available number of file descriptors:"
    std::optional<double> fdReserved; // "Reserved number of file descriptors:"
    std::optional<double> storeDiskFilesOpen; // "Store Disk files open:"

    std::optional<double> storeEntries; // "    52 StoreEntries"
    std::optional<double> storeEntriesWithMemObjects; // "    52 StoreEntries with MemObjects"
    std::optional<double> memoryCacheItems; // "     0 Hot Object Cache Items"
    std::optional<double> diskObjects; // "     0 on-disk objects"

    UnknownLines unknown;
};
InfoFigures ReadInfo(QByteArrayView body);

// The `counters` report: "name = value" lines (client_http.requests = 1234, client_http.kbytes_in
// = 56, ...), each value as a number as Squid gives it (kbytes in KiB). A line that is no such
// line is unknown; which names mean something is for the reader of the values to say.
using CounterValues = QHash<QByteArray, double>;
struct CounterFigures
{
    CounterValues values;
    UnknownLines unknown;
};
CounterFigures ReadCounters(QByteArrayView body);

// The `service_times` report: for each kind of request Squid times, the time within which the
// given percentage of them were served, over the last 5 and 60 minutes, in seconds:
// "\tHTTP Requests (All):  50%   0.04277  0.03622".
enum class TimedService { HttpAll, HttpMiss, HttpHit, HttpNearHit, HttpNotModified, Dns, Icp };
struct ServiceTime
{
    TimedService service;
    int percent; // 1 to 99; each service and percentage once
    Windowed seconds;
};
struct ServiceTimes
{
    std::vector<ServiceTime> times; // in the report's order
    UnknownLines unknown;
};
ServiceTimes ReadServiceTimes(QByteArrayView body);
