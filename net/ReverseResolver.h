// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>

class QObject;

// Finds the name of an address (reverse DNS), asynchronously. HostNames talks to one of these, so
// that tests can answer slowly, fail or misbehave without a name server.
class ReverseResolver
{
public:
    using Answer = std::function<void(const QString &name)>;

    ReverseResolver() = default;
    Q_DISABLE_COPY_MOVE(ReverseResolver)
    virtual ~ReverseResolver() = default;

    // Starts looking up `address` and returns at once. Later, on the calling thread, `answer` gets
    // the name found, or an empty text when there is none or the lookup failed. It is not called
    // once `context` is destroyed.
    virtual void lookUp(const QHostAddress &address, QObject *context, Answer answer) = 0;
};

// The system's resolver through QHostInfo, which looks up on Qt's own threads.
class SystemReverseResolver : public ReverseResolver
{
public:
    void lookUp(const QHostAddress &address, QObject *context, Answer answer) override;
};
