// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// The client networks that get series of their own: a list of CIDRs ("10.0.0.0/8",
// "2001:db8::/32"; an address alone is a network of that one address). An empty list takes every
// client.
class ClientNetworks
{
public:
    ClientNetworks() = default;

    // CIDRs separated by commas and/or blanks. Throws Error naming the first one that does not
    // read.
    static ClientNetworks parse(const QString &text);

    bool takesEveryone() const { return m_networks.isEmpty(); }
    // Whether `client` (an address as Squid writes it, "10.0.0.7" or "2001:db8::7") lies in one of
    // the networks. An IPv4 address written as IPv6 ("::ffff:10.0.0.7") counts as the IPv4 one;
    // a text that is no address lies in none (unless everyone is taken).
    bool contains(QByteArrayView client) const;
    bool contains(QHostAddress address) const; // the same for an address
    const QList<QPair<QHostAddress, int>> &networks() const { return m_networks; }

    friend bool operator==(const ClientNetworks &, const ClientNetworks &) = default;

private:
    QList<QPair<QHostAddress, int>> m_networks;
};
