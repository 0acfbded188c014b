// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretStore.h"

#include <QObject>
#include <qt6keychain/keychain.h>

namespace {

// The service name the entries are filed under in the desktop's store.
QString Service()
{
    return QStringLiteral("Kelmaro");
}

class DesktopSecretStore : public SecretStore
{
public:
    void read(const QString &key, QObject *context, ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(Service());
        prepare(job, key);
        QObject::connect(job, &QKeychain::Job::finished, context,
            [done = std::move(done)](QKeychain::Job *finished) {
                auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
                switch (read->error()) {
                case QKeychain::NoError:
                    done(Outcome::Done, read->textData());
                    return;
                case QKeychain::EntryNotFound:
                    done(Outcome::NotFound, QString());
                    return;
                default:
                    done(Outcome::Unavailable, QString());
                    return;
                }
            });
        job->start();
    }

    void write(const QString &key, const QString &secret, QObject *context, WriteDone done) override
    {
        auto *job = new QKeychain::WritePasswordJob(Service());
        prepare(job, key);
        job->setTextData(secret);
        finishWith(job, context, std::move(done));
    }

    void remove(const QString &key, QObject *context, WriteDone done) override
    {
        auto *job = new QKeychain::DeletePasswordJob(Service());
        prepare(job, key);
        finishWith(job, context, std::move(done));
    }

private:
    static void prepare(QKeychain::Job *job, const QString &key)
    {
        job->setAutoDelete(true);
        // Without a store the secret must not go to a settings file instead.
        job->setInsecureFallback(false);
        job->setKey(key);
    }

    static void finishWith(QKeychain::Job *job, QObject *context, WriteDone done)
    {
        QObject::connect(job, &QKeychain::Job::finished, context,
            [done = std::move(done)](QKeychain::Job *finished) {
                if (done)
                    done(finished->error() == QKeychain::NoError ? Outcome::Done
                                                                 : Outcome::Unavailable);
            });
        job->start();
    }
};

} // namespace

std::unique_ptr<SecretStore> MakeDesktopSecretStore()
{
    return std::make_unique<DesktopSecretStore>();
}
