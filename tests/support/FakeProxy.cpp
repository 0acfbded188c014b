// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeProxy.h"

#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

using namespace std::chrono_literals;

FakeStep FakeStep::send(QByteArray bytes, qsizetype chunk, std::chrono::milliseconds pause)
{
    FakeStep step;
    step.kind = Kind::Send;
    step.bytes = std::move(bytes);
    step.chunk = chunk;
    step.pause = pause;
    return step;
}

FakeStep FakeStep::fill(qint64 count)
{
    FakeStep step;
    step.kind = Kind::Fill;
    step.count = count;
    return step;
}

FakeStep FakeStep::wait(std::chrono::milliseconds pause)
{
    FakeStep step;
    step.kind = Kind::Wait;
    step.pause = pause;
    return step;
}

FakeStep FakeStep::close()
{
    FakeStep step;
    step.kind = Kind::Close;
    return step;
}

FakeStep FakeStep::reset()
{
    FakeStep step;
    step.kind = Kind::Reset;
    return step;
}

FakeStep FakeStep::stall()
{
    FakeStep step;
    step.kind = Kind::Stall;
    return step;
}

QByteArray FillBytes(qint64 from, qint64 count)
{
    static const QByteArray pattern = [] {
        QByteArray bytes(251 * 256, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        return bytes;
    }();
    QByteArray bytes;
    bytes.reserve(count);
    qint64 offset = from % 251;
    while (bytes.size() < count) {
        const qint64 take = qMin<qint64>(count - bytes.size(), pattern.size() - offset);
        bytes.append(pattern.constData() + offset, take);
        offset = 0;
    }
    return bytes;
}

// One accepted connection: reads the request, then plays the script.
class FakeProxy::Session : public QObject
{
public:
    Session(QTcpSocket *socket, FakeScript script, FakeProxy *proxy)
        : QObject(proxy), m_proxy(proxy), m_socket(socket), m_script(std::move(script))
    {
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Session::onBytesWritten);
        connect(m_socket, &QTcpSocket::disconnected, this, &Session::onDisconnected);
        onReadyRead();
    }

private:
    static constexpr qint64 FillBlock = 64 * 1024;
    static constexpr qint64 FillBacklog = 1024 * 1024;

    void onReadyRead()
    {
        // Read everything, also after the request: unread bytes would turn a close into a reset.
        const QByteArray bytes = m_socket->readAll();
        if (m_requestIndex >= 0) {
            m_proxy->m_requests[m_requestIndex] += bytes;
            return;
        }
        m_request += bytes;
        if (!m_request.contains("\r\n\r\n"))
            return;
        m_requestIndex = m_proxy->m_requests.size();
        m_proxy->m_requests.append(m_request);
        if (m_proxy->m_responder)
            m_script = m_proxy->m_responder(m_request.left(m_request.indexOf("\r\n\r\n") + 4));
        emit m_proxy->requestReceived();
        play();
    }

    void onBytesWritten()
    {
        if (m_waitingForWrite) {
            m_waitingForWrite = false;
            play();
        }
    }

    void onDisconnected()
    {
        if (m_ended)
            return;
        m_ended = true;
        ++m_proxy->m_clientCloseCount;
        emit m_proxy->clientClosed();
    }

    void resumeAfter(std::chrono::milliseconds pause)
    {
        QTimer::singleShot(pause, this, &Session::play);
    }

    void play()
    {
        while (!m_ended && m_step < m_script.size()) {
            const FakeStep &step = m_script[m_step];
            switch (step.kind) {
            case FakeStep::Kind::Send:
                if (step.chunk <= 0) {
                    m_socket->write(step.bytes);
                    ++m_step;
                    break;
                }
                m_socket->write(step.bytes.mid(m_offset, step.chunk));
                m_socket->flush();
                m_offset += step.chunk;
                if (m_offset >= step.bytes.size()) {
                    m_offset = 0;
                    ++m_step;
                }
                resumeAfter(step.pause);
                return;
            case FakeStep::Kind::Fill:
                while (m_offset < step.count && m_socket->bytesToWrite() < FillBacklog) {
                    const qint64 size = qMin(FillBlock, step.count - m_offset);
                    m_socket->write(FillBytes(m_offset, size));
                    m_offset += size;
                }
                if (m_offset < step.count) {
                    m_waitingForWrite = true;
                    return;
                }
                m_offset = 0;
                ++m_step;
                break;
            case FakeStep::Kind::Wait:
                ++m_step;
                resumeAfter(step.pause);
                return;
            case FakeStep::Kind::Close:
                m_ended = true;
                m_socket->disconnectFromHost(); // sends what is pending first
                return;
            case FakeStep::Kind::Reset:
                if (m_socket->bytesToWrite() > 0) {
                    m_waitingForWrite = true;
                    return;
                }
                m_ended = true;
#ifdef Q_OS_UNIX
                {
                    const linger abortive {1, 0};
                    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                        &abortive, sizeof abortive);
                }
#endif
                m_socket->abort();
                return;
            case FakeStep::Kind::Stall:
                return;
            }
        }
    }

    FakeProxy *m_proxy;
    QTcpSocket *m_socket; // a child of this session
    FakeScript m_script;
    QByteArray m_request;
    qsizetype m_requestIndex = -1; // in m_proxy->m_requests once the empty line came
    bool m_waitingForWrite = false;
    bool m_ended = false; // closed by either side
    qsizetype m_step = 0;
    qint64 m_offset = 0; // progress inside a chunked send or a fill
};

FakeProxy::FakeProxy(FakeScript script, QObject *parent)
    : QObject(parent), m_script(std::move(script))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connectionCount;
            new Session(socket, m_script, this); // a child of this proxy
        }
    });
}

FakeProxy::~FakeProxy() = default;

void FakeProxy::setScript(FakeScript script)
{
    m_script = std::move(script);
}

void FakeProxy::setResponder(FakeResponder responder)
{
    m_responder = std::move(responder);
}

bool FakeProxy::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 FakeProxy::port() const
{
    return m_server.serverPort();
}

QString FakeProxy::portText() const
{
    return QString::number(port());
}

const QList<QByteArray> &FakeProxy::requests() const
{
    return m_requests;
}

int FakeProxy::connectionCount() const
{
    return m_connectionCount;
}

int FakeProxy::clientCloseCount() const
{
    return m_clientCloseCount;
}

quint16 FakeProxy::unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort(); // closed again when the probe goes
}
