// SPDX-License-Identifier: GPL-3.0-or-later
// The private Squid that the tests against a real proxy run on: it comes up, answers the cache
// manager, logs, and leaves nothing behind.
#include "SquidInstance.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>

class TestSquidInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reports_data();
    void reports();
    void accessLogRecordsTheRequest();
    void secondInstanceRunsAndStopsAlone();

private:
    std::unique_ptr<SquidInstance> m_squid;
};

void TestSquidInstance::initTestCase()
{
    m_squid = std::make_unique<SquidInstance>();
    KELMARO_START_SQUID(*m_squid);
    QVERIFY(m_squid->port() != 0);
    QVERIFY(!m_squid->version().isEmpty());
}

void TestSquidInstance::cleanupTestCase()
{
    m_squid.reset();
}

void TestSquidInstance::reports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("inBody");

    QTest::newRow("menu") << "menu" << QByteArray("HTTP/1.1 200 OK")
                          << QByteArray(" active_requests ");
    QTest::newRow("info") << "info" << QByteArray("HTTP/1.1 200 OK")
                          << QByteArray("Squid Object Cache: Version ");
    QTest::newRow("active_requests shows its own request")
        << "active_requests" << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("uri cache_object://localhost/active_requests\n");
    // Squid 3.0 and later refuse the name with a slash after it.
    QTest::newRow("trailing slash")
        << "info/" << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("ERR_INVALID_URL");
}

void TestSquidInstance::reports()
{
    QFETCH(QString, report);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, inBody);

    const QByteArray answer = m_squid->managerGet(report);
    QCOMPARE(answer.left(answer.indexOf("\r\n")), statusLine);
    const qsizetype bodyStart = answer.indexOf("\r\n\r\n");
    QVERIFY(bodyStart > 0);
    QVERIFY2(answer.indexOf(inBody, bodyStart) > 0, answer.constData());
    if (report == QLatin1String("info"))
        QVERIFY(answer.contains("Squid Object Cache: Version " + m_squid->version().toLatin1()));
}

void TestSquidInstance::accessLogRecordsTheRequest()
{
    QVERIFY(m_squid->managerGet(QStringLiteral("info")).startsWith("HTTP/1.1 200 "));
    // Squid writes the line when the transaction ends, a moment after it closed the connection.
    const auto loggedLine = [this] {
        QFile log(m_squid->accessLogPath());
        if (!log.open(QIODevice::ReadOnly))
            return QByteArray();
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.contains(" GET cache_object://localhost/info "))
                return line;
        return QByteArray();
    };
    QTRY_VERIFY(!loggedLine().isEmpty());
    QVERIFY2(loggedLine().contains(" 127.0.0.1 TCP_MISS/200 "), loggedLine().constData());
}

void TestSquidInstance::secondInstanceRunsAndStopsAlone()
{
    auto second = std::make_unique<SquidInstance>();
    KELMARO_START_SQUID(*second);
    QVERIFY(second->port() != m_squid->port());
    QVERIFY(second->directory() != m_squid->directory());
    QVERIFY(second->managerGet(QStringLiteral("menu")).startsWith("HTTP/1.1 200 "));

    const qint64 pid = second->processId();
    const quint16 port = second->port();
    const QString directory = second->directory();
    QVERIFY(pid > 0);
    QVERIFY(QDir(directory).exists());
    second.reset();

    // Gone and reaped, not a zombie.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QCOMPARE(errno, ESRCH);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(3000));
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!QDir(directory).exists());

    // The first one did not notice.
    QVERIFY(m_squid->managerGet(QStringLiteral("info")).startsWith("HTTP/1.1 200 "));
}

QTEST_GUILESS_MAIN(TestSquidInstance)
#include "tst_squidinstance.moc"
