// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MergedConnections.h"
#include "ProxyList.h"
#include "ProxyPoller.h"
#include "ProxyStatus.h"

#include <QList>
#include <QObject>
#include <chrono>
#include <memory>
#include <vector>

class PasswordSource;

// The proxies the Proxies window watches, each polled on its own (ProxyPoller, a child named
// after the proxy's key): its connections every period, its info and counters with them. Every
// poller starts its polls at the same moment, so that the requests go out together; a proxy that
// stalls, refuses or answers slowly holds up only its own poller. Each poll's end updates that
// proxy's status (statusChanged) and hands every proxy's last report to the merged grid
// (connections()). Runs on the caller's thread and never touches a widget.
class ProxyFleet : public QObject
{
    Q_OBJECT

public:
    using Clock = WallClock;
    static constexpr std::chrono::milliseconds DefaultPeriod {5000};

    explicit ProxyFleet(
        QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared(), Clock clock = {});
    ~ProxyFleet() override;

    // The proxies to watch, in their order. One that stays (by its key) keeps its poller and
    // status, under its new name; one that goes ends its polls; one that comes starts polling.
    void setProxies(const QList<ProxyEntry> &entries);
    int size() const { return int(m_proxies.size()); }
    const ProxyEntry &entry(int index) const { return m_proxies[size_t(index)].entry; }
    const ProxyStatus &status(int index) const { return m_proxies[size_t(index)].status; }

    // One period for every proxy; the polls start again, together.
    void setPeriod(std::chrono::milliseconds period);
    std::chrono::milliseconds period() const { return m_period; }
    // How long one fetch of a poll may take (ProxyPoller::setTimeLimit); the polls start again.
    void setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }
    // The most bytes one answer of a proxy may hold (ProxyPoller::setMaxAnswerSize), from each
    // proxy's next poll on.
    void setMaxAnswerSize(qint64 bytes);
    // Asked whenever a proxy wants a password or its login. Not owned.
    void setPasswordSource(PasswordSource *source);

    MergedConnections &connections() { return *m_connections; }

signals:
    void statusChanged(int index);
    // A poll of proxy `index`'s connections has ended (statusChanged follows the figures too).
    void connectionsPolled(int index);

private:
    struct Proxy
    {
        ProxyEntry entry;
        ProxyStatus status;
        std::unique_ptr<ProxyPoller> poller;
    };

    std::unique_ptr<ProxyPoller> makePoller(const ProxyEntry &entry);
    void restartAll();
    int indexOf(const ProxyPoller *poller) const;
    void onConnections(const ProxyPoller *poller, const ConnectionsPoll &poll);
    void onFigures(const ProxyPoller *poller, const FiguresPoll &poll);
    void handOverConnections();

    AnalysisPool &m_pool;
    Clock m_clock;
    MergedConnections *m_connections; // a child
    PasswordSource *m_passwords = nullptr;
    std::chrono::milliseconds m_period = DefaultPeriod;
    std::chrono::milliseconds m_timeLimit = ProxyPoller::DefaultTimeLimit;
    qint64 m_maxAnswerSize = ProxyPoller::DefaultMaxAnswerSize;
    std::vector<Proxy> m_proxies;
};
