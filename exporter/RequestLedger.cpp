// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestLedger.h"

#include "LongestUnseen.h"
#include "RequestKinds.h"
#include "monitor/ConnectionSnapshot.h"

#include <QHashFunctions>
#include <algorithm>

namespace {

constexpr quint64 KeySeed = 0x6b656c6d61726fULL;

// A request by its client's port and its start: 64 bits, so that two of the requests a proxy
// keeps at once share one with a chance of about one in 10^9 at 10^5.
quint64 RequestKey(int port, qint64 startMicros)
{
    return qHashMulti(KeySeed, port, startMicros);
}

quint64 NativeKey(QByteArrayView client, qint64 startMillis)
{
    return qHashMulti(KeySeed + 1, client, startMillis);
}

// A URL up to its "?" with its %XX escapes undone, as a number: active_requests writes the URL
// as the client sent it, the native log as Squid escapes it and without its query.
quint64 UrlStem(QByteArrayView url)
{
    const qsizetype query = url.indexOf('?');
    const QByteArrayView stem = query < 0 ? url : url.first(query);
    // Copied only where there is an escape to undo: most URLs have none.
    if (!stem.contains('%'))
        return qHash(stem, KeySeed);
    return qHash(QByteArrayView(Unescaped(stem)), KeySeed);
}

// The client's port in active_requests' "remote:" text ("10.0.0.7:41974", "[::1]:41974"); -1
// for none.
int PortOfPeer(QByteArrayView peer)
{
    const qsizetype colon = peer.lastIndexOf(':');
    if (colon < 0 || (peer.startsWith('[') && peer.indexOf(']') > colon))
        return -1;
    int port = 0;
    const QByteArrayView digits = peer.sliced(colon + 1);
    if (digits.isEmpty() || digits.size() > 5)
        return -1;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        port = port * 10 + (c - '0');
    }
    return port;
}

quint64 Grown(quint64 now, quint64 before)
{
    return now > before ? now - before : 0;
}

quint64 NotNegative(qint64 count)
{
    return count > 0 ? quint64(count) : 0;
}

} // namespace

RequestLedger::RequestLedger(std::chrono::milliseconds remember, size_t maxEnded, size_t maxWaiting)
    : m_remember(remember), m_maxEnded(maxEnded), m_maxWaiting(maxWaiting)
{ }

ConnectionCounter::Result RequestLedger::countPoll(
    const ConnectionReadings &readings, Clock::time_point now)
{
    forgetOld(now);
    ConnectionCounter::Result result;
    const quint64 poll = ++m_poll;
    // clear() hands a set's storage back: room for the whole poll at once, not grown as it goes.
    m_connections.clear();
    m_connections.reserve(qsizetype(readings.connections.size()));
    m_clients.clear();
    m_clients.reserve(readings.clients);
    int listed = 0;
    for (const ConnectionReading &reading : readings.connections) {
        if (IsManagerRequest(reading.uri))
            continue;
        m_clients.insert(reading.client);
        m_connections.insert(qHashMulti(KeySeed, reading.kid, reading.id, reading.peer));
        // A start that does not read names no request: its line, when it comes, credits it all.
        const quint64 startValue = StartValueOf(reading.start);
        if (startValue == 0)
            continue;
        const qint64 startMicros = qint64(startValue - 1);
        const quint64 key = RequestKey(PortOfPeer(reading.peer), startMicros);
        if (isEnded(key))
            continue; // a poll answered before the request's end, read after its line
        Open &open = m_open[key];
        const bool isNew = open.poll == 0;
        if (!isNew && open.poll == poll)
            continue;
        ++listed;
        const quint64 read = NotNegative(reading.uploaded);
        const quint64 out = NotNegative(reading.outSize);
        MovedBytes moved {reading.client, reading.user, HostOfUrl(reading.uri), 0, 0};
        if (isNew) {
            open.tunnel = IsTunnelUri(reading.uri);
            open.nativeKey = NativeKey(reading.client, startMicros / 1000);
            open.urlStem = UrlStem(reading.uri);
            if (m_nativeIndexed)
                m_byNative.insert(open.nativeKey, key);
            moved.downloaded = out;
            // A connection's read count holds what earlier requests on it sent; a tunnel's is
            // its own from the start.
            moved.uploaded = open.tunnel ? read : 0;
        } else {
            moved.downloaded = Grown(out, open.lastOut);
            moved.uploaded = Grown(read, open.lastRead);
        }
        open.lastOut = std::max(open.lastOut, out);
        open.lastRead = std::max(open.lastRead, read);
        open.creditedDown += moved.downloaded;
        open.creditedUp += moved.uploaded;
        if (reading.user.isEmpty()) {
            open.unnamedDown += moved.downloaded;
            open.unnamedUp += moved.uploaded;
        }
        open.poll = poll;
        open.seen = now;
        if (!m_priming && (moved.uploaded != 0 || moved.downloaded != 0))
            result.moved.push_back(moved);
    }
    m_priming = false;
    m_listed = listed;
    result.connections = int(m_connections.size());
    result.clients = int(m_clients.size());
    m_clients.clear(); // its views point into the readings, which the caller keeps
    keepWithinBound();
    return result;
}

RequestLedger::LineCount RequestLedger::countLine(
    const AccessLogRecord &record, Clock::time_point now)
{
    forgetOld(now);
    LineCount count;
    if (IsManagerRequest(record.url)) {
        count.result = LineResult::Manager;
        return count;
    }
    const bool native = record.format != AccessLogFormat::Kelmaro;
    // The same native line twice is known by its own texts; the polls' request by the match.
    const quint64 stem = native ? UrlStem(record.url) : 0;
    const quint64 ended = native ? qHashMulti(KeySeed + 2, record.client, record.startMicros, stem)
                                 : RequestKey(record.clientPort, record.startMicros);
    if (isEnded(ended)) {
        count.result = LineResult::Duplicate;
        return count;
    }
    const QHash<quint64, Open>::iterator open =
        native ? findNative(record, stem) : m_open.find(ended);
    Open credited;
    if (open != m_open.end()) {
        credited = *open;
        const quint64 key = open.key();
        erase(open);
        if (key != ended)
            endRequest(key, now); // the native line's request, as the polls know it
    }
    endRequest(ended, now);
    count.downloaded = Grown(NotNegative(record.replyBytes), credited.creditedDown);
    count.uploaded = Grown(NotNegative(record.requestBytes), credited.creditedUp);
    count.userDownloaded = count.downloaded;
    count.userUploaded = count.uploaded;
    if (!record.user.isEmpty()) {
        // Never more than the line's own sizes, whatever the polls saw.
        count.userDownloaded +=
            std::min(credited.unnamedDown, NotNegative(record.replyBytes) - count.downloaded);
        if (record.requestBytes >= 0)
            count.userUploaded +=
                std::min(credited.unnamedUp, NotNegative(record.requestBytes) - count.uploaded);
    }
    return count;
}

void RequestLedger::endRequest(quint64 key, Clock::time_point now)
{
    m_ended.insert(key);
    m_endedOrder.emplace_back(now, key);
    while (m_endedOrder.size() > m_maxEnded) {
        m_ended.remove(m_endedOrder.front().second);
        m_endedOrder.pop_front();
    }
}

void RequestLedger::unindex(quint64 key, const Open &open)
{
    if (!m_nativeIndexed)
        return;
    for (auto index = m_byNative.constFind(open.nativeKey);
         index != m_byNative.cend() && index.key() == open.nativeKey; ++index) {
        if (*index == key) {
            m_byNative.erase(index);
            return;
        }
    }
}

void RequestLedger::erase(QHash<quint64, Open>::iterator at)
{
    const quint64 key = at.key();
    unindex(key, *at);
    m_open.remove(key);
}

void RequestLedger::indexNative()
{
    m_nativeIndexed = true;
    for (auto at = m_open.cbegin(); at != m_open.cend(); ++at)
        m_byNative.insert(at->nativeKey, at.key());
}

QHash<quint64, RequestLedger::Open>::iterator RequestLedger::findNative(
    const AccessLogRecord &record, quint64 stem)
{
    if (!m_nativeIndexed)
        indexNative();
    // The line's time and elapsed time are each cut to the millisecond: their difference is the
    // start's millisecond or the one after it.
    const qint64 startMillis = record.startMicros / 1000;
    for (const qint64 millis : {startMillis, startMillis - 1, startMillis + 1}) {
        const quint64 nativeKey = NativeKey(record.client, millis);
        for (auto index = m_byNative.constFind(nativeKey);
             index != m_byNative.cend() && index.key() == nativeKey; ++index) {
            const auto open = m_open.find(*index);
            if (open != m_open.end() && open->urlStem == stem)
                return open;
        }
    }
    return m_open.end();
}

void RequestLedger::forgetOld(Clock::time_point now)
{
    const Clock::time_point before = now - m_remember;
    while (!m_endedOrder.empty() && m_endedOrder.front().first < before) {
        m_ended.remove(m_endedOrder.front().second);
        m_endedOrder.pop_front();
    }
    // A walk over every open request, so not at every call: a sixteenth of the time they are
    // remembered may pass between two walks. Only those the last poll did not list: a request
    // the proxy still lists after a long outage goes on from its credits.
    if (m_lastForget != Clock::time_point() && now - m_lastForget < m_remember / 16)
        return;
    m_lastForget = now;
    m_open.removeIf([&](const QHash<quint64, Open>::iterator &at) {
        if (at->poll == m_poll || at->seen >= before)
            return false;
        unindex(at.key(), *at);
        return true;
    });
}

void RequestLedger::keepWithinBound()
{
    const size_t waiting = size_t(m_open.size()) - size_t(m_listed);
    if (waiting <= m_maxWaiting)
        return;
    // More came and went without their lines than may be kept: the ones seen longest ago go.
    const auto gone = LongestUnseen(
        m_open, waiting - m_maxWaiting, [&](const Open &open) { return open.poll != m_poll; });
    for (const quint64 key : gone)
        erase(m_open.find(key));
}
