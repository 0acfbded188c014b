// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

// Squid writes a client as "10.0.0.7:3311", as "[2001:db8::7]:51234" (3.2 and later) or as
// "2001:db8::7:51234" (3.0 and 3.1: the port after the last colon).

// The IPv4 address on a peer line as ten digits, so that text order is address order: the line's
// digits and points with a point for every colon, fields 2 to 5 at the points as ExtractField cuts
// them, each an octet times its power of 256. Throws the integer conversion error when an octet is
// empty or too large.
QByteArray PeerSortKey(const QByteArray &line);
// The same key as a number (the ten digits are its decimal text), with the same errors.
quint32 PeerSortNumber(QByteArrayView line);

// True for the two IPv6 forms: a peer that starts with "[" or holds more than one colon.
bool IsIPv6Peer(QByteArrayView peer);

// The client's address as the peer text writes it, without the port: "10.0.0.7",
// "[2001:db8::7]", "2001:db8::7". An IPv4 peer is field 1 at ':' (ExtractField), so one that
// has no colon loses its last character.
QByteArray ClientAddress(QByteArrayView peer);
// The same as a view into `peer`.
QByteArrayView ClientAddressIn(QByteArrayView peer);

// The text by which records sort and group by client.
// IPv4: PeerSortKey of the whole address line, ten digits; it throws the integer conversion error
// for a line without a usable address.
// IPv6: "x" followed by the 128-bit address as 32 lower-case hexadecimal digits. A letter sorts
// after every digit, so every IPv6 client comes after every IPv4 one, the IPv6 clients in address
// order, and two spellings of one address ("2001:db8::7", "2001:DB8:0::7") make one group. An
// address that looks like IPv6 but does not read as one (a zone suffix, stray text) gets "y"
// followed by the address text in lower case: it still groups by its text and never fails.
QByteArray ClientKey(const QByteArray &addressLine, QByteArrayView peer);

// The same key as numbers, for sorting and grouping without texts: the order of two keys is the
// order of their texts, and two keys are one client exactly when their texts are equal.
struct ClientKeyValue
{
    enum class Family : quint8 { IPv4, IPv6, Other }; // in the order their texts sort

    Family family = Family::IPv4;
    quint64 high = 0; // IPv4: the ten-digit number; IPv6: the address's first 64 bits
    quint64 low = 0; // IPv6: its last 64 bits
    QByteArray text; // Other: the key's text

    friend bool operator==(const ClientKeyValue &, const ClientKeyValue &) = default;
};

// Throws as ClientKey does.
ClientKeyValue ClientKeyOf(QByteArrayView addressLine, QByteArrayView peer);

// A client's IP address as numbers, to look its host name up by.
struct ClientIp
{
    enum class Family : quint8 { IPv4, IPv6 };

    Family family = Family::IPv4;
    quint32 ipv4 = 0; // IPv4: the address as one number, 10.0.0.7 as 0x0A000007
    std::array<quint8, 16> ipv6 {}; // IPv6: its 16 bytes, the most significant first

    friend bool operator==(const ClientIp &, const ClientIp &) = default;
};

// The address of a client from its key's numbers (ClientKeyValue) and its peer text. An IPv6 key
// is the address. An IPv4 key is the address only where the peer writes it plainly, as four
// decimal numbers up to 255 before the port; otherwise (and for a text key) there is none, so that
// an address that does not read is never taken for another.
std::optional<ClientIp> ClientIpOf(
    ClientKeyValue::Family family, quint64 high, quint64 low, QByteArrayView peer);
