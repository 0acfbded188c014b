// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/SecretStore.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

// A secret store in memory that the test holds on to: it answers on the next turn of the event
// loop, as a desktop store does, and a test can switch it off (no store running) and look in.
class FakeSecretStore : public SecretStore
{
public:
    struct Contents
    {
        bool available = true;
        QMap<QString, QString> secrets;
        int reads = 0;
    };

    // The contents outlive the store, so a second window can be given a store with the same.
    explicit FakeSecretStore(std::shared_ptr<Contents> contents) : m_contents(std::move(contents))
    { }

    void read(const QString &key, QObject *context, ReadDone done) override
    {
        ++m_contents->reads;
        later(context, [contents = m_contents, key, done = std::move(done)] {
            if (!contents->available)
                done(Outcome::Unavailable, QString());
            else if (contents->secrets.contains(key))
                done(Outcome::Done, contents->secrets.value(key));
            else
                done(Outcome::NotFound, QString());
        });
    }
    void write(const QString &key, const QString &secret, QObject *context, WriteDone done) override
    {
        later(context, [contents = m_contents, key, secret, done = std::move(done)] {
            if (contents->available)
                contents->secrets.insert(key, secret);
            if (done)
                done(contents->available ? Outcome::Done : Outcome::Unavailable);
        });
    }
    void remove(const QString &key, QObject *context, WriteDone done) override
    {
        later(context, [contents = m_contents, key, done = std::move(done)] {
            if (contents->available)
                contents->secrets.remove(key);
            if (done)
                done(contents->available ? Outcome::Done : Outcome::Unavailable);
        });
    }

private:
    template<class F> static void later(QObject *context, F f)
    {
        QTimer::singleShot(0, context, std::move(f));
    }

    std::shared_ptr<Contents> m_contents;
};
