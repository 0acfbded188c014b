// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a whole, from outside: it starts, and asked to stop by the session or a
// terminal it closes its window as the user would, so the settings file is written.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// Whether process `pid` has a handler of its own for `signal`: its SigCgt mask in /proc.
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void stopSignalWritesTheSettings_data();
    void stopSignalWritesTheSettings();
    void proxiesFromTheCommandLine();
};

void TestProgram::stopSignalWritesTheSettings_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestProgram::stopSignalWritesTheSettings()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment); // never the user's own configuration
    program.start(QStringLiteral(KELMARO_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Sent before the program has taken the signal, it would end it as the system does.
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), signal), 10000);
    ::kill(pid_t(program.processId()), signal);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QFile settings(dir.filePath(QStringLiteral("Kelmaro.ini")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), QByteArray("127.0.0.1^8080^^^^^^\r\n")); // 22 bytes
}

// "--proxies FILE" imports Squid's cachemgr.conf into the Proxies window's list, which is kept in
// the user's configuration and nowhere near the proxy settings file.
void TestProgram::proxiesFromTheCommandLine()
{
    QTemporaryDir dir;
    QFile conf(dir.filePath(QStringLiteral("cachemgr.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("# ours\n127.0.0.1:1 First\n127.0.0.1:2\nbad:line:here\n");
    conf.close();
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KELMARO_PROGRAM), {QStringLiteral("--proxies"), conf.fileName()});
    QVERIFY(program.waitForStarted());
    QFile list(dir.filePath(QStringLiteral("config/Kelmaro/Kelmaro.conf")));
    QTRY_VERIFY_WITH_TIMEOUT(list.exists(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Catches(program.processId(), SIGTERM), 10000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray saved = list.readAll();
    QVERIFY2(saved.contains("[proxies]\n1\\host=127.0.0.1\n1\\name=First\n1\\port=1\n")
            && saved.contains("2\\port=2\nsize=2\n"),
        saved.constData());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
