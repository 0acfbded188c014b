// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogLine.h"
#include "ConnectionCounter.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <chrono>
#include <deque>

// What each request of one proxy moved, from its polls and its access log together: live while
// it runs, exact once its line has come.
//
// A request is known by its client's port and its start to the microsecond, which the log line
// (%>p, %.6tS) and active_requests ("remote:", "start") both give: the client's address is left
// out of the key, so that a proxy that logs the address a forwarding header names
// (log_uses_indirect_client) still joins. While a request runs, each poll credits what its reply
// ("out.size") grew by since the poll before, all of it at its first poll; for its upload, what
// its connection's read count grew by, and for a CONNECT tunnel all of that count at its first
// poll (a tunnel's connection carries nothing else). Its line then credits the rest: its reply
// size (%<st) less what the polls credited, its request size (%>st) likewise; a request no poll
// saw gets all of it. Nothing is ever taken back: where the polls credited more, the line adds 0.
// What polls credited before the request's user had logged in went to its client alone; the line,
// which names the user, credits it to the user.
//
// A request whose line has come is remembered as ended for `remember`, at most `maxEnded` of them
// (the oldest forgotten first): a poll answered before its end but read after its line credits
// nothing for it, nor does the same line a second time. A request the polls listed and no longer
// do waits for its line as long, at most `maxWaiting` of them; if its line never comes it keeps
// what the polls credited. Memory is bounded whatever the traffic.
//
// A line of Squid's native format has no client port, no request size and its start only to the
// millisecond: it is matched by client address, start (the line's time less its elapsed time,
// within a millisecond either way) and URL (to its "?", as Squid's strip_query_terms writes it,
// escapes undone), and adds no upload.
//
// Requests for the cache manager's reports count nothing.
class RequestLedger
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultRemember {std::chrono::minutes(3)};
    static constexpr size_t DefaultMaxEnded = 100'000;
    static constexpr size_t DefaultMaxWaiting = 100'000;

    explicit RequestLedger(std::chrono::milliseconds remember = DefaultRemember,
        size_t maxEnded = DefaultMaxEnded, size_t maxWaiting = DefaultMaxWaiting);

    // One poll that came through: what each request moved since the poll before, with the
    // connections and clients as ConnectionCounter counts them. The views point into `readings`.
    ConnectionCounter::Result countPoll(const ConnectionReadings &readings, Clock::time_point now);
    // The next poll moves nothing: it takes what each request it lists shows as credited
    // already (counted by another before this ledger), so that only the rest is credited later.
    void primeNextPoll() { m_priming = true; }

    enum class LineResult { Counted, Manager, Duplicate };
    struct LineCount
    {
        LineResult result = LineResult::Counted;
        quint64 uploaded = 0; // what the line credits its client beyond the polls
        quint64 downloaded = 0;
        // What it credits its user: more than its client where polls saw the request before
        // its user had logged in (active_requests then names none), and credited only the client.
        quint64 userUploaded = 0;
        quint64 userDownloaded = 0;
    };
    LineCount countLine(const AccessLogRecord &record, Clock::time_point now);

    // Requests the polls listed whose line has not come: listed now, or waiting.
    size_t openRequests() const { return size_t(m_open.size()); }
    size_t endedRequests() const { return m_endedOrder.size(); }

private:
    struct Open
    {
        quint64 creditedUp = 0;
        quint64 creditedDown = 0;
        quint64 unnamedUp = 0; // of those, what polls credited while it named no user
        quint64 unnamedDown = 0;
        quint64 lastRead = 0; // the connection's read count at the last poll
        quint64 lastOut = 0; // the reply's size at the last poll
        quint64 poll = 0; // the last poll that listed it; polls count from 1
        Clock::time_point seen;
        quint64 nativeKey = 0; // client and start in milliseconds, for the native format's lines
        quint64 urlStem = 0;
        bool tunnel = false;
    };

    void endRequest(quint64 key, Clock::time_point now);
    bool isEnded(quint64 key) const { return m_ended.contains(key); }
    void forgetOld(Clock::time_point now);
    void keepWithinBound();
    void indexNative();
    // The open request a native line names; `stem`: its URL's (UrlStem).
    QHash<quint64, Open>::iterator findNative(const AccessLogRecord &record, quint64 stem);
    void unindex(quint64 key, const Open &open);
    void erase(QHash<quint64, Open>::iterator at);

    const std::chrono::milliseconds m_remember;
    const size_t m_maxEnded;
    const size_t m_maxWaiting;
    QHash<quint64, Open> m_open; // by request key
    QSet<quint64> m_ended; // request keys (and native lines' keys) whose line came
    std::deque<std::pair<Clock::time_point, quint64>> m_endedOrder; // oldest first
    // Once a native line has come: the open requests by client and start in milliseconds.
    QMultiHash<quint64, quint64> m_byNative;
    bool m_nativeIndexed = false;
    QSet<quint64> m_connections; // of the poll being counted
    QSet<QByteArrayView> m_clients;
    quint64 m_poll = 0;
    bool m_priming = false;
    int m_listed = 0; // open requests listed by the last poll
    Clock::time_point m_lastForget {};
};
