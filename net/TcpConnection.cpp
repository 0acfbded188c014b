// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpConnection.h"

#include "SocketErrors.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket address of `address` and `port`; false for an address of neither family.
bool SocketAddressOf(
    const QHostAddress &address, quint16 port, sockaddr_storage *storage, socklen_t *size)
{
    std::memset(storage, 0, sizeof *storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        *size = sizeof *in;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId(); // a number, or an interface's name
        if (!scope.isEmpty()) {
            bool number = false;
            const uint index = scope.toUInt(&number);
            in6->sin6_scope_id = number ? index : ::if_nametoindex(scope.toLatin1().constData());
        }
        *size = sizeof *in6;
        return true;
    }
    return false;
}

} // namespace

TcpConnection::TcpConnection(QObject *parent) : QObject(parent) { }

TcpConnection::~TcpConnection()
{
    close();
}

void TcpConnection::connectToHost(const QString &host, quint16 port)
{
    if (m_state != State::Idle)
        return;
    m_port = port;
    m_state = State::LookingUp;
    QHostAddress address;
    if (address.setAddress(host)) {
        // An address needs no lookup; the attempt still starts from the event loop.
        m_addresses = {address};
        QMetaObject::invokeMethod(this, &TcpConnection::tryNextAddress, Qt::QueuedConnection);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(host, this, &TcpConnection::onLookedUp);
}

void TcpConnection::close()
{
    if (m_state == State::LookingUp && m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_addresses.clear();
    m_pending.clear();
    closeSocket();
    m_state = State::Ended;
}

bool TcpConnection::write(const QByteArray &bytes)
{
    if (m_state == State::Ended)
        return false;
    m_pending += bytes;
    if (m_state == State::Connected)
        flush();
    return m_state != State::Ended;
}

qint64 TcpConnection::read(char *into, qint64 max)
{
    if (m_state == State::Ended)
        return -1;
    if (m_state != State::Connected || max <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::recv(m_fd, into, size_t(max), 0);
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        m_error = got == 0 ? 0 : errno;
        m_state = State::Ended;
        closeSocket();
        return -1;
    }
}

qint64 TcpConnection::bytesAvailable() const
{
    int count = 0;
    if (m_state != State::Connected || ::ioctl(m_fd, FIONREAD, &count) != 0)
        return 0;
    return count;
}

void TcpConnection::onLookedUp(const QHostInfo &info)
{
    if (m_state != State::LookingUp || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    m_addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || m_addresses.isEmpty()) {
        fail(SocketErrors::HostNotFound);
        return;
    }
    tryNextAddress();
}

void TcpConnection::tryNextAddress()
{
    if (m_state != State::LookingUp && m_state != State::Connecting)
        return;
    m_state = State::Connecting;
    while (!m_addresses.isEmpty()) {
        const QHostAddress address = m_addresses.takeFirst();
        sockaddr_storage storage;
        socklen_t size = 0;
        if (!SocketAddressOf(address, m_port, &storage, &size)) {
            m_lastError = EAFNOSUPPORT;
            continue;
        }
        m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (m_fd < 0) {
            m_lastError = errno;
            continue;
        }
        // A non-blocking connect() that a signal interrupts goes on by itself.
        const int result = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&storage), size);
        if (result == 0 || errno == EINPROGRESS || errno == EINTR) {
            // The outcome comes when the socket turns writable; a connect() that succeeded at
            // once says so the same way.
            m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpConnection::onWritable);
            return;
        }
        m_lastError = errno;
        closeSocket();
    }
    fail(m_lastError);
}

void TcpConnection::onWritable()
{
    if (m_state == State::Connected) {
        flush();
        if (m_state == State::Ended)
            emit failed(m_error);
        return;
    }
    if (m_state != State::Connecting)
        return;
    int outcome = 0;
    socklen_t size = sizeof outcome;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &outcome, &size) != 0)
        outcome = errno;
    if (outcome != 0) {
        m_lastError = outcome;
        closeSocket();
        tryNextAddress();
        return;
    }
    m_state = State::Connected;
    m_addresses.clear();
    sockaddr_storage local {};
    socklen_t localSize = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0)
        m_localAddress.setAddress(reinterpret_cast<const sockaddr *>(&local));
    m_writeNotifier->setEnabled(false);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpConnection::onReadable);
    flush();
    if (m_state == State::Ended) {
        emit failed(m_error);
        return;
    }
    emit connected();
}

void TcpConnection::onReadable()
{
    if (m_state == State::Connected)
        emit readyRead();
}

void TcpConnection::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t sent =
            ::send(m_fd, m_pending.constData(), size_t(m_pending.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            m_pending.remove(0, sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true); // the rest when the system takes more
            return;
        }
        m_error = errno;
        m_state = State::Ended;
        m_pending.clear();
        closeSocket();
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void TcpConnection::fail(int error)
{
    m_error = error;
    m_state = State::Ended;
    closeSocket();
    emit failed(error);
}

void TcpConnection::closeSocket()
{
    // A notifier may be the one whose signal is running: it goes once that has returned.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
