// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientNetworks.h"

#include "util/Errors.h"

#include <QRegularExpression>

ClientNetworks ClientNetworks::parse(const QString &text)
{
    ClientNetworks networks;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &item : text.split(separators, Qt::SkipEmptyParts)) {
        QPair<QHostAddress, int> network = QHostAddress::parseSubnet(item);
        // An item without a slash that parseSubnet() turned down is tried as a plain address:
        // 2001:db8::7 becomes a network of prefix length 128.
        if (network.second < 0 && !item.contains('/')) {
            const QHostAddress address(item);
            if (!address.isNull())
                network = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        if (network.second < 0)
            throw Error(
                QStringLiteral("\"%1\" is not a network (CIDR such as 10.0.0.0/8)").arg(item));
        networks.m_networks << network;
    }
    return networks;
}

bool ClientNetworks::contains(QByteArrayView client) const
{
    if (m_networks.isEmpty())
        return true;
    return contains(QHostAddress(QString::fromLatin1(client)));
}

bool ClientNetworks::contains(QHostAddress address) const
{
    // Comes before the null check, so an empty list takes even a text that is no address.
    if (m_networks.isEmpty())
        return true;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        address = QHostAddress(ipv4);
    // Text that did not read as an address arrives here as a null one.
    if (address.isNull())
        return false;
    for (const auto &network : m_networks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}
