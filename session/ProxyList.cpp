// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxyList.h"

#include "net/ManagerClient.h"
#include "util/UserSettings.h"

#include <QSettings>

namespace {

// Keeps the watched proxies as a list without duplicates and moves it to and from the user's
// settings. Folded() gives the lower-case key by which two entries are compared; indexOf()
// searches with it, and add() and replace() ask indexOf() before they change anything. load() and
// import() put their entries in through add(), so of a repeated proxy the first entry stays.
QString Folded(const ProxyEntry &entry)
{
    return entry.key().toLower();
}

} // namespace

QString ProxyEntry::key() const
{
    return ManagerClient::ProxyKey(host, QString::number(port));
}

QString ProxyEntry::shownName() const
{
    return name.isEmpty() ? key() : name;
}

ProxyList ProxyList::load()
{
    ProxyList list;
    QSettings store = UserSettings();
    const int count = store.beginReadArray(QStringLiteral("proxies"));
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        ProxyEntry entry;
        entry.name = store.value(QStringLiteral("name")).toString();
        entry.host = store.value(QStringLiteral("host")).toString().trimmed();
        bool ok = false;
        const uint port = store.value(QStringLiteral("port")).toString().toUInt(&ok);
        // The range is checked before the cast to quint16, which would turn 65537 into port 1.
        if (entry.host.isEmpty() || !ok || port < 1 || port > 65535)
            continue;
        entry.port = quint16(port);
        list.add(entry);
    }
    store.endArray();
    return list;
}

void ProxyList::save() const
{
    QSettings store = UserSettings();
    // The old array goes first: after a save of 5 entries and then one of 3, the fourth and fifth
    // would otherwise stay in the settings.
    store.remove(QStringLiteral("proxies"));
    store.beginWriteArray(QStringLiteral("proxies"), size());
    for (int i = 0; i < size(); ++i) {
        store.setArrayIndex(i);
        store.setValue(QStringLiteral("name"), m_entries[i].name);
        store.setValue(QStringLiteral("host"), m_entries[i].host);
        store.setValue(QStringLiteral("port"), QString::number(m_entries[i].port));
    }
    store.endArray();
    store.sync();
}

int ProxyList::indexOf(const QString &host, quint16 port) const
{
    const QString key = Folded({QString(), host, port});
    for (int i = 0; i < size(); ++i) {
        if (Folded(m_entries[i]) == key)
            return i;
    }
    return -1;
}

int ProxyList::add(const ProxyEntry &entry)
{
    if (indexOf(entry.host, entry.port) >= 0)
        return -1;
    m_entries.append(entry);
    return size() - 1;
}

bool ProxyList::replace(int index, const ProxyEntry &entry)
{
    const int same = indexOf(entry.host, entry.port);
    // The entry being replaced may have this key itself, as when only its name changes.
    if (same >= 0 && same != index)
        return false;
    m_entries[index] = entry;
    return true;
}

void ProxyList::remove(int index)
{
    m_entries.removeAt(index);
}

int ProxyList::import(const CachemgrFile &file)
{
    int added = 0;
    // add() gives -1 for a proxy already listed and an index from 0 up otherwise, so the
    // comparison adds 0 or 1.
    for (const CachemgrEntry &line : file.entries)
        added += add({line.description, line.host, line.port}) >= 0;
    return added;
}
