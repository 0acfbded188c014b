// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionCounter.h"

#include "LongestUnseen.h"

#include <QHashFunctions>
#include <algorithm>

namespace {

// The connection's worker, id and client address and port, as one number. 64 bits: two of the
// connections a proxy keeps at once share one with a chance of about one in 10^9 at 10^5.
quint64 ConnectionKey(const ConnectionReading &reading)
{
    return qHashMulti(0x6b656c6d61726fULL, reading.kid, reading.id, reading.peer);
}

quint64 NotNegative(qint64 count)
{
    return count > 0 ? quint64(count) : 0;
}

} // namespace

bool IsManagerRequest(QByteArrayView uri)
{
    if (uri.startsWith("cache_object://"))
        return true;
    // "http://host:port/squid-internal-mgr/report": the path, after the scheme and the host; only
    // the host is walked, not the whole URI of every download.
    const qsizetype scheme = uri.indexOf("://");
    if (scheme < 0)
        return uri.startsWith("/squid-internal-mgr/");
    const qsizetype path = uri.indexOf('/', scheme + 3);
    return path >= 0 && uri.sliced(path).startsWith("/squid-internal-mgr/");
}

ConnectionCounter::ConnectionCounter(std::chrono::milliseconds remember, size_t maxRemembered)
    : m_remember(remember), m_maxRemembered(maxRemembered)
{ }

ConnectionCounter::Result ConnectionCounter::count(
    const ConnectionReadings &readings, Clock::time_point now)
{
    forgetOld(now);
    Result result;
    const quint64 poll = ++m_poll;
    m_clients.clear();
    for (const ConnectionReading &reading : readings.connections) {
        if (IsManagerRequest(reading.uri))
            continue;
        // One look-up: a connection just added has never been listed (poll 0).
        Counts &last = m_connections[ConnectionKey(reading)];
        const bool isNew = last.poll == 0;
        if (!isNew && last.poll == poll)
            continue; // another request of the same connection: the same counts
        ++result.connections;
        m_clients.insert(reading.client);
        const quint64 uploaded = NotNegative(reading.uploaded);
        const quint64 downloaded = NotNegative(reading.downloaded);
        // A connection may carry requests to several hosts: no domain is counted from it.
        MovedBytes moved {reading.client, reading.user, {}, uploaded, downloaded};
        if (!isNew && uploaded >= last.uploaded && downloaded >= last.downloaded) {
            moved.uploaded -= last.uploaded;
            moved.downloaded -= last.downloaded;
        }
        last = {uploaded, downloaded, poll, now};
        if (moved.uploaded != 0 || moved.downloaded != 0)
            result.moved.push_back(moved);
    }
    m_listed = result.connections;
    result.clients = int(m_clients.size());
    m_clients.clear(); // its views point into the readings, which the caller keeps
    keepWithinBound();
    return result;
}

void ConnectionCounter::forgetOld(Clock::time_point now)
{
    // A walk over every connection kept, so not at every poll: a sixteenth of the time they are
    // remembered may pass between two walks.
    if (m_lastForget != Clock::time_point() && now - m_lastForget < m_remember / 16)
        return;
    m_lastForget = now;
    // Only those the last poll did not list: a connection the proxy still lists after a long
    // outage goes on from its counts.
    const Clock::time_point before = now - m_remember;
    m_connections.removeIf([&](const QHash<quint64, Counts>::iterator &at) {
        return at->poll != m_poll && at->seen < before;
    });
}

void ConnectionCounter::keepWithinBound()
{
    const size_t remembered = m_connections.size() - size_t(m_listed);
    if (remembered <= m_maxRemembered)
        return;
    // More came and went than may be kept: the ones seen longest ago go first.
    const auto gone = LongestUnseen(m_connections, remembered - m_maxRemembered,
        [&](const Counts &counts) { return counts.poll != m_poll; });
    for (const quint64 key : gone)
        m_connections.remove(key);
}
