// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogLine.h"
#include "RequestKinds.h"

#include <QByteArray>
#include <QHash>
#include <array>

// What became of one access log line, the `result` label.
enum class LogLineResult {
    Counted,
    Manager, // a request for the cache manager's reports: counts nothing
    Duplicate, // a line that came before: counts nothing
    Malformed, // not a line of a format that is read, over the length bound, or cut short
    Refused, // not a line: a connection from an address that may not stream (none of it read)
};
inline constexpr int LogLineResultCount = 5;
const char *LogLineResultName(LogLineResult result);

// The request durations' buckets, in seconds: from a cache hit to a long download.
inline constexpr std::array<double, 15> DurationBuckets {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120, 300};

struct RequestSums
{
    quint64 uploaded = 0;
    quint64 downloaded = 0;
    quint64 requests = 0;
    quint64 denied = 0;
};

// What one proxy's access log lines counted since it was last recorded in the metrics: summed
// here, line by line, and recorded at once, so that a busy log takes the metrics' lock a few
// times a second rather than at every line.
struct LogTally
{
    QHash<QByteArray, RequestSums> clients;
    QHash<QByteArray, RequestSums> users; // only where users are counted
    QHash<QByteArray, quint64> domains; // downloaded bytes by host, in lower case
    std::array<std::array<quint64, CacheResultCount>, StatusClassCount> requests {};
    std::array<quint64, DurationBuckets.size() + 1> durations {}; // by bucket, the last for more
    double durationSeconds = 0;
    std::array<quint64, LogLineResultCount> lines {};
    quint64 lost = 0;

    bool isEmpty() const;
    // What a counted line credits beyond the polls: to its client, and to its user.
    struct Credit
    {
        quint64 uploaded = 0;
        quint64 downloaded = 0;
        quint64 userUploaded = 0;
        quint64 userDownloaded = 0;
    };
    // A line counted: its request, with what it credited.
    void countRequest(const AccessLogRecord &record, const Credit &credit, bool withUsers);
    void countLine(LogLineResult result, quint64 count = 1) { lines[size_t(result)] += count; }
};

// `host` in lower case (hosts are not case-sensitive; Squid keeps them as the client wrote
// them).
QByteArray LowerCaseHost(QByteArrayView host);
