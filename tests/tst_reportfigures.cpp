// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of the proxy as a whole, from the info and counters reports as Squid writes them.
#include "Captures.h"
#include "monitor/ReportFigures.h"

#include <QTest>

class TestReportFigures : public QObject
{
    Q_OBJECT

private slots:
    void info_data();
    void info();
    void counters();
};

void TestReportFigures::info_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<double>("uptime");
    QTest::addColumn<qint64>("clients");
    QTest::addColumn<qint64>("requests");
    QTest::addColumn<double>("hitRatio");

    QTest::newRow("squid 5.7") << CapturedBody("squid5/a_cache_object_info.http")
                               << QByteArray("5.7") << 7.530 << qint64(1) << qint64(0) << 0.0;
    QTest::newRow("squid 6.14") << CapturedBody("squid6/a_cache_object_info.http")
                                << QByteArray("6.14-VCS") << 1.392 << qint64(1) << qint64(0) << 0.0;
    QTest::newRow("squid 7.6") << CapturedBody("squid7/e_info.http") << QByteArray("7.6-VCS")
                               << 6.293 << qint64(1) << qint64(9) << 0.0;
    QTest::newRow("squid 7.6, workers")
        << CapturedBody("squid7/g_smp_info.http") << QByteArray("7.6-VCS") << 8.058 << qint64(1)
        << qint64(1) << 0.0;
    QTest::newRow("hits, with blanks and CR LF")
        << QByteArray("Squid Object Cache: Version 2.7.STABLE9\r\n"
                      "\tHits as % of all requests:\t5min: 12.5%, 60min: 3.0%\r\n"
                      "\tUP Time:\t86400.500 seconds\r\n")
        << QByteArray("2.7.STABLE9") << 86400.5 << qint64(-1) << qint64(-1) << 0.125;
    QTest::newRow("an error page: nothing known")
        << QByteArray("<html>Access Denied</html>") << QByteArray() << -1.0 << qint64(-1)
        << qint64(-1) << -1.0;
}

void TestReportFigures::info()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, version);
    QFETCH(double, uptime);
    QFETCH(qint64, clients);
    QFETCH(qint64, requests);
    QFETCH(double, hitRatio);

    QVERIFY(!body.isEmpty());
    const InfoFigures figures = ReadInfo(body);
    QCOMPARE(figures.version, version);
    QCOMPARE(figures.uptimeSeconds.value_or(-1), uptime);
    QCOMPARE(figures.clients.value_or(-1), clients);
    QCOMPARE(figures.httpRequests.value_or(-1), requests);
    QCOMPARE(figures.requestHitRatio.fiveMinutes.value_or(-1), hitRatio);
}

void TestReportFigures::counters()
{
    const CounterFigures figures = ReadCounters("sample_time = 1797396741.430549 (Wed, 16 Dec)\n"
                                                "client_http.requests = 1234\n"
                                                "client_http.kbytes_in = 56\r\n"
                                                "client_http.hits = x\n"
                                                "a line without a value\n");
    const CounterValues &values = figures.values;
    QCOMPARE(values.value("client_http.requests"), 1234.0);
    QCOMPARE(values.value("client_http.kbytes_in"), 56.0);
    QVERIFY(!values.contains("client_http.hits"));
    QVERIFY(!values.contains("sample_time")); // a time, not a count
    QCOMPARE(values.size(), 2);
    QCOMPARE(figures.unknown.count, 2);
    QCOMPARE(figures.unknown.first, QByteArray("client_http.hits = x"));
}

QTEST_GUILESS_MAIN(TestReportFigures)
#include "tst_reportfigures.moc"
