// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/ReverseResolver.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

// The names of client addresses, for "Show host names": looked up in the background, each at most
// once, and kept for the program's run.
//
// name() answers at once from what is known and never blocks: the name, or an empty text while
// the lookup waits or runs and for an address without a name. Its first call for an address
// queues the lookup; lookups start from the event loop, never inside name(), and at most limit()
// run at a time, the others waiting in the order they were asked. So 10,000 new clients asked for
// at once make 10,000 small queue entries and a handful of lookups, and a view that asks only for
// the rows it shows gets those looked up first.
//
// When a lookup brings a name, nameFound() is emitted. A lookup that fails, or whose name is only
// the address written out again, leaves the address without a name, for good, as does an address
// text that does not read as an address. A resolver that answers twice for one lookup is heard
// once.
//
// Lives on one thread, the one whose event loop runs the lookups' answers. Destroying it drops the
// answers still to come.
class HostNames : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultLimit = 8;

    explicit HostNames(QObject *parent = nullptr); // with the system's resolver
    explicit HostNames(std::unique_ptr<ReverseResolver> resolver, QObject *parent = nullptr);
    ~HostNames() override;

    QString name(const QHostAddress &address);
    // The same for a client address as the connections show it: "10.0.0.7", "2001:db8::7" or
    // "[2001:db8::7]" (one address, one lookup).
    QString name(const QString &addressText);
    // Whether the lookup for `address` has ended, with a name or without.
    bool isKnown(const QHostAddress &address) const;

    int limit() const { return m_limit; }
    void setLimit(int lookupsAtOnce); // at least 1
    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

signals:
    void nameFound(const QHostAddress &address, const QString &name);

private:
    enum class State { Waiting, Running, Done };
    struct Entry
    {
        State state = State::Waiting;
        QString name;
    };

    void scheduleStart();
    void startWaiting();
    void answered(const QHostAddress &address, const QString &name);

    std::unique_ptr<ReverseResolver> m_resolver;
    QHash<QHostAddress, Entry> m_entries;
    std::deque<QHostAddress> m_waiting;
    int m_limit = DefaultLimit;
    int m_running = 0;
    bool m_startScheduled = false;
};

// The address of a client address text, brackets around IPv6 taken off; a null address when the
// text is no address.
QHostAddress ClientHostAddress(const QString &text);
