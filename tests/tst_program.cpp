// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a whole, from outside: it starts, and asked to stop by the session or a
// terminal it closes its window as the user would, so the settings file is written.
#include <QFile>
#include <QProcess>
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

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
