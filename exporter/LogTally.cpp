// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogTally.h"

#include <algorithm>

namespace {

// Sums up access log lines in memory: each request is classified once by its cache result and
// status, then added to its client, its user where users are counted, its host, the grid of
// results and the duration buckets. The helpers return references into the hashes, which a later
// insertion into the same hash may invalidate, so each is used before the next lookup there.
RequestSums &SumsOf(QHash<QByteArray, RequestSums> &sums, QByteArrayView key)
{
    // Looked up as a view into the line; copied only the first time.
    const auto at = sums.find(QByteArray::fromRawData(key.data(), key.size()));
    return at != sums.end() ? *at : sums[key.toByteArray()];
}

// A host with a capital, or one not yet listed, goes through LowerCaseHost: "Example.COM" and
// "example.com" share one sum, which starts at 0.
quint64 &DomainSum(QHash<QByteArray, quint64> &domains, QByteArrayView host)
{
    const bool lower =
        std::none_of(host.begin(), host.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (lower) {
        const auto at = domains.find(QByteArray::fromRawData(host.data(), host.size()));
        if (at != domains.end())
            return *at;
    }
    return domains[LowerCaseHost(host)];
}

void Add(RequestSums &sums, quint64 uploaded, quint64 downloaded, bool denied)
{
    sums.uploaded += uploaded;
    sums.downloaded += downloaded;
    ++sums.requests;
    sums.denied += denied ? 1 : 0;
}

} // namespace

const char *LogLineResultName(LogLineResult result)
{
    switch (result) {
    case LogLineResult::Counted:
        return "counted";
    case LogLineResult::Manager:
        return "manager";
    case LogLineResult::Duplicate:
        return "duplicate";
    case LogLineResult::Malformed:
        return "malformed";
    case LogLineResult::Refused:
        break;
    }
    return "refused";
}

// Changes the bytes A to Z alone, whatever the locale; bytes from 0x80 up stay as they are.
QByteArray LowerCaseHost(QByteArrayView host)
{
    QByteArray lower = host.toByteArray();
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

bool LogTally::isEmpty() const
{
    const auto zero = [](quint64 count) {
        return count == 0;
    };
    // The request grid and durationSeconds need no look: countRequest fills them only after it has
    // made an entry in clients.
    return clients.isEmpty() && users.isEmpty() && domains.isEmpty() && lost == 0
        && std::all_of(lines.begin(), lines.end(), zero)
        && std::all_of(durations.begin(), durations.end(), zero);
}

void LogTally::countRequest(const AccessLogRecord &record, const Credit &credit, bool withUsers)
{
    const CacheResult cache = CacheResultOf(record.resultCode);
    const bool denied = IsDenied(cache, record.httpStatus);
    Add(SumsOf(clients, record.client), credit.uploaded, credit.downloaded, denied);
    if (withUsers && !record.user.isEmpty()) {
        // The squid format's user names come escaped ("john%20doe"), active_requests' as they
        // are: the same user gets one series.
        RequestSums &user = record.format == AccessLogFormat::Squid && record.user.contains('%')
            ? SumsOf(users, Unescaped(record.user))
            : SumsOf(users, record.user);
        Add(user, credit.userUploaded, credit.userDownloaded, denied);
    }
    const QByteArrayView host = HostOfUrl(record.url);
    // A request that credits no downloaded bytes makes no entry for its host, though it still
    // counts for its client and in the grid.
    if (!host.isEmpty() && credit.downloaded != 0)
        DomainSum(domains, host) += credit.downloaded;
    ++requests[size_t(StatusClassOf(record.httpStatus))][size_t(cache)];
    // A tunnel lasts as long as its user keeps it open: its time says nothing of the proxy's.
    if (cache != CacheResult::Tunnel && record.method != "CONNECT") {
        const double seconds = double(record.elapsedMillis) / 1000.0;
        // The first bound not below the time, so bounds are inclusive: 250 ms falls in bucket 5
        // (0.25), 301 s is past them all and gets index 15, the extra last one.
        const auto bucket =
            std::lower_bound(DurationBuckets.begin(), DurationBuckets.end(), seconds);
        ++durations[size_t(bucket - DurationBuckets.begin())];
        durationSeconds += seconds;
    }
}
