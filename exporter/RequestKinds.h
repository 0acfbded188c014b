// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>

// What kind of request a log line or an active_requests block is, in the few classes the
// metrics count by.

// The host of a URL as Squid writes one: "http://user@Host:8080/path" gives "Host", a CONNECT's
// "host:443" gives "host", "[2001:db8::1]:443" gives "2001:db8::1"; none for a path alone
// ("/index.html") or Squid's error entries ("error:invalid-request"). A view into `url`, letter
// case as written; the user and password a URL may carry are never part of it.
QByteArrayView HostOfUrl(QByteArrayView url);

// `text` with its %XX escapes undone, as a URL's or Squid's escaped user names have them ("a%20b"
// gives "a b"); a "%" not followed by two hexadecimal digits stays as it is.
QByteArray Unescaped(QByteArrayView text);

// Whether active_requests' `uri` is a CONNECT's, "host:port": the request of a tunnel.
bool IsTunnelUri(QByteArrayView uri);

// The classes of Squid's result code (%Ss), the `cache` label.
enum class CacheResult { Hit, Miss, Denied, Tunnel, Other };
inline constexpr int CacheResultCount = 5;
// "TCP_MEM_HIT" and "TCP_REFRESH_UNMODIFIED" are hits, "TCP_MISS_ABORTED" and
// "TCP_REFRESH_MODIFIED" misses, "TCP_DENIED" and "TCP_DENIED_REPLY" denied, "TCP_TUNNEL" a
// tunnel, anything else ("NONE_NONE", "TCP_REDIRECT", "TAG_NONE") other. Collapsed forwarding's
// "_CF" and the suffixes "_ABORTED", "_TIMEDOUT", "_IGNORED" do not change the class.
CacheResult CacheResultOf(QByteArrayView resultCode);
const char *CacheResultName(CacheResult result); // "hit", "miss", "denied", "tunnel", "other"

// The HTTP status's class, the `code` label: 0 to 4 for 1xx to 5xx, 5 for none (0, or a number
// outside 100 to 599).
inline constexpr int StatusClassCount = 6;
int StatusClassOf(int httpStatus);
const char *StatusClassName(int statusClass); // "1xx" ... "5xx", "none"

// A request the proxy turned down: TCP_DENIED or TCP_DENIED_REPLY, or an answer 403 or 407.
bool IsDenied(CacheResult result, int httpStatus);
