// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostNames.h"

#include <QMetaObject>
#include <algorithm>

HostNames::HostNames(QObject *parent) : HostNames(std::make_unique<SystemReverseResolver>(), parent)
{ }

HostNames::HostNames(std::unique_ptr<ReverseResolver> resolver, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver))
{ }

HostNames::~HostNames() = default;

QString HostNames::name(const QHostAddress &address)
{
    if (address.isNull())
        return QString();
    const auto it = m_entries.constFind(address);
    if (it != m_entries.cend())
        return it->name;
    m_entries.insert(address, Entry());
    m_waiting.push_back(address);
    scheduleStart();
    return QString();
}

QString HostNames::name(const QString &addressText)
{
    return name(ClientHostAddress(addressText));
}

bool HostNames::isKnown(const QHostAddress &address) const
{
    const auto it = m_entries.constFind(address);
    return it != m_entries.cend() && it->state == State::Done;
}

void HostNames::setLimit(int lookupsAtOnce)
{
    m_limit = std::max(lookupsAtOnce, 1);
    scheduleStart();
}

void HostNames::scheduleStart()
{
    // From the event loop: the caller of name() may be painting, and a resolver that answers at
    // once must not recurse through every waiting address.
    if (m_startScheduled || m_waiting.empty() || m_running >= m_limit)
        return;
    m_startScheduled = true;
    QMetaObject::invokeMethod(this, &HostNames::startWaiting, Qt::QueuedConnection);
}

void HostNames::startWaiting()
{
    m_startScheduled = false;
    while (m_running < m_limit && !m_waiting.empty()) {
        const QHostAddress address = m_waiting.front();
        m_waiting.pop_front();
        m_entries[address].state = State::Running;
        ++m_running;
        m_resolver->lookUp(
            address, this, [this, address](const QString &name) { answered(address, name); });
    }
}

void HostNames::answered(const QHostAddress &address, const QString &name)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end() || it->state != State::Running)
        return; // a second answer to the same lookup
    it->state = State::Done;
    --m_running;
    const QString found = name.trimmed();
    const bool isAddress = QHostAddress(found) == address
        || found.compare(address.toString(), Qt::CaseInsensitive) == 0;
    if (!found.isEmpty() && !isAddress) {
        it->name = found;
        emit nameFound(address, found);
    }
    scheduleStart();
}

QHostAddress ClientHostAddress(const QString &text)
{
    QString bare = text.trimmed();
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    QHostAddress address;
    if (!address.setAddress(bare))
        return QHostAddress();
    return address;
}
