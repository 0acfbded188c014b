// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/ConnectionReadings.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <chrono>
#include <vector>

// What one client connection moved since the poll before, and whose bytes they were.
struct MovedBytes
{
    QByteArrayView client; // views into the readings counted
    QByteArrayView user; // empty for none
    QByteArrayView domain; // the request's host, letter case as written; empty for none
    quint64 uploaded = 0;
    quint64 downloaded = 0;
};

// Turns the counts that Squid's active_requests shows for each client connection into what each
// moved since the last poll, for one proxy.
//
// Squid's "read" and "wrote" are the counts of the client connection (its socket), not of the
// request: a connection that serves several requests one after another (HTTP keep-alive) shows
// the bytes of the earlier ones in the later ones' blocks, and is not listed at all between
// them. A connection is therefore known by its worker, its id and its client's address and port:
// a new request on it goes on from its last counts; Squid gives the id of a connection that ended
// to the next one at once, and that one comes from another port. Counts that went down are a new
// connection too. A connection seen for the first time moves its whole count; one that is gone
// moves nothing more, but its last counts are kept for `remember` (longer than Squid keeps an
// idle connection open between requests, two minutes by default), so that the next request on it
// counts from there (forgotten up to a sixteenth of that later); at most `maxRemembered` of those,
// the oldest forgotten first, so memory is bounded however many connections come and go.
//
// A failed poll in between changes nothing: the next one counts from the last that came through.
// Requests for the cache manager's reports (the exporter's own among them) are not counted.
class ConnectionCounter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultRemember {std::chrono::minutes(3)};
    static constexpr size_t DefaultMaxRemembered = 100'000;

    explicit ConnectionCounter(std::chrono::milliseconds remember = DefaultRemember,
        size_t maxRemembered = DefaultMaxRemembered);

    struct Result
    {
        std::vector<MovedBytes> moved; // connections that moved something, with views into readings
        int connections = 0; // distinct client connections in the report, manager requests left out
        int clients = 0; // distinct client addresses of those connections
    };
    // Counts one poll that came through. The result's views point into `readings`.
    Result count(const ConnectionReadings &readings, Clock::time_point now);

    // Connections whose counts are kept: those of the last poll and at most maxRemembered others.
    size_t trackedConnections() const { return size_t(m_connections.size()); }

private:
    struct Counts
    {
        quint64 uploaded = 0;
        quint64 downloaded = 0;
        quint64 poll = 0; // the last poll that listed it; polls count from 1
        Clock::time_point seen;
    };
    void forgetOld(Clock::time_point now);
    void keepWithinBound();

    const std::chrono::milliseconds m_remember;
    const size_t m_maxRemembered;
    QHash<quint64, Counts> m_connections; // by ConnectionKey
    QSet<QByteArrayView> m_clients; // of the poll being counted; kept for its storage
    quint64 m_poll = 0;
    int m_listed = 0; // connections of the last poll
    Clock::time_point m_lastForget {}; // of the last walk that forgot old connections
};

// Whether `uri` asks for a cache manager report: "cache_object://host/report" or
// ".../squid-internal-mgr/report".
bool IsManagerRequest(QByteArrayView uri);
