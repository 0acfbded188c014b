// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpCli.h"

#include "PageWarmer.h"
#include "ReceiveBuffer.h"
#include "TcpConnection.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

HttpCli::HttpCli(QObject *parent) : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(DefaultIdleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpCli::onIdleTimeout);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpCli::onTimeLimit);
}

HttpCli::~HttpCli()
{
    // The socket goes with m_socket; it must not report its end to a client that is going.
    if (m_socket)
        m_socket->disconnect(this);
}

void HttpCli::setIdleTimeout(std::chrono::milliseconds limit)
{
    m_idleTimer.setInterval(limit);
}

bool HttpCli::busy() const
{
    return m_phase != Phase::Idle;
}

qint32 HttpCli::rcvdCount() const
{
    return qint32(qMin<qint64>(m_rcvdCount, std::numeric_limits<qint32>::max()));
}

const QList<QByteArray> &HttpCli::rcvdHeader() const
{
    return m_header;
}

void HttpCli::getASync(HttpRequest request)
{
    if (busy())
        throw BusyError();

    ++m_serial;
    m_body = std::move(request.bodyStorage);
    m_body.resize(0); // keeps the storage
    // Storage given back from an earlier answer has been written before.
    m_warmedData = m_body.constData();
    m_warmedTo = m_body.capacity();
    m_rcvdCount = 0;
    m_announced = 0;
    m_limit = std::max<qint64>(request.maxBody, 0);
    m_headerBytes = 0;
    m_header.clear();
    m_localAddress.clear();
    m_reader.reset();
    m_phase = Phase::Connecting;
    if (request.timeLimit.count() > 0)
        m_deadline.start(request.timeLimit);

    const HttpRoute route = RouteFor(request.url, request.proxy, request.proxyPort);
    m_request =
        RequestBytes(route.target, request.host, request.authorization, request.proxyAuthorization);
    const std::optional<quint16> port = PortFromText(route.portText);
    if (!port) {
        complete(SocketErrors::BadPort);
        return;
    }

    m_socket = std::make_unique<TcpConnection>();
    connect(m_socket.get(), &TcpConnection::connected, this, &HttpCli::onConnected);
    connect(m_socket.get(), &TcpConnection::readyRead, this, &HttpCli::onReadyRead);
    connect(m_socket.get(), &TcpConnection::failed, this, &HttpCli::onSocketError);
    m_idleTimer.start();
    m_socket->connectToHost(route.host, *port);
}

void HttpCli::abort()
{
    if (m_phase == Phase::Idle)
        return;
    ++m_serial; // a queued completion of this request finds itself outdated
    m_idleTimer.stop();
    m_deadline.stop();
    dropSocket();
    m_reader.reset();
    m_body = QByteArray(); // no one will take it
    m_phase = Phase::Idle;
}

void HttpCli::onConnected()
{
    m_phase = Phase::Receiving;
    m_localAddress = m_socket->localAddress();
    if (!m_socket->write(m_request))
        complete(quint16(m_socket->error()));
}

void HttpCli::onReadyRead()
{
    m_idleTimer.start();
    takeArrivedBytes();
}

void HttpCli::onSocketError(int error)
{
    complete(quint16(error));
}

void HttpCli::onIdleTimeout()
{
    complete(SocketErrors::TimedOut);
}

void HttpCli::onTimeLimit()
{
    if (m_phase == Phase::Connecting || m_phase == Phase::Receiving)
        complete(SocketErrors::TimedOut);
}

bool HttpCli::takeArrivedBytes()
{
    const quint64 serial = m_serial;
    // A fast peer can keep the socket full for as long as a gigabyte takes, and twenty answers
    // can arrive together: the loop gives the event loop its turn after a while or a share of
    // bytes, whichever comes first, and the socket's notifier brings it back for the rest.
    QElapsedTimer turn;
    turn.start();
    qint64 taken = 0; // in this turn of the event loop
    while (m_serial == serial && m_phase == Phase::Receiving && m_socket) {
        if (taken >= BytesPerTurn || turn.hasExpired(ReadTurn.count()))
            return true;
        const qint64 available = std::min(m_socket->bytesAvailable(), BytesPerTurn - taken);
        qint64 got = 0;
        if (available > 0 && m_reader.phase() == HttpResponseReader::Phase::Body) {
            // Straight from the socket into the body: the reader has nothing to add to it.
            const qint64 room = m_limit - m_body.size();
            if (room <= 0) {
                complete(SocketErrors::TooLarge); // a byte more than the body may hold
                return false;
            }
            const qint64 wanted = std::min(available, room);
            MakeRoom(m_body, wanted, m_announced, m_limit);
            const qsizetype start = m_body.size();
            m_body.resize(start + wanted);
            got = m_socket->read(m_body.data() + start, wanted);
            m_body.resize(start + qMax<qint64>(got, 0));
            m_rcvdCount += qMax<qint64>(got, 0);
            warmAhead();
        } else {
            // The header, or whatever came after the count was taken (the connection's end too).
            QByteArray bytes(qMax<qint64>(available, 4096), Qt::Uninitialized);
            got = m_socket->read(bytes.data(), bytes.size());
            if (got > 0) {
                bytes.resize(got);
                if (m_reader.phase() == HttpResponseReader::Phase::Body) {
                    if (!appendBody(bytes.constData(), got))
                        return false;
                } else {
                    m_reader.append(bytes);
                    if (!takeHeaderLines())
                        return false;
                }
            }
        }
        taken += qMax<qint64>(got, 0);
        if (got == 0)
            return true; // the rest when it comes
        if (got < 0) {
            // The system's error for a reset or a failure; after an orderly close, a proxy that
            // closes at once has sent an empty answer and one that closes in the header has cut
            // it short.
            const int error = m_socket->error();
            complete(error != 0 ? quint16(error) : m_reader.codeAtClose());
            return false;
        }
    }
    return m_serial == serial && m_phase == Phase::Receiving;
}

bool HttpCli::takeHeaderLines()
{
    const quint64 serial = m_serial;
    while (std::optional<QByteArray> line = m_reader.nextHeaderLine()) {
        m_headerBytes += line->size();
        if (m_headerBytes > HeaderLimit) {
            complete(SocketErrors::LineTooLong); // lines without end, each within its limit
            return false;
        }
        m_header.append(*line);
        emit headerData(*line); // its own copy: a slot may start the next request
        // A slot may have aborted this request, and even started the next one.
        if (m_serial != serial || m_phase != Phase::Receiving)
            return false;
    }
    switch (m_reader.phase()) {
    case HttpResponseReader::Phase::Header:
        return true;
    case HttpResponseReader::Phase::Body: {
        m_announced = ContentLength(m_header).value_or(0);
        // An answer that says itself it is too large gets no room and no wait.
        const bool tooLarge = m_announced > m_limit;
        if (tooLarge)
            m_announced = 0;
        const QByteArray start = m_reader.takeBody(); // what came behind the header's end
        if (!appendBody(start.constData(), start.size()))
            return false;
        if (tooLarge) {
            complete(SocketErrors::TooLarge);
            return false;
        }
        return true;
    }
    case HttpResponseReader::Phase::Failed:
        break;
    }
    complete(m_reader.error());
    return false;
}

bool HttpCli::appendBody(const char *bytes, qint64 count)
{
    const qint64 kept = std::clamp<qint64>(m_limit - m_body.size(), 0, count);
    MakeRoom(m_body, kept, m_announced, m_limit);
    m_body.append(bytes, kept);
    m_rcvdCount += kept;
    warmAhead();
    if (kept == count)
        return true;
    complete(SocketErrors::TooLarge);
    return false;
}

void HttpCli::warmAhead()
{
    constexpr qint64 Ahead = 4 << 20;
    constexpr qint64 Step = 1 << 20;
    // Room of a few MiB is faulted in soon enough by the receiving itself; warmed, its pages past
    // the body's end would stay resident for nothing, in every proxy's room.
    constexpr qint64 SmallestWarmed = 4 << 20;
    if (m_body.constData() != m_warmedData) {
        // Moved: pages past the bytes may be fresh again.
        m_warmedData = m_body.constData();
        m_warmedTo = m_body.size();
    }
    const qint64 size = m_body.size();
    const qint64 capacity = m_body.capacity();
    if (capacity < SmallestWarmed || m_warmedTo >= capacity || m_warmedTo - size >= Step)
        return;
    const qint64 from = qMax(m_warmedTo, size);
    const qint64 to = qMin(capacity, size + Ahead);
    if (to > from)
        PageWarmer::shared().warm(m_warmedData + from, to - from);
    m_warmedTo = to;
}

void HttpCli::complete(quint16 error)
{
    m_idleTimer.stop();
    m_deadline.stop();
    dropSocket();
    m_reader.reset(); // the header and the count stay until the next start
    m_phase = Phase::Done;
    const quint64 serial = m_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial, error] {
            if (m_phase != Phase::Done || m_serial != serial)
                return;
            m_phase = Phase::Idle;
            FetchedAnswer answer;
            answer.error = error;
            answer.header = m_header;
            answer.body = std::exchange(m_body, QByteArray());
            answer.byteCount = rcvdCount();
            answer.localAddress = m_localAddress;
            answer.maxBody = m_limit;
            emit requestDone(answer);
        },
        Qt::QueuedConnection);
}

void HttpCli::dropSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    // We may be inside one of the socket's own signals here.
    m_socket.release()->deleteLater();
}

Error BusyError()
{
    return Error(QStringLiteral("The HTTP client is busy with another request"));
}

namespace {

// "host", "host:port", "[v6 address]:port" or a bare v6 address (several colons, no brackets).
std::pair<QString, QString> SplitHostPort(const QString &text, const QString &defaultPort)
{
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString rest = text.mid(close + 1);
            return {text.mid(1, close - 1),
                rest.startsWith(QLatin1Char(':')) ? rest.mid(1) : defaultPort};
        }
    }
    if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        return {text.left(colon), text.mid(colon + 1)};
    }
    return {text, defaultPort};
}

} // namespace

HttpRoute RouteFor(const QByteArray &url, const QString &proxy, const QString &proxyPort)
{
    if (!proxy.isEmpty()) {
        auto [host, port] = SplitHostPort(proxy, proxyPort);
        return {host, port, url};
    }
    const qsizetype scheme = url.indexOf("://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    const qsizetype pathStart = url.indexOf('/', hostStart);
    const QByteArray authority =
        pathStart < 0 ? url.mid(hostStart) : url.mid(hostStart, pathStart - hostStart);
    auto [host, port] = SplitHostPort(QString::fromLatin1(authority), QStringLiteral("80"));
    return {host, port, pathStart < 0 ? QByteArray("/") : url.mid(pathStart)};
}

std::optional<quint16> PortFromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const bool decimal = std::all_of(text.begin(), text.end(),
        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (decimal) {
        int value = 0;
        for (QChar c : text)
            value = qMin(value * 10 + (c.unicode() - '0'), 65536); // stays out of range once out
        if (value < 1 || value > 65535)
            return std::nullopt;
        return quint16(value);
    }
    const QByteArray name = text.toLatin1();
    if (name.contains('\0') || QString::fromLatin1(name) != text)
        return std::nullopt;
#ifdef Q_OS_WIN
    const servent *service = ::getservbyname(name.constData(), "tcp"); // a buffer per thread
#else
    // The reentrant form: a port box may be read on any thread.
    servent entry {};
    char buffer[4096];
    servent *service = nullptr;
    ::getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &service);
#endif
    if (!service)
        return std::nullopt;
    const quint16 port = ntohs(quint16(service->s_port));
    if (port == 0)
        return std::nullopt;
    return port;
}

QByteArray RequestBytes(const QByteArray &target, const QByteArray &host,
    const QByteArray &authorization, const QByteArray &proxyAuthorization)
{
    QByteArray bytes = "GET " + target + " HTTP/1.0\r\n" + "Accept: " + HttpCli::Accept + "\r\n"
        + "User-Agent: " + HttpCli::Agent + "\r\n" + "Host: " + host + "\r\n";
    if (!authorization.isEmpty())
        bytes += "Authorization: " + authorization + "\r\n";
    if (!proxyAuthorization.isEmpty())
        bytes += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    return bytes + "\r\n";
}
