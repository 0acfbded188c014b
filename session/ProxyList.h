// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CachemgrConf.h"

#include <QList>
#include <QString>

// One proxy of the Proxies window: the name it is shown by, and where it is.
struct ProxyEntry
{
    QString name;
    QString host; // a name or address, an IPv6 address without brackets
    quint16 port = SquidDefaultPort;

    // "host:port" as ManagerClient keys a proxy (its request form, credentials, keyring entry).
    QString key() const;
    // The name to show: the one given, or else host:port.
    QString shownName() const;
};

// The proxies the Proxies window watches, in their order, kept between runs with QSettings in the
// user's configuration folder (on Linux ~/.config/Kelmaro/Kelmaro.conf), never in the proxy
// settings file; no password is ever kept here. A proxy is listed once: two entries with the same
// key (host letter case ignored) are the same proxy. An entry the file holds that does not read
// (no host, no port from 1 to 65535: edited by hand) is left out.
class ProxyList
{
public:
    static ProxyList load();
    void save() const;

    const QList<ProxyEntry> &entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    // The index of the entry with the key of `host` and `port`, or -1.
    int indexOf(const QString &host, quint16 port) const;

    // Appends `entry` and returns its index; -1, and nothing added, when it is listed already.
    int add(const ProxyEntry &entry);
    // Replaces entry `index`; false, and nothing changed, when another entry has the new key.
    bool replace(int index, const ProxyEntry &entry);
    void remove(int index);

    // Adds the proxies of a cachemgr.conf, its descriptions as their names, skipping those
    // listed already (also those listed twice in the file); returns how many were added.
    int import(const CachemgrFile &file);

private:
    QList<ProxyEntry> m_entries;
};
