// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientAddress.h"

#include "util/AsciiChars.h"
#include "util/Errors.h"

#include <QByteArrayView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <optional>

namespace {

std::optional<quint16> ParseHexGroup(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    quint16 value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = quint16(value * 16 + digit);
    }
    return value;
}

// A dotted IPv4 address as the last two groups of an IPv6 one ("::ffff:10.0.0.7").
bool ParseDottedTail(QByteArrayView text, quint16 *groups)
{
    quint32 value = 0;
    int octets = 0;
    qsizetype i = 0;
    while (octets < 4) {
        qsizetype end = i;
        quint32 octet = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - i < 3)
            octet = octet * 10 + quint32(text[end++] - '0');
        if (end == i || octet > 255)
            return false;
        value = value << 8 | octet;
        ++octets;
        if (octets < 4) {
            if (end >= text.size() || text[end] != '.')
                return false;
            ++end;
        } else if (end != text.size()) {
            return false;
        }
        i = end;
    }
    groups[0] = quint16(value >> 16);
    groups[1] = quint16(value & 0xFFFF);
    return true;
}

// Up to eight groups of up to four hexadecimal digits at ':', one "::" for a run of zero groups,
// optionally a dotted IPv4 address as the last 32 bits.
std::optional<std::array<quint16, 8>> ParseIPv6(QByteArrayView text)
{
    quint16 groups[8] = {};
    int count = 0;
    int gap = -1; // where "::" stands among the groups
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (text.startsWith("::")) {
        gap = 0;
        i = 2;
    }
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != ':')
            ++end;
        const QByteArrayView part = text.sliced(i, end - i);
        if (part.contains('.')) {
            if (end != n || count > 6 || !ParseDottedTail(part, groups + count))
                return std::nullopt;
            count += 2;
            break;
        }
        const std::optional<quint16> group = ParseHexGroup(part);
        if (!group || count == 8)
            return std::nullopt;
        groups[count++] = *group;
        if (end == n)
            break;
        i = end + 1; // past the ':'
        if (i < n && text[i] == ':') {
            if (gap >= 0)
                return std::nullopt;
            gap = count;
            ++i;
        } else if (i == n) {
            return std::nullopt; // a single trailing colon
        }
    }
    if (gap < 0 ? count != 8 : count > 7)
        return std::nullopt;

    std::array<quint16, 8> address {};
    const int tail = gap < 0 ? 0 : count - gap;
    const int head = count - tail;
    for (int k = 0; k < head; ++k)
        address[k] = groups[k];
    for (int k = 0; k < tail; ++k)
        address[8 - tail + k] = groups[head + k];
    return address;
}

} // namespace

namespace {

// PeerSortNumber in one pass over the line for the usual one, where fields 2 to 5 hold digits
// that read; none where they do not, which the long way then tells.
std::optional<quint32> QuickPeerSortNumber(QByteArrayView line)
{
    int field = 1; // of the digits and points, a colon counting as a point
    quint64 sum = 0;
    quint64 value = 0;
    quint64 valueBefore = 0; // without its last digit
    int digits = 0;
    for (const char c : line) {
        if (c >= '0' && c <= '9') {
            if (field == 1)
                continue;
            valueBefore = value;
            value = value * 10 + quint64(c - '0');
            if (value > 2147483647u)
                return std::nullopt;
            ++digits;
        } else if (c == '.' || c == ':') {
            if (field >= 2) {
                if (digits == 0)
                    return std::nullopt;
                sum = sum * 256 + value;
            }
            if (++field > 5)
                return quint32(sum & 0xFFFFFFFFu);
            value = 0;
            digits = 0;
        }
    }
    // The last field that no point closes loses its own last character.
    if (field != 5 || digits < 2)
        return std::nullopt;
    sum = sum * 256 + valueBefore;
    return quint32(sum & 0xFFFFFFFFu);
}

} // namespace

quint32 PeerSortNumber(QByteArrayView line)
{
    if (const std::optional<quint32> quick = QuickPeerSortNumber(line))
        return *quick;
    // The line's digits and points in order, with a point for every colon.
    QVarLengthArray<char, 64> dotted;
    for (char c : line) {
        if ((c >= '0' && c <= '9') || c == '.')
            dotted.append(c);
        else if (c == ':')
            dotted.append('.');
    }
    // Fields 2 to 5 at the points, as ExtractField cuts them: a field that no point closes
    // loses its own last character.
    const char *p = dotted.constData();
    const char *end = p + dotted.size();
    const char *firstPoint = std::find(p, end, '.');
    p = firstPoint == end ? end : firstPoint + 1;
    quint64 sum = 0;
    for (int field = 2; field <= 5; ++field) {
        const char *close = std::find(p, end, '.');
        const char *fieldEnd = close != end ? close : (p < end ? end - 1 : end);
        const QByteArrayView octet(p, fieldEnd - p);
        if (octet.isEmpty())
            RaiseIntegerError(QByteArray());
        quint64 value = 0;
        for (char c : octet) {
            value = value * 10 + quint64(c - '0');
            if (value > 2147483647u)
                RaiseIntegerError(octet.toByteArray());
        }
        sum = sum * 256 + value;
        p = close == end ? end : close + 1;
    }
    return quint32(sum & 0xFFFFFFFFu);
}

QByteArray PeerSortKey(const QByteArray &line)
{
    char key[10];
    quint32 v = PeerSortNumber(line);
    for (int i = 9; i >= 0; --i) {
        key[i] = char('0' + v % 10);
        v /= 10;
    }
    return QByteArray(key, 10);
}

bool IsIPv6Peer(QByteArrayView peer)
{
    if (peer.startsWith('['))
        return true;
    int colons = 0;
    for (const char c : peer) {
        if (c == ':' && ++colons > 1)
            return true;
    }
    return false;
}

QByteArrayView ClientAddressIn(QByteArrayView peer)
{
    if (peer.startsWith('[')) {
        const qsizetype close = peer.indexOf(']');
        return close < 0 ? peer : peer.first(close + 1);
    }
    if (IsIPv6Peer(peer))
        return peer.first(peer.lastIndexOf(':'));
    // Field 1 at ':' as ExtractField cuts it: without a colon, the last character goes.
    const qsizetype colon = peer.indexOf(':');
    const qsizetype end = colon >= 0 ? colon : peer.size() - 1;
    return end > 0 ? peer.first(end) : QByteArrayView();
}

QByteArray ClientAddress(QByteArrayView peer)
{
    return ClientAddressIn(peer).toByteArray();
}

ClientKeyValue ClientKeyOf(QByteArrayView addressLine, QByteArrayView peer)
{
    ClientKeyValue key;
    if (!IsIPv6Peer(peer)) {
        key.high = PeerSortNumber(addressLine);
        return key;
    }

    QByteArray text = ClientAddress(peer);
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    const std::optional<std::array<quint16, 8>> parsed = ParseIPv6(text);
    if (!parsed) {
        key.family = ClientKeyValue::Family::Other;
        key.text = 'y' + text.toLower();
        return key;
    }
    key.family = ClientKeyValue::Family::IPv6;
    for (int k = 0; k < 8; ++k)
        (k < 4 ? key.high : key.low) = (k < 4 ? key.high : key.low) << 16 | (*parsed)[k];
    return key;
}

QByteArray ClientKey(const QByteArray &addressLine, QByteArrayView peer)
{
    const ClientKeyValue key = ClientKeyOf(addressLine, peer);
    switch (key.family) {
    case ClientKeyValue::Family::IPv4:
        return QByteArray::number(key.high).rightJustified(10, '0');
    case ClientKeyValue::Family::IPv6:
        return 'x' + QByteArray::number(key.high, 16).rightJustified(16, '0')
            + QByteArray::number(key.low, 16).rightJustified(16, '0');
    case ClientKeyValue::Family::Other:
        break;
    }
    return key.text;
}

std::optional<ClientIp> ClientIpOf(
    ClientKeyValue::Family family, quint64 high, quint64 low, QByteArrayView peer)
{
    ClientIp ip;
    switch (family) {
    case ClientKeyValue::Family::Other:
        return std::nullopt;
    case ClientKeyValue::Family::IPv6:
        ip.family = ClientIp::Family::IPv6;
        for (int k = 0; k < 8; ++k) {
            ip.ipv6[size_t(k)] = quint8(high >> (56 - 8 * k));
            ip.ipv6[size_t(k) + 8] = quint8(low >> (56 - 8 * k));
        }
        return ip;
    case ClientKeyValue::Family::IPv4:
        break;
    }
    // "a.b.c.d" up to the first colon, or the whole peer without one.
    const qsizetype colon = peer.indexOf(':');
    const QByteArrayView address = colon < 0 ? peer : peer.first(colon);
    quint32 value = 0;
    int octets = 0;
    for (qsizetype i = 0; i <= address.size(); ++octets) {
        qsizetype end = i;
        quint32 octet = 0;
        while (end < address.size() && end - i < 3 && address[end] >= '0' && address[end] <= '9')
            octet = octet * 10 + quint32(address[end++] - '0');
        if (end == i || octet > 255 || octets == 4)
            return std::nullopt;
        value = value << 8 | octet;
        if (end == address.size()) {
            i = end + 1;
        } else if (address[end] == '.') {
            i = end + 1;
            if (i == address.size())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (octets != 4 || value != high)
        return std::nullopt;
    ip.ipv4 = value;
    return ip;
}
