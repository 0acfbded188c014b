// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessLogListener.h"

#include "util/Errors.h"

#include <QHostInfo>
#include <QTcpSocket>

namespace {

// An IPv4 address written as IPv6 ("::ffff:10.0.0.5", as a listener on "::" sees it) as the
// IPv4 one.
QHostAddress Plain(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

// Takes the brackets off an IPv6 host, "[2001:db8::5]" to "2001:db8::5", since neither
// QHostAddress nor a host look-up takes them.
QString Bare(QString host)
{
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

} // namespace

AccessLogListener::AccessLogListener(AccessLogSink &sink, QObject *parent)
    : QObject(parent), m_sink(sink)
{
    // One buffer serves all streams: readTurn() hands on what it read before it reads again.
    m_buffer.resize(ReadTurn);
    connect(&m_server, &QTcpServer::newConnection, this, &AccessLogListener::accept);
    m_lookUpTimer.setInterval(LookUpEvery);
    connect(&m_lookUpTimer, &QTimer::timeout, this, &AccessLogListener::lookUp);
}

AccessLogListener::~AccessLogListener()
{
    // Ends the open streams through the sink, which must therefore outlive the listener.
    close();
}

void AccessLogListener::listen(
    const QHostAddress &address, quint16 port, const QString &proxyHost, const ClientNetworks &from)
{
    m_proxyHost = Bare(proxyHost);
    m_from = from;
    if (!m_server.listen(address, port))
        throw Error(QStringLiteral("cannot listen for the access log on %1:%2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(m_server.errorString()));
    const QHostAddress literal(m_proxyHost);
    // An address needs no look-up: the timer stays off, and with m_lookedUp set accept() verifies
    // connections at once.
    if (!literal.isNull()) {
        m_proxyAddresses = {Plain(literal)};
        m_lookedUp = true;
        return;
    }
    lookUp();
    m_lookUpTimer.start();
}

void AccessLogListener::close()
{
    m_lookUpTimer.stop();
    // Without the abort, an answer could still arrive after closing; the reset to -1 lets a later
    // lookUp() start.
    if (m_lookUpId >= 0) {
        QHostInfo::abortHostLookup(m_lookUpId);
        m_lookUpId = -1;
    }
    m_server.close();
    // end() erases the entry, so each pass takes the first one left. It runs before abort()
    // because it still reads what the socket holds, and the disconnect keeps abort() from calling
    // it again.
    while (!m_streams.empty()) {
        QTcpSocket *socket = m_streams.begin()->first;
        socket->disconnect(this);
        end(socket);
        socket->abort();
    }
}

void AccessLogListener::lookUp()
{
    // One look-up at a time: a timer tick during a slow one is skipped.
    if (m_lookUpId >= 0)
        return;
    m_lookUpId = QHostInfo::lookupHost(m_proxyHost, this, [this](const QHostInfo &info) {
        m_lookUpId = -1;
        // A failure is passed on too, with no addresses, so that waiting connections are still
        // decided.
        if (info.error() != QHostInfo::NoError)
            m_sink.logNotice(QStringLiteral("the proxy's address %1 does not resolve (%2): only "
                                            "access-log-from may stream its log")
                                 .arg(m_proxyHost, info.errorString()));
        onLookedUp(info.addresses());
    });
}

void AccessLogListener::onLookedUp(const QList<QHostAddress> &addresses)
{
    // An empty answer replaces the list only the first time; a later failed look-up keeps the
    // addresses known so far.
    if (!addresses.isEmpty() || !m_lookedUp) {
        m_proxyAddresses.clear();
        for (const QHostAddress &address : addresses)
            m_proxyAddresses << Plain(address);
    }
    m_lookedUp = true;
    // The connections that waited for the first answer.
    std::vector<QTcpSocket *> waiting;
    // Collected first, because verify() may erase from m_streams while it is being walked. Streams
    // already verified are not checked again when the addresses change.
    for (const auto &[socket, stream] : m_streams) {
        if (!stream.verified)
            waiting.push_back(socket);
    }
    for (QTcpSocket *socket : waiting)
        verify(socket);
}

bool AccessLogListener::allowed(const QHostAddress &peer) const
{
    const QHostAddress plain = Plain(peer);
    // An empty ClientNetworks contains every address, so without the takesEveryone() test leaving
    // the list empty would admit any peer.
    return m_proxyAddresses.contains(plain) || (!m_from.takesEveryone() && m_from.contains(plain));
}

void AccessLogListener::accept()
{
    // One newConnection signal may stand for several pending sockets.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Connections still waiting for the look-up count towards the limit as well.
        if (m_streams.size() >= size_t(MaxConnections)) {
            refuse(socket,
                QStringLiteral("already %1 connections streaming the log").arg(MaxConnections));
            continue;
        }
        m_streams[socket].id = ++m_lastStream;
        // What Qt takes from the system for us is bounded: beyond it the proxy's writes wait.
        socket->setReadBufferSize(ReadTurn);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { end(socket); });
        // Otherwise the socket stays unverified until onLookedUp() decides on it.
        if (m_lookedUp)
            verify(socket);
    }
}

void AccessLogListener::verify(QTcpSocket *socket)
{
    if (!allowed(socket->peerAddress())) {
        refuse(socket,
            QStringLiteral("%1 is neither the proxy's address nor in access-log-from")
                .arg(Plain(socket->peerAddress()).toString()));
        return;
    }
    // Set before the count is reported, as openStreams() counts verified streams only. The read
    // that follows fetches bytes that came while the socket waited, whose readyRead was ignored.
    m_streams[socket].verified = true;
    m_sink.logConnections(openStreams());
    read(socket);
}

int AccessLogListener::openStreams() const
{
    int open = 0;
    for (const auto &entry : m_streams)
        open += entry.second.verified ? 1 : 0;
    return open;
}

void AccessLogListener::refuse(QTcpSocket *socket, const QString &why)
{
    // Erased and disconnected before abort(), so the closing does not reach end() and the sink
    // gets no logStreamEnded for it.
    m_streams.erase(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_sink.logRefused();
    int held = 0;
    // The sink counts every refusal above; only the notice waits until it is due.
    if (!m_refusals.due(&held))
        return;
    m_sink.logNotice(held == 1
            ? QStringLiteral("access log connection refused: %1").arg(why)
            : QStringLiteral("%1 access log connections refused since the last word, the last "
                             "one: %2")
                  .arg(held)
                  .arg(why));
}

void AccessLogListener::read(QTcpSocket *socket)
{
    // Looked up afresh on each call, since a scheduled read may run after end() has erased the
    // stream but before the socket is deleted.
    const auto at = m_streams.find(socket);
    if (at == m_streams.end() || !at->second.verified)
        return;
    Stream &stream = at->second;
    // More is waiting in Qt's buffer, which says so only when more comes: read it next turn, in
    // one read however often readyRead comes meanwhile.
    if (readTurn(socket, stream) && !stream.readScheduled) {
        stream.readScheduled = true;
        QTimer::singleShot(0, socket, [this, socket] {
            // Cleared before reading, so that this read can schedule the next one.
            if (const auto scheduled = m_streams.find(socket); scheduled != m_streams.end())
                scheduled->second.readScheduled = false;
            read(socket);
        });
    }
}

bool AccessLogListener::readTurn(QTcpSocket *socket, Stream &stream)
{
    qint64 taken = 0;
    while (taken < ReadTurn) {
        const qint64 got = socket->read(m_buffer.data(), ReadTurn - taken);
        // Zero means nothing is waiting, a negative value an error or a closed socket; either ends
        // the turn.
        if (got <= 0)
            break;
        taken += got;
        stream.reader.feed(QByteArrayView(m_buffer.constData(), got),
            [&](QByteArrayView line) { m_sink.logLine(stream.id, line); });
    }
    if (const qsizetype overlong = stream.reader.takeOverlong(); overlong > 0)
        m_sink.logOverlong(overlong);
    return socket->bytesAvailable() > 0;
}

void AccessLogListener::end(QTcpSocket *socket)
{
    const auto at = m_streams.find(socket);
    // Already ended or refused: nothing is reported twice.
    if (at == m_streams.end())
        return;
    if (at->second.verified) {
        // What came before the end is the stream's too.
        while (readTurn(socket, at->second)) { }
        // The id and the cut flag are taken before the erase invalidates the iterator, and the
        // erase precedes the count so that it leaves this stream out.
        const quint64 id = at->second.id;
        const bool cut = at->second.reader.finish();
        m_streams.erase(at);
        m_sink.logStreamEnded(id, cut);
        m_sink.logConnections(openStreams());
    } else {
        m_streams.erase(at);
    }
    // Deferred, because this can run inside the socket's own disconnected signal.
    socket->deleteLater();
}
