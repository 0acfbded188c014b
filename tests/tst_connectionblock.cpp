// SPDX-License-Identifier: GPL-3.0-or-later
// The detail panel's lookup: which lines of the last report a double-clicked connection shows,
// its URI, and the list index error of a lookup that runs outside the report.
#include "ReportFixture.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionBlock.h"
#include "util/Errors.h"

#include <QLocale>
#include <QTest>

namespace {

// Squid 2.x blocks of 16 lines: the window of 17 lines around the address line of the last one
// reaches one line past the report's end.
TextList ShortClassicReport()
{
    TextList lines;
    for (const QByteArray &peer : {QByteArray("10.0.0.7:3311"), QByteArray("10.0.0.8:80")}) {
        lines += {"Connection: 0x1", "\tFD 12, read 1, wrote 1", "\tFD desc: x",
            "\tin: buf 0x0, offset 0, size 4096", "\tpeer: " + peer, "\tme: 10.0.0.1:3128",
            "\tnrequests: 1", "\tdefer: n 0, until 0", "uri http://origin.example/" + peer,
            "logType TCP_MISS", "out.offset 0, out.size 0", "req_sz 100", "entry (nil)/N/A",
            "old_entry (nil)/N/A", "start 1700000000.000000 (1.000000 seconds ago)", ""};
    }
    return lines;
}

const QStringList Fixtures = {
    "active_requests-2.7-classic.txt",
    "active_requests-3.1-bare-ipv6.txt",
    "active_requests-5-no-delay-pool.txt",
    "active_requests-5-nil-connection.txt",
    "active_requests-5-shared-id.txt",
    "active_requests-5-smp-kids.txt",
    "active_requests-5-bracketed-ipv6.txt",
    "squid-5.7-active_requests-1.txt",
    "squid-5.7-active_requests-2.txt",
};

} // namespace

class TestConnectionBlock : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    void blocks_data();
    void blocks();
    void failures_data();
    void failures();
    void everyRecordRow_data();
    void everyRecordRow();
};

void TestConnectionBlock::blocks_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<int>("first"); // the block is the report's lines first to first + count - 1
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("uri");

    const auto row = [](const char *tag, const char *fixture, const char *peer, int first,
                         int count, const char *uri) {
        const QString name = QString::fromLatin1(fixture);
        const QByteArray report =
            name.startsWith("captures/") ? CapturedBody(name.mid(9)) : ReportFixture(name);
        QVERIFY2(!report.isEmpty(), fixture);
        QTest::newRow(tag) << report << QByteArray(peer) << first << count << QByteArray(uri);
    };
    const char *const manager = "cache_object://localhost/active_requests";

    // Squid 2.x: 17 lines, four before the address line to twelve after it.
    row("2.7 first block", "active_requests-2.7-classic.txt", "192.168.1.20:1061", 0, 17,
        "http://origin.example/pub/big.iso");
    row("2.7 last block", "active_requests-2.7-classic.txt", "192.168.1.20:1063", 36, 17,
        "http://origin.example/index.html");
    // Squid 3.0 onward: the block up to the empty line that ends it.
    row("3.1 bare IPv6", "active_requests-3.1-bare-ipv6.txt", "2001:db8::7:51240", 32, 15,
        "http://[2001:db8::80]/index.html");
    row("letter case ignored", "active_requests-3.1-bare-ipv6.txt", "2001:DB8::7:51234", 0, 15,
        "http://[2001:db8::80]/img/logo.png");
    row("5 without delay_pool, last block", "active_requests-5-no-delay-pool.txt",
        "127.0.0.1:33800", 30, 14, manager);
    row("5 two blocks of one peer: the first", "active_requests-5-shared-id.txt", "127.0.0.2:41974",
        0, 15, "http://127.0.0.1:18080/first");
    row("5 inside a kid frame", "active_requests-5-smp-kids.txt", "127.0.0.1:33800", 39, 15,
        manager);
    row("5 bracketed IPv6", "active_requests-5-bracketed-ipv6.txt", "[2001:db8::7]:51240", 32, 15,
        "http://[2001:db8::80]/logo.png");
    // Squid 7.6 as one process, framed "by kid0", and with two workers: the block as Squid wrote
    // it, without the frame's lines.
    row("7 by kid0", "captures/squid7/e_active_requests_1.http", "127.0.0.2:49202", 33, 15,
        "http://127.0.0.1:8089/big?c=2");
    row("7 second worker's last block", "captures/squid7/g_smp_active_requests_1.http",
        "127.0.0.3:35310", 52, 15, "http://127.0.0.1:8089/big?c=4");
    // A worker's part that ends without the empty line after its last block.
    const TextList block = {"Connection: 0x1", "\tFD 17, read 1, wrote 1", "\tFD desc: x",
        "\tin: buf 0x1", "\tremote: 10.0.0.7:3311", "\tlocal: 127.0.0.1:3128", "\tnrequests: 1",
        "uri /a", "logType TCP_MISS", "out.offset 0", "req_sz 1", "entry 0x2",
        "start 1.0 (2.5 seconds ago)", "username -"};
    QTest::newRow("frame's end right after the block")
        << JoinLines(TextList {"by kid1 {"} + block + TextList {"} by kid1", ""})
        << QByteArray("10.0.0.7:3311") << 1 << 14 << QByteArray("/a");
}

void TestConnectionBlock::blocks()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, peer);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QByteArray, uri);

    const ConnectionBlock block = FindConnectionBlock(report, peer);
    QCOMPARE(block.lines, StreamToLines(report).mid(first, count));
    QCOMPARE(block.uri, uri);
}

void TestConnectionBlock::failures_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("linesRead"); // how many of the report's last lines were read

    const QByteArray classic = JoinLines(ShortClassicReport());
    const QString notFound = "List index out of bounds (-5)";
    QTest::newRow("no such peer") << classic << QByteArray("10.0.0.9:1") << notFound << 0;
    QTest::newRow("a peer is not a prefix")
        << classic << QByteArray("10.0.0.7:331") << notFound << 0;
    QTest::newRow("past the end of the report")
        << classic << QByteArray("10.0.0.8:80") << "List index out of bounds (32)" << 16;
    QTest::newRow("before the start of the report")
        << JoinLines({"Connection: 0x1", "\tFD 12, read 1, wrote 1", "\tpeer: 10.0.0.7:3311"})
        << QByteArray("10.0.0.7:3311") << "List index out of bounds (-2)" << 0;
}

void TestConnectionBlock::failures()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, peer);
    QFETCH(QString, message);
    QFETCH(int, linesRead);
    const TextList lines = StreamToLines(report);

    ConnectionBlock block {{"left from before"}, "left from before"};
    try {
        ReadConnectionBlock(report, peer, block);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(block.lines, lines.mid(lines.size() - linesRead, linesRead));
    QCOMPARE(block.uri, QByteArray());

    QVERIFY_THROWS_EXCEPTION(Error, FindConnectionBlock(report, peer));
}

void TestConnectionBlock::everyRecordRow_data()
{
    QTest::addColumn<QString>("fixture");
    for (const QString &fixture : Fixtures)
        QTest::newRow(qPrintable(fixture)) << fixture;
}

// Every record row of the analysed report opens its own block: from its "Connection:" line, with
// the row's address line, no empty line and no other block in it, and the row's URI. Rows of one
// peer all open the first block of that peer (in these reports also the first row's).
void TestConnectionBlock::everyRecordRow()
{
    QFETCH(QString, fixture);
    const QByteArray report = ReportFixture(fixture);
    if (report.isEmpty() && fixture.startsWith("squid-"))
        QSKIP("the captured Squid report is not there");
    QVERIFY2(!report.isEmpty(), qPrintable(ReportFixturePath(fixture)));

    ConnectionsTable table;
    const ConnectionSnapshot snapshot = FillActiveRequests(table, report, {});
    QHash<QByteArray, QByteArray> uriOfPeer;
    int rows = 0;
    for (int row = 2; row < table.rowCount(); ++row) {
        const QByteArray peer = table.cellText(0, row);
        if (table.cellText(1, row).isEmpty())
            continue;
        if (!uriOfPeer.contains(peer))
            uriOfPeer.insert(peer, table.cellText(1, row));
        const ConnectionBlock block = FindConnectionBlock(snapshot.report(), peer);
        QVERIFY2(block.lines.value(0).startsWith("Connection: "), peer.constData());
        QVERIFY2(
            block.lines.contains("\tpeer: " + peer) || block.lines.contains("\tremote: " + peer),
            peer.constData());
        QVERIFY2(!block.lines.contains(QByteArray()), peer.constData());
        for (const QByteArray &line : block.lines.mid(1))
            QVERIFY2(!line.startsWith("Connection:"), peer.constData());
        QCOMPARE(block.uri, uriOfPeer.value(peer));
        ++rows;
    }
    QVERIFY(rows > 0);
}

QTEST_GUILESS_MAIN(TestConnectionBlock)
#include "tst_connectionblock.moc"
