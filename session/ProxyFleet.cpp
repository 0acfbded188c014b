// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxyFleet.h"

#include "ProxyPoller.h"

// Keeps a poller and a status for each proxy in m_proxies and turns the pollers' signals into
// status updates and one merged set of connections. setProxies() matches new entries with old ones
// by key; makePoller() sets up a poller for a newcomer from the fleet's current settings. A poller
// reports under its own pointer, which indexOf() turns into its proxy's present index. A new list
// or a connections poll then goes on to the merged grid.
ProxyFleet::ProxyFleet(QObject *parent, AnalysisPool &pool, Clock clock)
    : QObject(parent), m_pool(pool), m_clock(OrSystemClock(std::move(clock))),
      m_connections(new MergedConnections(this, pool, m_clock))
{
    setObjectName(QStringLiteral("ProxyFleet"));
}

ProxyFleet::~ProxyFleet()
{
    // Cuts the pollers' signals off first, so that none reaches a fleet that is half destroyed.
    for (Proxy &proxy : m_proxies)
        proxy.poller->disconnect(this);
}

std::unique_ptr<ProxyPoller> ProxyFleet::makePoller(const ProxyEntry &entry)
{
    auto poller = std::make_unique<ProxyPoller>(nullptr, m_pool);
    poller->setObjectName(entry.key());
    poller->setProxy(entry.host, QString::number(entry.port));
    poller->setPeriod(m_period);
    poller->setTimeLimit(m_timeLimit);
    poller->setMaxAnswerSize(m_maxAnswerSize);
    poller->setFiguresEvery(std::chrono::milliseconds(0)); // the table shows them with each refresh
    poller->setPasswordSource(m_passwords);
    // The pointer, not an index, names the poller in its signals: setProxies() can move a proxy to
    // another place, but its poller object stays the same.
    const ProxyPoller *key = poller.get();
    connect(poller.get(), &ProxyPoller::connectionsPolled, this,
        [this, key](const ConnectionsPoll &poll) { onConnections(key, poll); });
    connect(poller.get(), &ProxyPoller::figuresPolled, this,
        [this, key](const FiguresPoll &poll) { onFigures(key, poll); });
    return poller;
}

void ProxyFleet::setProxies(const QList<ProxyEntry> &entries)
{
    std::vector<Proxy> kept;
    kept.reserve(size_t(entries.size()));
    for (const ProxyEntry &entry : entries) {
        const QString key = entry.key().toLower();
        // An entry moved into `kept` leaves a null poller behind, so it is not matched again and
        // the loop below passes over it. Going from A, B to B, C: B moves over with its status, C
        // gets a new poller, A is left to end.
        auto same = std::find_if(m_proxies.begin(), m_proxies.end(),
            [&](const Proxy &p) { return p.poller && p.entry.key().toLower() == key; });
        if (same != m_proxies.end()) {
            kept.push_back(std::move(*same));
            kept.back().entry = entry;
        } else {
            kept.push_back({entry, {}, makePoller(entry)});
            // start() only queues the first poll, so its signals come once m_proxies holds the new
            // poller and indexOf() can find it.
            kept.back().poller->start();
        }
    }
    for (Proxy &gone : m_proxies) {
        if (gone.poller)
            gone.poller->disconnect(this); // stops with its end below
    }
    m_proxies = std::move(kept);
    handOverConnections();
}

void ProxyFleet::setPeriod(std::chrono::milliseconds period)
{
    m_period = period;
    restartAll();
}

void ProxyFleet::setTimeLimit(std::chrono::milliseconds limit)
{
    m_timeLimit = limit;
    restartAll();
}

void ProxyFleet::setMaxAnswerSize(qint64 bytes)
{
    m_maxAnswerSize = bytes;
    for (Proxy &proxy : m_proxies)
        proxy.poller->setMaxAnswerSize(bytes);
}

void ProxyFleet::setPasswordSource(PasswordSource *source)
{
    m_passwords = source;
    for (Proxy &proxy : m_proxies)
        proxy.poller->setPasswordSource(source);
}

void ProxyFleet::restartAll()
{
    // All stop before the first one starts: start() does nothing on a running poller, and the
    // first polls, queued one after another, then go out together.
    for (Proxy &proxy : m_proxies) {
        proxy.poller->setPeriod(m_period);
        proxy.poller->setTimeLimit(m_timeLimit);
        proxy.poller->stop();
    }
    for (Proxy &proxy : m_proxies)
        proxy.poller->start();
}

int ProxyFleet::indexOf(const ProxyPoller *poller) const
{
    for (size_t i = 0; i < m_proxies.size(); ++i) {
        if (m_proxies[i].poller.get() == poller)
            return int(i);
    }
    return -1;
}

void ProxyFleet::onConnections(const ProxyPoller *poller, const ConnectionsPoll &poll)
{
    const int index = indexOf(poller);
    if (index < 0)
        return;
    Proxy &proxy = m_proxies[size_t(index)];
    proxy.status.takeConnections(
        poll, m_clock(), proxy.entry.host, QString::number(proxy.entry.port));
    emit statusChanged(index);
    emit connectionsPolled(index);
    handOverConnections();
}

void ProxyFleet::onFigures(const ProxyPoller *poller, const FiguresPoll &poll)
{
    const int index = indexOf(poller);
    if (index < 0)
        return;
    m_proxies[size_t(index)].status.takeFigures(poll, m_clock());
    emit statusChanged(index);
}

void ProxyFleet::handOverConnections()
{
    std::vector<ProxyConnections> proxies;
    proxies.reserve(m_proxies.size());
    // Every proxy is handed over, not just the one polled, so a changed name or order gets through
    // as well.
    for (const Proxy &proxy : m_proxies)
        proxies.push_back({proxy.entry.shownName().toUtf8(), proxy.status.current, {}, false});
    m_connections->setProxies(std::move(proxies));
}
