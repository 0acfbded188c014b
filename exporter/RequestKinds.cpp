// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestKinds.h"

#include "util/AsciiChars.h"

namespace {

// Squid's own "cache_object" scheme has an underscore.
bool IsSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
        || c == '-' || c == '.' || c == '_';
}

bool AllDigits(QByteArrayView text)
{
    // Without this an empty text would pass the loop, and "host:" would count as having a port.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Where a URL's scheme ends ("http" of "http://..."): the index of its "://", or -1.
qsizetype SchemeEnd(QByteArrayView url)
{
    // The scan stops after 32 characters, so a long text without a colon costs no more than a
    // short one.
    for (qsizetype i = 0; i < url.size() && i < 32; ++i) {
        // The first colon decides: "host:443" has no "//" behind it and gives -1, as does a text
        // that starts with the colon.
        if (url[i] == ':')
            return i > 0 && url.sliced(i).startsWith("://") ? i : -1;
        if (!IsSchemeChar(url[i]))
            return -1;
    }
    return -1;
}

// The host of an authority ("user:pass@host:port"): without the user and the port, and an IPv6
// address without its brackets. `portRequired`: the authority is a CONNECT's, with a port.
QByteArrayView HostOfAuthority(QByteArrayView authority, bool portRequired)
{
    // The last "@" is the one that counts, so a password holding one is cut off whole:
    // "u:p@ss@host" leaves "host".
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0)
        authority = authority.sliced(at + 1);
    QByteArrayView host = authority;
    QByteArrayView port;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return {};
        host = authority.sliced(1, close - 1);
        port = authority.sliced(close + 1);
        // Only a port may follow the bracket: "[::1]x" gives no host.
        if (!port.isEmpty() && !port.startsWith(':'))
            return {};
        port = port.isEmpty() ? port : port.sliced(1);
    } else if (const qsizetype colon = authority.indexOf(':'); colon >= 0) {
        // Split at the first colon: "a:b:443" leaves "b:443" as the port, which is not all digits
        // and so is refused where a port is required.
        host = authority.first(colon);
        port = authority.sliced(colon + 1);
    }
    if (portRequired && !AllDigits(port))
        return {};
    return host;
}

} // namespace

QByteArrayView HostOfUrl(QByteArrayView url)
{
    const qsizetype scheme = SchemeEnd(url);
    if (scheme < 0)
        return IsTunnelUri(url) ? HostOfAuthority(url, true) : QByteArrayView();
    QByteArrayView authority = url.sliced(scheme + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const char c = authority[i];
        if (c == '/' || c == '?' || c == '#') {
            authority.truncate(i);
            break;
        }
    }
    return HostOfAuthority(authority, false);
}

QByteArray Unescaped(QByteArrayView text)
{
    QByteArray plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a "%2" at its very end is copied as it stands.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            plain += char(high * 16 + low);
            // With the loop's own step this passes all three characters. What was decoded is not
            // looked at again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

bool IsTunnelUri(QByteArrayView uri)
{
    // "host:port" or "[v6]:port": no scheme, no path, a port of digits.
    if (uri.isEmpty() || uri.startsWith('/') || SchemeEnd(uri) >= 0 || uri.contains('/'))
        return false;
    // The last colon, since an IPv6 address has its own: "[::1]:443" is tested on "443". A colon
    // at index 0 means there is no host, and is refused.
    const qsizetype colon = uri.lastIndexOf(':');
    return colon > 0 && AllDigits(uri.sliced(colon + 1));
}

CacheResult CacheResultOf(QByteArrayView code)
{
    // "TCP_", "UDP_", "NONE_", "TAG_": where the request came from, not what became of it.
    for (const QByteArrayView source : {"TCP_", "UDP_", "NONE_", "TAG_", "ICP_"}) {
        if (code.startsWith(source)) {
            code = code.sliced(source.size());
            break;
        }
    }
    // Looked for only after the source is gone: "TCP_CF_HIT" is "CF_HIT" by now and becomes "HIT".
    if (code.startsWith("CF_"))
        code = code.sliced(3);
    // Suffixes may be stacked in any order, so passes go on until one cuts nothing:
    // "MISS_ABORTED_TIMEDOUT" loses "_TIMEDOUT" in the first and "_ABORTED" in the second. A code
    // that is nothing but a suffix is kept.
    for (bool cut = true; cut;) {
        cut = false;
        for (const QByteArrayView suffix : {"_ABORTED", "_TIMEDOUT", "_IGNORED"}) {
            if (code.endsWith(suffix) && code.size() > suffix.size()) {
                code.chop(suffix.size());
                cut = true;
            }
        }
    }
    if (code == "DENIED" || code == "DENIED_REPLY")
        return CacheResult::Denied;
    if (code == "TUNNEL")
        return CacheResult::Tunnel;
    // Served from the cache, whether or not the origin was asked first.
    if (code.endsWith("HIT") || code == "REFRESH_UNMODIFIED" || code == "REFRESH_FAIL_OLD")
        return CacheResult::Hit;
    // The names written out here do not end in "MISS", so the suffix test alone would let them
    // fall through to Other.
    if (code.endsWith("MISS") || code == "MISS_NOFETCH" || code == "REFRESH_MODIFIED"
        || code == "REFRESH_FAIL_ERR" || code == "REFRESH")
        return CacheResult::Miss;
    return CacheResult::Other;
}

const char *CacheResultName(CacheResult result)
{
    switch (result) {
    case CacheResult::Hit:
        return "hit";
    case CacheResult::Miss:
        return "miss";
    case CacheResult::Denied:
        return "denied";
    case CacheResult::Tunnel:
        return "tunnel";
    // Leaves the switch for the return below, which also answers for a value outside the enum.
    case CacheResult::Other:
        break;
    }
    return "other";
}

int StatusClassOf(int httpStatus)
{
    // 404 / 100 - 1 is 3, the index of "4xx" in StatusClassName's table; 0 and 600 both give 5.
    return httpStatus >= 100 && httpStatus <= 599 ? httpStatus / 100 - 1 : 5;
}

const char *StatusClassName(int statusClass)
{
    static constexpr std::array<const char *, StatusClassCount> Names {
        "1xx", "2xx", "3xx", "4xx", "5xx", "none"};
    return statusClass >= 0 && statusClass < StatusClassCount ? Names[size_t(statusClass)] : "none";
}

bool IsDenied(CacheResult result, int httpStatus)
{
    // The status is enough by itself: a Miss answered with 403 counts as denied too.
    return result == CacheResult::Denied || httpStatus == 403 || httpStatus == 407;
}
