// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric reading of active_requests: every connection that reads as numbers, measured
// against the previous report, bad blocks counted and left out.
#include "MadeUpBlocks.h"
#include "ReportFixture.h"
#include "monitor/ConnectionReadings.h"

#include <QTest>

namespace {

using Lines = QList<QByteArray>;

// `block` with its line `index` in place of the one there.
TextList WithLine(int index, const QByteArray &line, TextList block)
{
    block[index] = line;
    return block;
}

QByteArray Framed(int kid, const QByteArray &blocks)
{
    const QByteArray n = QByteArray::number(kid);
    return "by kid" + n + " {\n" + blocks + "} by kid" + n + "\n\n";
}

// A connection as one line: kid|id|client|user|uploaded|downloaded|upload speed|download
// speed|URI, the speeds "new" for a new connection.
Lines Listing(const ConnectionReadings &readings)
{
    Lines lines;
    for (const ConnectionReading &c : readings.connections) {
        const auto speed = [&c](double value) {
            return c.isNew ? QByteArray("new") : QByteArray::number(value, 'f', 1);
        };
        lines << QByteArray::number(c.kid) + '|' + c.id.toByteArray() + '|' + c.client.toByteArray()
                + '|' + c.user.toByteArray() + '|' + QByteArray::number(c.uploaded) + '|'
                + QByteArray::number(c.downloaded) + '|' + speed(c.uploadSpeed) + '|'
                + speed(c.downloadSpeed) + '|' + c.uri.toByteArray();
    }
    return lines;
}

} // namespace

class TestConnectionReadings : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void hostileFields_data();
    void hostileFields();
    void capturedWorkers();
    void replySizes_data();
    void replySizes();
};

void TestConnectionReadings::reads_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<Lines>("listing");
    QTest::addColumn<int>("badBlocks");
    QTest::addColumn<int>("clients");

    QTest::newRow("measured against the previous report")
        << Report({CurrentBlock(
                       "0xa", "read 100, wrote 1000", "10.0.0.7:3311", "/a", "1.000000", "alice"),
               CurrentBlock("0xb", "read 5, wrote 5", "10.0.0.8:1", "/gone", "1.000000")})
        << Report({CurrentBlock(
                       "0xa", "read 300, wrote 5000", "10.0.0.7:3311", "/a", "3.000000", "alice"),
               CurrentBlock("0xc", "read 1, wrote 2", "10.0.0.8:2", "/c", "0.500000")})
        << Lines({"-1|0xa|10.0.0.7|alice|300|5000|100.0|2000.0|/a",
               "-1|0xc|10.0.0.8||1|2|new|new|/c"})
        << 0 << 2;
    QTest::newRow("clients in every form Squid writes")
        << QByteArray()
        << Report({CurrentBlock("0x1", "read 1, wrote 1", "[2001:db8::7]:51234", "/a", "1.0"),
               ClassicBlock("0x2", "read 1, wrote 1", "2001:db8::8:51235", "/b", "1.0"),
               ClassicBlock("0x3", "read 1, wrote 1", "192.168.1.20:1061", "/c", "1.0", "bob")})
        << Lines({"-1|0x1|2001:db8::7||1|1|new|new|/a", "-1|0x2|2001:db8::8||1|1|new|new|/b",
               "-1|0x3|192.168.1.20|bob|1|1|new|new|/c"})
        << 0 << 3;
    QTest::newRow("an id reused by a later request is new")
        << Report(CurrentBlock("0x9", "read 1, wrote 9000000", "10.0.0.5:1", "/iso", "100.0"))
        << Report(StartedAt("1797359538.000000",
               CurrentBlock("0x9", "read 1, wrote 5000", "10.0.0.5:2", "/b", "2.0")))
        << Lines({"-1|0x9|10.0.0.5||1|5000|new|new|/b"}) << 0 << 1;
    QTest::newRow("bad blocks are counted and left out, the rest read")
        << QByteArray()
        << Report({CurrentBlock("0x1", "read x, wrote 1", "10.0.0.1:1", "/bad-number", "1.0"),
               CurrentBlock("0x2", "read 1, wrote 1", "no address", "/bad-address", "1.0"),
               CurrentBlock("0x3", "read 7, wrote 8", "10.0.0.3:3", "/good", "1.0"),
               CurrentBlock("0x4", "read 1, wrote 1", "10.0.0.4:4", "/bad-seconds", "soon")})
            + JoinLines({"Connection: 0x5", "\tFD 1, read 1, wrote 1", "\tcut short"})
        << Lines({"-1|0x3|10.0.0.3||7|8|new|new|/good"}) << 4 << 1;
    QTest::newRow("the same id in two workers is two connections")
        << Framed(1, Report(CurrentBlock("0x1", "read 0, wrote 100", "10.0.0.1:1", "/a", "1.0")))
        << Framed(1, Report(CurrentBlock("0x1", "read 0, wrote 300", "10.0.0.1:1", "/a", "2.0")))
            + Framed(2, Report(CurrentBlock("0x1", "read 0, wrote 300", "10.0.0.2:1", "/b", "2.0")))
        << Lines({"1|0x1|10.0.0.1||0|300|0.0|200.0|/a", "2|0x1|10.0.0.2||0|300|new|new|/b"}) << 0
        << 2;
}

// Bytes a proxy may put in a user name or a URL, each in the first of two connections: neither
// ends the report or the block, every connection counts with its bytes, and the field holds them.
void TestConnectionReadings::hostileFields_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<Lines>("listing");

    const auto two = [](const QByteArray &uri, const QByteArray &user) {
        return Report({CurrentBlock("0x1", "read 10, wrote 100", "10.0.0.1:1", uri, "1.0", user),
            CurrentBlock("0x2", "read 20, wrote 200", "10.0.0.2:2", "/next", "1.0", "bob")});
    };
    const auto listing = [](const QByteArray &uri, const QByteArray &user) {
        return Lines {"-1|0x1|10.0.0.1|" + user + "|10|100|new|new|" + uri,
            "-1|0x2|10.0.0.2|bob|20|200|new|new|/next"};
    };
    for (const auto &[name, bytes] : {std::pair("NUL", QByteArray("a\0b", 3)),
             std::pair("tab", QByteArray("a\tb")), std::pair("CR", QByteArray("a\rb")),
             std::pair("LF", QByteArray("a\nb")), std::pair("CR LF", QByteArray("a\r\nb")),
             std::pair("empty lines", QByteArray("a\n\n\nb")),
             std::pair("a label", QByteArray("a\nConnection x\nb"))}) {
        QTest::addRow("%s in a user name", name) << two("/u", bytes) << listing("/u", bytes);
        QTest::addRow("%s in a URI", name)
            << two("/" + bytes, "alice") << listing("/" + bytes, "alice");
    }
    QTest::newRow("a user name that begins with a line feed")
        << two("/u", "\nb") << listing("/u", "\nb");
    // A line of Squid's own in a URI is one: the URI ends there, and the block reads on.
    QTest::newRow("Squid's next line in a URI")
        << two("/a\nlogType TCP_HIT", "alice") << listing("/a", "alice");
    // Squid 2.7 to 3.x write the URL as the descriptor's description too, before the address.
    QTest::newRow("line feeds in the descriptor's URL")
        << Report({WithLine(2, "\tFD desc: http://x/\nstart 1 (9 seconds ago)\nusername eve",
                       CurrentBlock("0x1", "read 10, wrote 100", "10.0.0.1:1", "/u", "1.0", "al")),
               CurrentBlock("0x2", "read 20, wrote 200", "10.0.0.2:2", "/next", "1.0", "bob")})
        << listing("/u", "al");
    QByteArray crlf = two("/u", "alice");
    crlf.replace("\n", "\r\n");
    QTest::newRow("lines that end in CR LF") << crlf << listing("/u", "alice");
    QTest::newRow("NUL in a classic block") << Report(
        {ClassicBlock("0x1", "read 10, wrote 100", "10.0.0.1:1", QByteArray("/\0", 2), "1.0", "al"),
            ClassicBlock("0x2", "read 20, wrote 200", "10.0.0.2:2", "/next", "1.0", "bob")})
                                            << listing(QByteArray("/\0", 2), "al");
}

void TestConnectionReadings::hostileFields()
{
    QFETCH(QByteArray, report);
    QFETCH(Lines, listing);
    const ConnectionReadings readings = ReadConnections(report, {});
    QCOMPARE(Listing(readings), listing);
    QCOMPARE(readings.badBlocks, 0);
}

void TestConnectionReadings::reads()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    QFETCH(Lines, listing);
    QFETCH(int, badBlocks);
    QFETCH(int, clients);

    const ConnectionReadings first = ReadConnections(previous, {});
    const ConnectionReadings second = ReadConnections(current, first.snapshot);
    QCOMPARE(Listing(second), listing);
    QCOMPARE(second.badBlocks, badBlocks);
    QCOMPARE(second.clients, clients);
    QCOMPARE(second.snapshot.size(), listing.size());
}

// Squid 6's SMP answer: the connections of every worker, each worker's own ids.
void TestConnectionReadings::capturedWorkers()
{
    const QByteArray body = CapturedBody(QStringLiteral("squid6/g_smp_active_requests_1.http"));
    QVERIFY(!body.isEmpty());
    const ConnectionReadings readings = ReadConnections(body, {});
    QCOMPARE(readings.badBlocks, 0);
    QVERIFY(!readings.connections.empty());
    QSet<int> kids;
    for (const ConnectionReading &c : readings.connections) {
        kids.insert(c.kid);
        QVERIFY(!c.client.isEmpty());
        QVERIFY(c.start.startsWith("start "));
        QVERIFY(c.outSize >= 0);
    }
    QVERIFY2(kids.size() >= 2, "the answer's connections come from several workers");
}

void TestConnectionReadings::replySizes_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<qint64>("outSize");

    const auto withOut = [](const QByteArray &line, TextList block) {
        for (QByteArray &text : block) {
            if (text.startsWith("out.offset "))
                text = line;
        }
        return Report(block);
    };
    // The request's own reply, not the connection's count (a kept-alive connection's is more).
    QTest::newRow("current") << withOut("out.offset 700000, out.size 700267",
        CurrentBlock("0xa", "read 1, wrote 9700267", "10.0.0.7:1", "/a", "1.0"))
                             << qint64(700267);
    QTest::newRow("classic") << withOut("out.offset 1048576, out.size 1048980",
        ClassicBlock("0xa", "read 1, wrote 1048980", "10.0.0.7:1", "/a", "1.0"))
                             << qint64(1048980);
    QTest::newRow("no number") << withOut("out.offset 0, out.size many",
        CurrentBlock("0xa", "read 1, wrote 2", "10.0.0.7:1", "/a", "1.0"))
                               << qint64(-1);
    QTest::newRow("another line there")
        << withOut("req_sz 142", CurrentBlock("0xa", "read 1, wrote 2", "10.0.0.7:1", "/a", "1.0"))
        << qint64(-1);
}

void TestConnectionReadings::replySizes()
{
    QFETCH(QByteArray, report);
    QFETCH(qint64, outSize);
    const ConnectionReadings readings = ReadConnections(report, {});
    QCOMPARE(readings.connections.size(), size_t(1));
    QCOMPARE(readings.connections.front().outSize, outSize);
}

QTEST_GUILESS_MAIN(TestConnectionReadings)
#include "tst_connectionreadings.moc"
