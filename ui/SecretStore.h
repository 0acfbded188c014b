// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

// Where cache manager passwords are kept beyond the program's run: the desktop's secret store.
// Secrets are texts under a key. Every call answers later, on the caller's thread, through its
// callback, never from inside the call; an answer whose context object is gone is dropped.
class SecretStore
{
public:
    enum class Outcome {
        Done, // read: found; write and remove: done
        NotFound, // read only: the store runs and holds nothing under the key
        Unavailable, // no store runs, or it refused
    };
    using ReadDone = std::function<void(Outcome outcome, const QString &secret)>;
    using WriteDone = std::function<void(Outcome outcome)>;

    SecretStore() = default;
    Q_DISABLE_COPY_MOVE(SecretStore)
    virtual ~SecretStore() = default;

    virtual void read(const QString &key, QObject *context, ReadDone done) = 0;
    virtual void write(
        const QString &key, const QString &secret, QObject *context, WriteDone done) = 0;
    virtual void remove(const QString &key, QObject *context, WriteDone done) = 0;
};

// The desktop's store through QtKeychain (Secret Service on GNOME and KDE, or KWallet), under the
// program's own service name. Never falls back to a file: without a store every call answers
// Unavailable.
std::unique_ptr<SecretStore> MakeDesktopSecretStore();
