// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <cerrno>

// Completion codes of a request (HttpCli::requestDone). 0 is success; every other code is the
// number the system gives the fault in errno (TcpConnection reads it where the system gives it),
// so that "Socket Error = 111" in the status bar can be looked up in errno(3). The numbers in the
// comments are Linux's.
namespace SocketErrors {

inline constexpr quint16 None = 0;
inline constexpr quint16 IoError = EIO; // 5: a network fault with no better clue
inline constexpr quint16 AccessDenied = EACCES; // 13
inline constexpr quint16 BadPort = EINVAL; // 22: the port text names no port
inline constexpr quint16 TooManyFiles = EMFILE; // 24: out of sockets or buffers
inline constexpr quint16 TooLarge = EFBIG; // 27: an answer larger than the most it may hold
inline constexpr quint16 HeaderCut = EPROTO; // 71: closed before the header's empty line
// 90: a header line over HttpCli::HeaderLineLimit, or a header over HttpCli::HeaderLimit
inline constexpr quint16 LineTooLong = EMSGSIZE;
inline constexpr quint16 AddressInUse = EADDRINUSE; // 98
inline constexpr quint16 AddressUnavailable = EADDRNOTAVAIL; // 99
inline constexpr quint16 NetworkUnreachable = ENETUNREACH; // 101
inline constexpr quint16 ConnectionReset = ECONNRESET; // 104
inline constexpr quint16 TimedOut = ETIMEDOUT; // 110: also our own idle time-out
inline constexpr quint16 ConnectionRefused = ECONNREFUSED; // 111
inline constexpr quint16 HostUnreachable = EHOSTUNREACH; // 113

// A host name that does not resolve. There is no errno for it: the resolver reports it apart
// (getaddrinfo's EAI_NONAME, a negative number). We take 11001, the number Windows sockets give
// for "host not found" (WSAHOST_NOT_FOUND), which people who run proxies know from there and
// which lies far above every errno value, so it cannot be mistaken for one.
inline constexpr quint16 HostNotFound = 11001;

} // namespace SocketErrors
