// SPDX-License-Identifier: GPL-3.0-or-later
#include "SocketErrors.h"

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace SocketErrors {

quint16 FromSocketError(QAbstractSocket::SocketError error, const QString &errorText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return HostNotFound;
    case QAbstractSocket::SocketAccessError:
        return AccessDenied;
    case QAbstractSocket::SocketResourceError:
        return TooManyFiles;
    case QAbstractSocket::SocketTimeoutError:
        return TimedOut;
    case QAbstractSocket::AddressInUseError:
        return AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return AddressUnavailable;
    case QAbstractSocket::NetworkError:
        if (errorText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return NetworkUnreachable;
        if (errorText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return HostUnreachable;
        if (errorText.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return TimedOut;
        if (errorText.contains(QLatin1String("Connection reset"), Qt::CaseInsensitive))
            return ConnectionReset;
        return IoError;
    default:
        return IoError;
    }
}

void ResetProbe::watch(qintptr descriptor)
{
    release();
#ifdef __linux__
    if (descriptor >= 0)
        m_descriptor = ::dup(int(descriptor));
#endif
}

void ResetProbe::release()
{
#ifdef __linux__
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
    m_descriptor = -1;
}

bool ResetProbe::peerReset() const
{
#ifdef __linux__
    tcp_info info {};
    socklen_t size = sizeof info;
    return m_descriptor >= 0 && ::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) == 0
        && info.tcpi_state == TCP_CLOSE;
#else
    return false;
#endif
}

} // namespace SocketErrors
