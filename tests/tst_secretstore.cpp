// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's secret store where none runs, as in a bare X session: every call answers
// Unavailable, and the password does not end up in a file instead.
#include "ui/SecretStore.h"

#include <QDirIterator>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

class TestSecretStore : public QObject
{
    Q_OBJECT

public:
    explicit TestSecretStore(QString home) : m_home(std::move(home)) { }

private slots:
    void noStoreRunning();

private:
    QString m_home; // HOME and the XDG folders of this run
};

void TestSecretStore::noStoreRunning()
{
    const std::unique_ptr<SecretStore> store = MakeDesktopSecretStore();
    QList<SecretStore::Outcome> outcomes;
    store->write(QStringLiteral("127.0.0.1:3128"), QStringLiteral(":secret-4711"), this,
        [&](SecretStore::Outcome outcome) { outcomes.append(outcome); });
    store->read(QStringLiteral("127.0.0.1:3128"), this,
        [&](SecretStore::Outcome outcome, const QString &secret) {
            outcomes.append(outcome);
            QVERIFY(secret.isEmpty());
        });
    store->remove(QStringLiteral("127.0.0.1:3128"), this,
        [&](SecretStore::Outcome outcome) { outcomes.append(outcome); });
    QVERIFY(outcomes.isEmpty()); // none from inside the calls
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 20000);
    for (SecretStore::Outcome outcome : outcomes)
        QCOMPARE(outcome, SecretStore::Outcome::Unavailable);

    QDirIterator files(m_home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("secret-4711"), qPrintable(file.fileName()));
    }
}

// No session bus to find a store on, and a home of the test's own, set before Qt reads either.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() + "/no-bus").toLocal8Bit());
    QCoreApplication app(argc, argv);
    TestSecretStore test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretstore.moc"
