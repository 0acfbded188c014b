// SPDX-License-Identifier: GPL-3.0-or-later
// How large an answer may be and how long a fetch may take in each window, as the user's
// settings say: what is set and usable is taken, anything else leaves the default, and no time
// is longer than a timer can wait.
#include "ui/FetchLimits.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

QSettings Settings()
{
    return {QSettings::NativeFormat, QSettings::UserScope, "Kelmaro", "Kelmaro"};
}

} // namespace

class TestFetchLimits : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void fromTheUsersSettings_data();
    void fromTheUsersSettings();
};

void TestFetchLimits::cleanup()
{
    Settings().clear();
}

void TestFetchLimits::fromTheUsersSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // 0: what the window takes when nothing is set.
    QTest::addColumn<qint64>("mainBytes");
    QTest::addColumn<qint64>("mainSeconds");
    QTest::addColumn<qint64>("proxiesBytes");
    QTest::addColumn<qint64>("proxiesSeconds");

    constexpr qint64 Day = 24 * 3600;
    QTest::newRow("main window's answers") << "window/maxAnswerBytes" << QVariant(qint64(4) << 30)
                                           << (qint64(4) << 30) << 0LL << 0LL << 0LL;
    QTest::newRow("main window's fetch")
        << "window/fetchTimeLimitSeconds" << QVariant(3600) << 0LL << 3600LL << 0LL << 0LL;
    QTest::newRow("Proxies window's answers") << "proxiesWindow/maxAnswerBytes" << QVariant(8 << 20)
                                              << 0LL << 0LL << qint64(8 << 20) << 0LL;
    QTest::newRow("Proxies window's fetch")
        << "proxiesWindow/fetchTimeLimitSeconds" << QVariant(60) << 0LL << 0LL << 0LL << 60LL;
    QTest::newRow("as text") << "proxiesWindow/fetchTimeLimitSeconds" << QVariant("45") << 0LL
                             << 0LL << 0LL << 45LL;
    QTest::newRow("zero") << "proxiesWindow/fetchTimeLimitSeconds" << QVariant(0) << 0LL << 0LL
                          << 0LL << 0LL;
    QTest::newRow("less than zero")
        << "proxiesWindow/maxAnswerBytes" << QVariant(-1) << 0LL << 0LL << 0LL << 0LL;
    QTest::newRow("no number") << "window/fetchTimeLimitSeconds" << QVariant("soon") << 0LL << 0LL
                               << 0LL << 0LL;
    QTest::newRow("a day at most, main window")
        << "window/fetchTimeLimitSeconds" << QVariant(qint64(1) << 40) << 0LL << Day << 0LL << 0LL;
    QTest::newRow("a day at most, Proxies window")
        << "proxiesWindow/fetchTimeLimitSeconds" << QVariant(Day + 1) << 0LL << 0LL << 0LL << Day;
}

void TestFetchLimits::fromTheUsersSettings()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(qint64, mainBytes);
    QFETCH(qint64, mainSeconds);
    QFETCH(qint64, proxiesBytes);
    QFETCH(qint64, proxiesSeconds);

    const FetchLimits mainDefault = FetchLimits::mainWindow();
    const FetchLimits proxiesDefault = FetchLimits::proxiesWindow();
    QCOMPARE(mainDefault.timeLimit, std::chrono::minutes(30));
    QCOMPARE(proxiesDefault.timeLimit, std::chrono::seconds(10));
    QCOMPARE(proxiesDefault.maxAnswerBytes, qint64(256) << 20);
    {
        QSettings settings = Settings();
        settings.setValue(key, value);
    }

    const auto seconds = [](qint64 count, std::chrono::milliseconds otherwise) {
        return count ? std::chrono::milliseconds(std::chrono::seconds(count)) : otherwise;
    };
    const FetchLimits main = FetchLimits::mainWindow();
    QCOMPARE(main.maxAnswerBytes, mainBytes ? mainBytes : mainDefault.maxAnswerBytes);
    QCOMPARE(main.timeLimit, seconds(mainSeconds, mainDefault.timeLimit));
    const FetchLimits proxies = FetchLimits::proxiesWindow();
    QCOMPARE(proxies.maxAnswerBytes, proxiesBytes ? proxiesBytes : proxiesDefault.maxAnswerBytes);
    QCOMPARE(proxies.timeLimit, seconds(proxiesSeconds, proxiesDefault.timeLimit));
}

int main(int argc, char **argv)
{
    // The settings go to a configuration folder of the test's own, never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication app(argc, argv);
    TestFetchLimits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fetchlimits.moc"
