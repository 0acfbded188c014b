// SPDX-License-Identifier: GPL-3.0-or-later
// The active-requests analysis: grouping, sums and speeds against the previous report, the block
// layouts of each Squid family, client keys, and the state that an error leaves.
#include "MadeUpBlocks.h"
#include "PlainAnalysis.h"
#include "ReportFixture.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ClientAddress.h"
#include "monitor/ReportBlocks.h"
#include "util/Errors.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

namespace {

using Rows = QList<QByteArray>;

const QByteArray Titles = "Peer|URL|UL|DL|Sec. ago|UL Speed|DL Speed";
const QByteArray EmptyRow = "||||||";

// A worker's frame around its blocks, as Squid writes it: "by kidN {", the blocks, "} by kidN" and
// an empty line.
QByteArray Framed(int kid, const QByteArray &blocks)
{
    const QByteArray n = QByteArray::number(kid);
    return "by kid" + n + " {\n" + blocks + "} by kid" + n + "\n\n";
}

// Runs the analysis as the window does, keeping the snapshot it leaves; hands back the error's
// text, or an empty text when there was none.
QString Analyse(ConnectionsTable &table, const QByteArray &report, ConnectionSnapshot &snapshot)
{
    try {
        snapshot = FillActiveRequests(table, report, snapshot);
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// A speed text back in bytes per second: "16.21 KB/s" is 16.21 * 1024.
double SpeedValue(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(' ');
    const double unit = parts.value(1) == "MB/s" ? 1048576 : parts.value(1) == "KB/s" ? 1024 : 1;
    return parts.value(0).toDouble() * unit;
}

// Made-up reports that reach into every corner of the reading: both block layouts, worker frames
// (idle, out of order, cut off), ids that repeat or differ only in letter case, every form of
// client address, tabs inside texts, numbers that do not read, blocks without a connection and
// reports cut short; user names, "-" and none.
class ReportMaker
{
public:
    explicit ReportMaker(quint32 seed) : m_random(seed) { }

    QByteArray report()
    {
        QByteArray body;
        const int blocks = m_random.bounded(12);
        const bool framed = chance(40);
        int kid = 1 + m_random.bounded(3);
        for (int b = 0; b < blocks; ++b) {
            if (framed && (b == 0 || chance(30))) {
                if (b > 0 && !chance(15))
                    body += "} by kid" + QByteArray::number(kid) + "\n\n";
                kid = m_random.bounded(4);
                body += "by kid" + QByteArray::number(kid) + " {\n";
                if (chance(10))
                    body += "} by kid" + QByteArray::number(kid) + "\n\nby kid9 {\n"; // an idle kid
            }
            TextList lines = chance(30)
                ? ClassicBlock(id(), counts(), peer(), uri(), seconds(), user())
                : CurrentBlock(id(), counts(), peer(), uri(), seconds(), user());
            if (chance(4))
                lines = WithFirstLine("Connection: (nil)", lines);
            if (chance(5))
                lines = lines.mid(0, m_random.bounded(lines.size())); // cut short
            body += JoinLines(lines);
        }
        if (framed && chance(80))
            body += "} by kid" + QByteArray::number(kid) + "\n\n";
        if (chance(5) && !body.isEmpty())
            body[m_random.bounded(int(body.size()))] = '\0'; // the report ends there
        return body;
    }

private:
    bool chance(int percent) { return m_random.bounded(100) < percent; }
    QByteArray pick(std::initializer_list<const char *> texts)
    {
        return *(texts.begin() + m_random.bounded(int(texts.size())));
    }
    // A tab is rare: it moves the texts after it, so that the record's numbers no longer read.
    QByteArray id()
    {
        return chance(2) ? "0x3\tb" : pick({"0x1", "0x2", "0xAB", "0xab", "0x55aee238a3b8", ""});
    }
    QByteArray counts()
    {
        if (chance(3))
            return pick({"read 5", "wrote 7", "read x, wrote 1", "read 1, wrote 2x"});
        return "read " + QByteArray::number(m_random.bounded(5000)) + ", wrote "
            + QByteArray::number(m_random.bounded(1 << 30));
    }
    QByteArray peer()
    {
        const QByteArray port = ':' + QByteArray::number(1 + m_random.bounded(3));
        if (chance(2))
            return "10.0.0.1\t" + port;
        switch (m_random.bounded(7)) {
        case 0:
            return "[2001:db8::" + QByteArray::number(m_random.bounded(3)) + "]" + port;
        case 1:
            return "2001:DB8::" + QByteArray::number(m_random.bounded(3)) + port;
        case 2:
            return pick({"[fe80::1%eth0]", "[FE80::1%ETH0]", "[1::2::3]"}) + port;
        default:
            return pick({"10.0.0.1", "10.0.0.2", "9.1.1.1", "192.168.1.20"}) + port;
        }
    }
    QByteArray uri() { return chance(2) ? "http://x/\ty" : pick({"/a", "/A", "/b", ""}); }
    QByteArray user() { return pick({"-", "-", "alice", "Alice", "bob", ""}); }
    QByteArray seconds()
    {
        if (chance(2))
            return pick({"soon", "1e999"});
        return QByteArray::number(m_random.bounded(1000) / 8.0, 'f', 6);
    }

    QRandomGenerator m_random;
};

} // namespace

class TestActiveRequests : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    void workedExample();
    void speeds_data();
    void speeds();
    void squidFamilies_data();
    void squidFamilies();
    void capturedSquid57();
    void capturedWorkers_data();
    void capturedWorkers();
    void errors_data();
    void errors();
    void clientKeys_data();
    void clientKeys();
    void matchesThePlainReading();
    void matchesThePlainReadingWithOptions();
};

// Two snapshots five seconds apart: three connections of two clients, one of them new.
void TestActiveRequests::workedExample()
{
    const QByteArray first = Report({
        ClassicBlock(
            "0x9c2e0", "read 520, wrote 10240", "192.168.1.20:1061", "/pub/big.iso", "2.000000"),
        ClassicBlock(
            "0x9d4a8", "read 1800, wrote 3000000", "10.0.0.7:3311", "10.0.0.80:443", "10.500000"),
    });
    const QByteArray second = Report({
        ClassicBlock(
            "0x9c2e0", "read 520, wrote 5253120", "192.168.1.20:1061", "/pub/big.iso", "7.000000"),
        ClassicBlock("0x9f610", "read 310, wrote 0", "10.0.0.7:3312", "/img/logo.png", "0.250000"),
        ClassicBlock(
            "0x9d4a8", "read 2824, wrote 3512000", "10.0.0.7:3311", "10.0.0.80:443", "15.500000"),
    });
    QCOMPARE(first.count('\n'), 32);

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    QCOMPARE(Analyse(table, first, snapshot), QString());
    QCOMPARE(RowTexts(table),
        Rows({
            Titles,
            "||2.27 KB|2.87 MB||0.00 B/s|0.00 B/s",
            "     10.0.0.7||||||",
            "10.0.0.7:3311|10.0.0.80:443|1.76 KB|2.86 MB|10.50|new|new",
            "||1.76 KB|2.86 MB||0.00 B/s|0.00 B/s",
            "     192.168.1.20||||||",
            "192.168.1.20:1061|/pub/big.iso|520 B|10.00 KB|2.00|new|new",
            "||520 B|10.00 KB||0.00 B/s|0.00 B/s",
        }));
    QCOMPARE(snapshot.size(), 2);
    QCOMPARE(snapshot.report(), first);

    QCOMPARE(Analyse(table, second, snapshot), QString());
    QCOMPARE(RowTexts(table),
        Rows({
            Titles,
            "||3.57 KB|8.36 MB||204.80 B/s|1.10 MB/s",
            "     10.0.0.7||||||",
            "10.0.0.7:3311|10.0.0.80:443|2.76 KB|3.35 MB|15.50|204.80 B/s|100.00 KB/s",
            "10.0.0.7:3312|/img/logo.png|310 B|0 B|0.25|new|new",
            "||3.06 KB|3.35 MB||204.80 B/s|100.00 KB/s",
            "     192.168.1.20||||||",
            "192.168.1.20:1061|/pub/big.iso|520 B|5.01 MB|7.00|0.00 B/s|1024.00 KB/s",
            "||520 B|5.01 MB||0.00 B/s|1024.00 KB/s",
        }));
    QCOMPARE(snapshot.size(), 3);
    QCOMPARE(snapshot.report(), second);
}

void TestActiveRequests::speeds_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<Rows>("rows");

    const QByteArray one =
        Report(ClassicBlock("0x1", "read 1, wrote 1", "10.0.0.5:4000", "/a", "1.000000"));

    QTest::newRow("no blocks, and text that merely holds Connection:")
        << one << JoinLines({"by kid1 {", "\tConnection: 0x1", "xConnection: 0x2", "} by kid1", ""})
        << Rows({
               Titles,
               "||0 B|0 B||0.00 B/s|0.00 B/s",
           });
    QTest::newRow("empty report") << one << QByteArray()
                                  << Rows({
                                         Titles,
                                         "||0 B|0 B||0.00 B/s|0.00 B/s",
                                     });

    QTest::newRow("seconds that did not grow give zero speeds, not new")
        << Report({ClassicBlock(
                       "0x1", "read 100, wrote 1000", "10.0.0.5:4000", "/same", "5.000000"),
               ClassicBlock("0x2", "read 100, wrote 1000", "10.0.0.5:4001", "/fell", "6.000000")})
        << Report({ClassicBlock(
                       "0x1", "read 600, wrote 9000", "10.0.0.5:4000", "/same", "5.000000"),
               ClassicBlock("0x2", "read 600, wrote 9000", "10.0.0.5:4001", "/fell", "4.000000")})
        << Rows({
               Titles,
               "||1.17 KB|17.58 KB||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/same|600 B|8.79 KB|5.00|0.00 B/s|0.00 B/s",
               "10.0.0.5:4001|/fell|600 B|8.79 KB|4.00|0.00 B/s|0.00 B/s",
               "||1.17 KB|17.58 KB||0.00 B/s|0.00 B/s",
           });

    // 0xa stands twice in the previous report; 10.0.0.7's record sorts first and is the one
    // both current records are measured against (700 - 500 in 2 s, 1500 - 500 in 1 s).
    QTest::newRow("an id twice in the previous report: the first in sorted order counts")
        << Report({ClassicBlock("0xa", "read 100, wrote 0", "192.168.1.20:1061", "/a", "1.000000"),
               ClassicBlock("0xa", "read 500, wrote 0", "10.0.0.7:3311", "/b", "1.000000")})
        << Report({ClassicBlock("0xa", "read 1500, wrote 0", "192.168.1.20:1061", "/a", "2.000000"),
               ClassicBlock("0xa", "read 700, wrote 0", "10.0.0.7:3311", "/b", "3.000000")})
        << Rows({
               Titles,
               "||2.15 KB|0 B||1.07 KB/s|0.00 B/s",
               "     10.0.0.7||||||",
               "10.0.0.7:3311|/b|700 B|0 B|3.00|100.00 B/s|0.00 B/s",
               "||700 B|0 B||100.00 B/s|0.00 B/s",
               "     192.168.1.20||||||",
               "192.168.1.20:1061|/a|1.46 KB|0 B|2.00|1000.00 B/s|0.00 B/s",
               "||1.46 KB|0 B||1000.00 B/s|0.00 B/s",
           });

    QTest::newRow("a falling byte count gives a negative speed, summed as it is")
        << Report({ClassicBlock("0x1", "read 1000, wrote 4096", "10.0.0.5:4000", "/a", "1.000000"),
               ClassicBlock("0x2", "read 0, wrote 0", "10.0.0.5:4001", "/b", "1.000000")})
        << Report({ClassicBlock("0x1", "read 1000, wrote 3584", "10.0.0.5:4000", "/a", "2.000000"),
               ClassicBlock("0x2", "read 0, wrote 2048", "10.0.0.5:4001", "/b", "3.000000")})
        << Rows({
               Titles,
               "||1000 B|5.50 KB||0.00 B/s|512.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/a|1000 B|3.50 KB|2.00|0.00 B/s|-512.00 B/s",
               "10.0.0.5:4001|/b|0 B|2.00 KB|3.00|0.00 B/s|1024.00 B/s",
               "||1000 B|5.50 KB||0.00 B/s|512.00 B/s",
           });

    // Clients sort by address, not by text: 9.x before 10.x, 128.x (top bit set) before 192.x.
    QTest::newRow("clients in address order")
        << QByteArray()
        << Report({ClassicBlock("0x1", "read 1, wrote 1", "192.168.1.20:1061", "/d", "1.000000"),
               ClassicBlock("0x2", "read 1, wrote 1", "128.0.0.1:80", "/c", "1.000000"),
               ClassicBlock("0x3", "read 1, wrote 1", "9.1.1.1:5000", "/a", "1.000000"),
               ClassicBlock("0x4", "read 1, wrote 1", "10.0.0.7:3311", "/b", "1.000000")})
        << Rows({
               Titles,
               "||4 B|4 B||0.00 B/s|0.00 B/s",
               "     9.1.1.1||||||",
               "9.1.1.1:5000|/a|1 B|1 B|1.00|new|new",
               "||1 B|1 B||0.00 B/s|0.00 B/s",
               "     10.0.0.7||||||",
               "10.0.0.7:3311|/b|1 B|1 B|1.00|new|new",
               "||1 B|1 B||0.00 B/s|0.00 B/s",
               "     128.0.0.1||||||",
               "128.0.0.1:80|/c|1 B|1 B|1.00|new|new",
               "||1 B|1 B||0.00 B/s|0.00 B/s",
               "     192.168.1.20||||||",
               "192.168.1.20:1061|/d|1 B|1 B|1.00|new|new",
               "||1 B|1 B||0.00 B/s|0.00 B/s",
           });

    // In byte order "0xB1" would come before "0xa2".
    QTest::newRow("one client's connections in id order, letter case ignored")
        << QByteArray()
        << Report({ClassicBlock("0xB1", "read 1, wrote 1", "10.0.0.5:4000", "/upper", "1.000000"),
               ClassicBlock("0xa2", "read 1, wrote 1", "10.0.0.5:4001", "/lower", "1.000000")})
        << Rows({
               Titles,
               "||2 B|2 B||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4001|/lower|1 B|1 B|1.00|new|new",
               "10.0.0.5:4000|/upper|1 B|1 B|1.00|new|new",
               "||2 B|2 B||0.00 B/s|0.00 B/s",
           });

    // The id starts at the line's 13th character: "Connection:00x1" has the id "0x1".
    QTest::newRow("Connection: without a blank loses the id's first character")
        << one
        << Report(WithFirstLine("Connection:00x1",
               ClassicBlock("", "read 1025, wrote 1", "10.0.0.5:4000", "/a", "2.000000")))
        << Rows({
               Titles,
               "||1.00 KB|1 B||1024.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/a|1.00 KB|1 B|2.00|1024.00 B/s|0.00 B/s",
               "||1.00 KB|1 B||1024.00 B/s|0.00 B/s",
           });

    // Workers: a connection is its worker's (kid's) and its id; kids in any order; a worker's
    // part that is cut off (its frame ends before a block's last line) or empty.
    const auto kidBlock = [](const char *id, const char *wrote, const char *peer,
                              const char *seconds) {
        return Report(
            CurrentBlock(id, QByteArray("read 100, wrote ") + wrote, peer, "/k", seconds));
    };
    const QByteArray kid1Before = kidBlock("0x1", "1000", "10.0.0.5:4000", "1.0");
    const QByteArray kid2Before = kidBlock("0x1", "50000", "10.0.0.6:4000", "1.0");
    const QByteArray kid1After = kidBlock("0x1", "3048", "10.0.0.5:4000", "3.0");
    const QByteArray kid2After = kidBlock("0x1", "54096", "10.0.0.6:4000", "3.0");
    const Rows twoWorkers = {
        Titles,
        "||200 B|55.80 KB||0.00 B/s|3.00 KB/s",
        "     10.0.0.5||||||",
        "10.0.0.5:4000|/k|100 B|2.98 KB|3.00|0.00 B/s|1024.00 B/s",
        "||100 B|2.98 KB||0.00 B/s|1024.00 B/s",
        "     10.0.0.6||||||",
        "10.0.0.6:4000|/k|100 B|52.83 KB|3.00|0.00 B/s|2.00 KB/s",
        "||100 B|52.83 KB||0.00 B/s|2.00 KB/s",
    };
    QTest::newRow("one id in two workers: two connections, each measured in its worker")
        << Framed(1, kid1Before) + Framed(2, kid2Before)
        << Framed(1, kid1After) + Framed(2, kid2After) << twoWorkers;
    QTest::newRow("workers in any order")
        << Framed(2, kid2Before) + Framed(1, kid1Before)
        << Framed(1, kid1After) + Framed(2, kid2After) << twoWorkers;
    const QByteArray cutOff =
        JoinLines(CurrentBlock("0x9", "read 1, wrote 1", "10.0.0.9:1", "/c", "1.0").mid(0, 9));
    QTest::newRow("a worker's part cut off, then the next worker's; an empty worker")
        << Framed(1, kid1Before) + Framed(2, kid2Before)
        << "by kid1 {\n" + kid1After + cutOff + Framed(3, "") + Framed(2, kid2After) << twoWorkers;
    QTest::newRow("the last worker's part cut off by the report's end")
        << Framed(1, kid1Before) + Framed(2, kid2Before)
        << Framed(1, kid1After) + "by kid2 {\n" + kid2After + cutOff << twoWorkers;
    // Squid 7 frames a single process as "by kid0": after an unframed report of an older Squid
    // at the same address, its connections are new ones.
    QTest::newRow("framed after unframed") << kid1Before << Framed(0, kid1After)
                                           << Rows({
                                                  Titles,
                                                  "||100 B|2.98 KB||0.00 B/s|0.00 B/s",
                                                  "     10.0.0.5||||||",
                                                  "10.0.0.5:4000|/k|100 B|2.98 KB|3.00|new|new",
                                                  "||100 B|2.98 KB||0.00 B/s|0.00 B/s",
                                              });

    // The report ends at its first zero byte: here right after the first block, so that the
    // second is not there at all (one cut by the zero would be a block cut short).
    QTest::newRow("a zero byte ends the report")
        << QByteArray()
        << Report(CurrentBlock("0x1", "read 1, wrote 1", "10.0.0.5:1", "/a", "1.0")) + '\0'
            + Report(CurrentBlock("0x2", "read 1, wrote 1", "10.0.0.6:1", "/z", "1.0"))
        << Rows({
               Titles,
               "||1 B|1 B||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:1|/a|1 B|1 B|1.00|new|new",
               "||1 B|1 B||0.00 B/s|0.00 B/s",
           });

    // Squid's id is the connection's memory address, given to the next connection once one ends:
    // a request with another start is another connection, whatever it moved.
    QTest::newRow("an id reused by a later request, fewer bytes")
        << Report(ClassicBlock(
               "0x9", "read 100, wrote 9000000", "10.0.0.5:4000", "/iso", "100.000000"))
        << Report(StartedAt("1700000098.000000",
               ClassicBlock("0x9", "read 100, wrote 5000", "10.0.0.5:4001", "/b", "2.000000")))
        << Rows({
               Titles,
               "||100 B|4.88 KB||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4001|/b|100 B|4.88 KB|2.00|new|new",
               "||100 B|4.88 KB||0.00 B/s|0.00 B/s",
           });
    QTest::newRow("an id reused by a later request, more bytes")
        << Report(ClassicBlock("0x9", "read 100, wrote 1000", "10.0.0.5:4000", "/a", "30.000000"))
        << Report(StartedAt("1700000098.000000",
               ClassicBlock("0x9", "read 100, wrote 51000", "10.0.0.5:4000", "/b", "2.000000")))
        << Rows({
               Titles,
               "||100 B|49.80 KB||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/b|100 B|49.80 KB|2.00|new|new",
               "||100 B|49.80 KB||0.00 B/s|0.00 B/s",
           });

    // A start written otherwise than Squid writes it is known by its text alone.
    const auto otherwise = [](const char *epoch, const char *wrote, const char *seconds) {
        return Report(StartedAt(epoch,
            ClassicBlock(
                "0x9", QByteArray("read 100, wrote ") + wrote, "10.0.0.5:4000", "/a", seconds)));
    };
    QTest::newRow("a start in another form, the same in both reports")
        << otherwise("1700000000.5", "1000", "1.000000")
        << otherwise("1700000000.5", "3048", "3.000000")
        << Rows({
               Titles,
               "||100 B|2.98 KB||0.00 B/s|1024.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/a|100 B|2.98 KB|3.00|0.00 B/s|1024.00 B/s",
               "||100 B|2.98 KB||0.00 B/s|1024.00 B/s",
           });
    QTest::newRow("a start with a leading zero is another text")
        << otherwise("1700000000.000000", "1000", "1.000000")
        << otherwise("01700000000.000000", "3048", "3.000000")
        << Rows({
               Titles,
               "||100 B|2.98 KB||0.00 B/s|0.00 B/s",
               "     10.0.0.5||||||",
               "10.0.0.5:4000|/a|100 B|2.98 KB|3.00|new|new",
               "||100 B|2.98 KB||0.00 B/s|0.00 B/s",
           });

    QTest::newRow("Squid 5 blocks against Squid 5 blocks")
        << Report(CurrentBlock("0x55aee238a3b8", "read 142, wrote 1000", "127.0.0.2:41974",
               "http://o/slow", "1.000000"))
        << Report(CurrentBlock("0x55aee238a3b8", "read 142, wrote 1049576", "127.0.0.2:41974",
               "http://o/slow", "3.000000"))
        << Rows({
               Titles,
               "||142 B|1.00 MB||0.00 B/s|512.00 KB/s",
               "     127.0.0.2||||||",
               "127.0.0.2:41974|http://o/slow|142 B|1.00 MB|3.00|0.00 B/s|512.00 KB/s",
               "||142 B|1.00 MB||0.00 B/s|512.00 KB/s",
           });
}

void TestActiveRequests::speeds()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    QFETCH(Rows, rows);

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    QCOMPARE(Analyse(table, previous, snapshot), QString());
    QCOMPARE(Analyse(table, current, snapshot), QString());
    QCOMPARE(RowTexts(table), rows);
    QCOMPARE(snapshot.report(), current);
}

void TestActiveRequests::squidFamilies_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Rows>("rows");

    // Squid 2.7: defer and old_entry lines, the address at + 4, uri at + 8, start at + 14.
    QTest::newRow("2.7")
        << "active_requests-2.7-classic.txt"
        << Rows({
               Titles,
               "||885 B|1.00 MB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:41974|cache_object://localhost/active_requests|118 B|0 B|0.00|new|new",
               "||118 B|0 B||0.00 B/s|0.00 B/s",
               "     192.168.1.20||||||",
               "192.168.1.20:1061|http://origin.example/pub/big.iso|402 B|1.00 MB|12.50|new|new",
               "192.168.1.20:1063|http://origin.example/index.html|365 B|2.00 KB|0.72|new|new",
               "||767 B|1.00 MB||0.00 B/s|0.00 B/s",
           });
    // Squid 3.1: "\tpeer: " with uri at + 7; an IPv6 client written bare, the port after the
    // last colon, grouped after the IPv4 clients.
    QTest::newRow("3.1 bare IPv6")
        << "active_requests-3.1-bare-ipv6.txt"
        << Rows({
               Titles,
               "||2.81 KB|2.91 MB||0.00 B/s|0.00 B/s",
               "     10.0.0.7||||||",
               "10.0.0.7:3311|http://origin.example/pub/big.iso|1.76 KB|2.86 MB|10.50|new|new",
               "||1.76 KB|2.86 MB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:40022|cache_object://localhost/active_requests|124 B|0 B|0.00|new|new",
               "||124 B|0 B||0.00 B/s|0.00 B/s",
               "     2001:db8::7||||||",
               "2001:db8::7:51234|http://[2001:db8::80]/img/logo.png|310 B|50.78 KB|0.25|new|new",
               "2001:db8::7:51240|http://[2001:db8::80]/index.html|640 B|2.00 KB|1.00|new|new",
               "||950 B|52.78 KB||0.00 B/s|0.00 B/s",
           });
    // The last block ends 12 lines after its first: the classic positions would run past the end.
    QTest::newRow("5 without delay_pool")
        << "active_requests-5-no-delay-pool.txt"
        << Rows({
               Titles,
               "||379 B|1.00 MB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:33800|cache_object://localhost/active_requests|95 B|0 B|0.00|new|new",
               "||95 B|0 B||0.00 B/s|0.00 B/s",
               "     127.0.0.2||||||",
               "127.0.0.2:41974|http://127.0.0.1:18080/slow|142 B|683.85 KB|3.42|new|new",
               "||142 B|683.85 KB||0.00 B/s|0.00 B/s",
               "     127.0.0.3||||||",
               "127.0.0.3:52110|http://127.0.0.1:18080/slow|142 B|341.93 KB|1.71|new|new",
               "||142 B|341.93 KB||0.00 B/s|0.00 B/s",
           });
    // "Connection: (nil)" blocks, one in the middle and a short one at the very end.
    QTest::newRow("5 (nil) connection")
        << "active_requests-5-nil-connection.txt"
        << Rows({
               Titles,
               "||237 B|683.85 KB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:33800|cache_object://localhost/active_requests|95 B|0 B|0.00|new|new",
               "||95 B|0 B||0.00 B/s|0.00 B/s",
               "     127.0.0.2||||||",
               "127.0.0.2:41974|http://127.0.0.1:18080/slow|142 B|683.85 KB|3.42|new|new",
               "||142 B|683.85 KB||0.00 B/s|0.00 B/s",
           });
    // Two pipelined requests of one connection: one id, one peer, two rows.
    QTest::newRow("5 two blocks of one id")
        << "active_requests-5-shared-id.txt"
        << Rows({
               Titles,
               "||663 B|1.34 MB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:33800|cache_object://localhost/active_requests|95 B|0 B|0.00|new|new",
               "||95 B|0 B||0.00 B/s|0.00 B/s",
               "     127.0.0.2||||||",
               "127.0.0.2:41974|http://127.0.0.1:18080/first|284 B|683.85 KB|3.42|new|new",
               "127.0.0.2:41974|http://127.0.0.1:18080/second|284 B|683.85 KB|0.50|new|new",
               "||568 B|1.34 MB||0.00 B/s|0.00 B/s",
           });
    // Three workers, the second one idle: the kid frames are not blocks.
    QTest::newRow("5 SMP kids")
        << "active_requests-5-smp-kids.txt"
        << Rows({
               Titles,
               "||379 B|685.85 KB||0.00 B/s|0.00 B/s",
               "     127.0.0.1||||||",
               "127.0.0.1:33800|cache_object://localhost/active_requests|95 B|0 B|0.00|new|new",
               "||95 B|0 B||0.00 B/s|0.00 B/s",
               "     127.0.0.2||||||",
               "127.0.0.2:41974|http://127.0.0.1:18080/slow|142 B|683.85 KB|3.42|new|new",
               "||142 B|683.85 KB||0.00 B/s|0.00 B/s",
               "     127.0.0.3||||||",
               "127.0.0.3:52110|http://127.0.0.1:18080/small|142 B|2.00 KB|0.75|new|new",
               "||142 B|2.00 KB||0.00 B/s|0.00 B/s",
           });
    // IPv6 clients after the highest IPv4 one, in address order: ::1, then ::7 before ::10.
    QTest::newRow("5 bracketed IPv6")
        << "active_requests-5-bracketed-ipv6.txt"
        << Rows({
               Titles,
               "||679 B|689.35 KB||0.00 B/s|0.00 B/s",
               "     255.255.255.254||||||",
               "255.255.255.254:40100|http://origin.example/a.css|300 B|4.00 KB|1.00|new|new",
               "||300 B|4.00 KB||0.00 B/s|0.00 B/s",
               "     [::1]||||||",
               "[::1]:33800|cache_object://localhost/active_requests|95 B|0 B|0.00|new|new",
               "||95 B|0 B||0.00 B/s|0.00 B/s",
               "     [2001:db8::7]||||||",
               "[2001:db8::7]:51240|http://[2001:db8::80]/logo.png|142 B|1.50 KB|0.50|new|new",
               "||142 B|1.50 KB||0.00 B/s|0.00 B/s",
               "     [2001:db8::10]||||||",
               "[2001:db8::10]:51234|http://[2001:db8::80]/slow|142 B|683.85 KB|3.42|new|new",
               "||142 B|683.85 KB||0.00 B/s|0.00 B/s",
           });
}

void TestActiveRequests::squidFamilies()
{
    QFETCH(QString, fixture);
    QFETCH(Rows, rows);

    const QByteArray report = ReportFixture(fixture);
    QVERIFY2(!report.isEmpty(), qPrintable(ReportFixturePath(fixture)));
    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    QCOMPARE(Analyse(table, report, snapshot), QString());
    QCOMPARE(RowTexts(table), rows);

    // The same report again: every connection is found in the snapshot, with no time between.
    QCOMPARE(Analyse(table, report, snapshot), QString());
    for (int row = 2; row < table.rowCount(); ++row) {
        if (!table.cellText(1, row).isEmpty()) {
            QCOMPARE(table.cellText(5, row), QByteArray("0.00 B/s"));
            QCOMPARE(table.cellText(6, row), QByteArray("0.00 B/s"));
        }
    }
}

// Two reports of the real Squid 5.7, taken about two seconds apart while downloads limited to
// the rates in their URLs ("...?rate=16384") ran from 127.0.0.2 and 127.0.0.3.
void TestActiveRequests::capturedSquid57()
{
    const QByteArray first = ReportFixture("squid-5.7-active_requests-1.txt");
    const QByteArray second = ReportFixture("squid-5.7-active_requests-2.txt");
    if (first.isEmpty() || second.isEmpty())
        QSKIP("the captured Squid 5.7 reports are not there");

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    QCOMPARE(Analyse(table, first, snapshot), QString());
    QCOMPARE(Analyse(table, second, snapshot), QString());

    QByteArrayList groups;
    int downloads = 0;
    for (int row = 2; row < table.rowCount(); ++row) {
        const QByteArray peer = table.cellText(0, row);
        const QByteArray uri = table.cellText(1, row);
        if (peer.startsWith("     ")) {
            groups.append(peer.mid(5));
        } else if (!uri.isEmpty()) {
            QVERIFY2(!groups.isEmpty() && peer.startsWith(groups.last() + ':'), peer.constData());
            const qsizetype rate = uri.indexOf("rate=");
            if (rate < 0)
                continue;
            // The download's own rate, measured by the proxy over the two seconds between reports.
            const double expected = uri.mid(rate + 5).toDouble();
            const double measured = SpeedValue(table.cellText(6, row));
            QVERIFY2(qAbs(measured - expected) < expected / 5,
                (uri + ": " + table.cellText(6, row)).constData());
            ++downloads;
        }
    }
    QCOMPARE(groups, QByteArrayList({"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    QVERIFY(downloads >= 2);
}

// Real answers of Squid 5.7, 6.14 and 7.6, two seconds apart, while four downloads ran at
// 4 KiB/s each: one process (Squid 7 frames it "by kid0"), one worker ("by kid1" in Squid 7), and
// two workers, each with its own frame. Then the idle answer of the same layout.
void TestActiveRequests::capturedWorkers_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArrayList>("clients");
    QTest::addColumn<Rows>("idle"); // the rows of the idle answer, after the two others

    const QByteArrayList all = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    const QByteArrayList downloads = {"127.0.0.2", "127.0.0.3"};
    const Rows nothing = {Titles, "||0 B|0 B||0.00 B/s|0.00 B/s"};
    for (const char *squid : {"squid5", "squid6", "squid7"}) {
        const QString folder = QString::fromLatin1(squid) + '/';
        QTest::addRow("%s one process", squid) << folder + "e_active_requests" << all << Rows();
        QTest::addRow("%s one worker", squid)
            << folder + "h_workers1_foreground_active_requests" << all << Rows();
        // The worker that took the manager's request is not listed.
        QTest::addRow("%s two workers", squid)
            << folder + "g_smp_active_requests" << downloads << nothing;
    }
}

void TestActiveRequests::capturedWorkers()
{
    QFETCH(QString, prefix);
    QFETCH(QByteArrayList, clients);
    QFETCH(Rows, idle);
    const QByteArray first = CapturedBody(prefix + "_1.http");
    const QByteArray second = CapturedBody(prefix + "_2.http");
    QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(prefix));

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    QCOMPARE(Analyse(table, first, snapshot), QString());
    QCOMPARE(Analyse(table, second, snapshot), QString());
    QByteArrayList groups;
    int downloads = 0;
    for (int row = 2; row < table.rowCount(); ++row) {
        if (table.kind(row) == RowKind::GroupHeader)
            groups.append(table.cellText(0, row).mid(5));
        if (table.kind(row) != RowKind::Connection || !table.cellText(1, row).contains("/big"))
            continue;
        // Each download measured against itself in the same worker two seconds before.
        const double speed = SpeedValue(table.cellText(6, row));
        QVERIFY2(speed > 3000 && speed < 5500, table.cellText(6, row).constData());
        QCOMPARE(table.cellText(5, row), QByteArray("0.00 B/s"));
        ++downloads;
    }
    QCOMPARE(groups, clients);
    QCOMPARE(downloads, 4);

    if (!idle.isEmpty()) {
        QCOMPARE(Analyse(table, CapturedBody(prefix + "_idle.http"), snapshot), QString());
        QCOMPARE(RowTexts(table), idle);
    }
}

void TestActiveRequests::errors_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("filling"); // the error comes once the grid is being filled
    QTest::addColumn<Rows>("rows"); // rows 1 to 4 after the error

    const TextList good =
        ClassicBlock("0x1", "read 520, wrote 10240", "10.0.0.7:3311", "/a", "2.000000");
    const TextList next = ClassicBlock("0x2", "read 1, wrote 1", "10.0.0.8:80", "/b", "1.000000");
    const TextList squid5 = CurrentBlock("0x3", "read 1, wrote 1", "10.0.0.9:80", "/c", "1.000000");
    const Rows emptied = {EmptyRow, EmptyRow, EmptyRow, EmptyRow};

    // A block cut short names its first missing line: + 4, else + 8, else + 14 (+ 12 for Squid 5).
    QTest::newRow("cut short before the address line")
        << JoinLines(good + next.mid(0, 3)) << "List index out of bounds (20)" << false << emptied;
    QTest::newRow("cut short before the uri line")
        << JoinLines(good + next.mid(0, 6)) << "List index out of bounds (24)" << false << emptied;
    QTest::newRow("cut short before the start line")
        << JoinLines(good + next.mid(0, 13)) << "List index out of bounds (30)" << false << emptied;
    QTest::newRow("Squid 5 block cut short before the start line")
        << JoinLines(good + squid5.mid(0, 10)) << "List index out of bounds (28)" << false
        << emptied;
    QTest::newRow("no address on the peer line")
        << Report({good, ClassicBlock("0x2", "read 1, wrote 1", "unknown", "/b", "1.000000")})
        << "'' is not a valid integer value" << false << emptied;

    // Errors while filling leave what was written to rows 2 to 4 (10.0.0.7 sorts first).
    const TextList later =
        ClassicBlock("0x9", "read 1, wrote 1", "192.168.1.20:1061", "/z", "1.000000");
    QTest::newRow("no read on the FD line, so other text is cut out")
        << Report({later, ClassicBlock("0x1", "wrote 10", "10.0.0.7:3311", "/a", "2.000000")})
        << "'te 10' is not a valid integer value" << true
        << Rows({EmptyRow, "     10.0.0.7||||||", "10.0.0.7:3311|/a|||||", EmptyRow});
    QTest::newRow("no wrote on the FD line")
        << Report({later, ClassicBlock("0x1", "read 520", "10.0.0.7:3311", "/a", "2.000000")})
        << "'' is not a valid integer value" << true
        << Rows({EmptyRow, "     10.0.0.7||||||", "10.0.0.7:3311|/a|520 B||||", EmptyRow});
    QTest::newRow("seconds that are not a number, in the second group")
        << Report({ClassicBlock("0x9", "read 1, wrote 1", "192.168.1.20:1061", "/z", "soon"), good})
        << "'soon' is not a valid floating point value" << true
        << Rows({EmptyRow, "     10.0.0.7||||||", "10.0.0.7:3311|/a|520 B|10.00 KB|2.00|new|new",
               "||520 B|10.00 KB||0.00 B/s|0.00 B/s"});
    // Two bad records: the first in the grid's order names its text.
    QTest::newRow("of two bad records, the first in order")
        << Report({ClassicBlock("0x9", "read 1, wrote 1", "192.168.1.20:1061", "/z", "later"),
               ClassicBlock("0x1", "read 5, wrote x", "10.0.0.7:3311", "/a", "1.0")})
        << "'x' is not a valid integer value" << true
        << Rows({EmptyRow, "     10.0.0.7||||||", "10.0.0.7:3311|/a|5 B||||", EmptyRow});
}

void TestActiveRequests::errors()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, message);
    QFETCH(bool, filling);
    QFETCH(Rows, rows);

    // As the first analysis: the header row has no titles unless filling had begun.
    {
        ConnectionsTable table;
        ConnectionSnapshot snapshot;
        QCOMPARE(Analyse(table, report, snapshot), message);
        QCOMPARE(table.rowCount(), 5);
        QCOMPARE(RowText(table, 0), filling ? Titles : EmptyRow);
        QCOMPARE(RowTexts(table).mid(1), rows);
        QVERIFY(snapshot.isEmpty());
        QVERIFY(snapshot.report().isEmpty());
    }

    // After a complete analysis of a longer grid: its snapshot stays for the next one.
    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    const QByteArray earlier = Report({
        ClassicBlock("0xe1", "read 5, wrote 5", "10.0.0.1:1", "/e1", "1.000000"),
        ClassicBlock("0xe2", "read 5, wrote 5", "10.0.0.2:1", "/e2", "1.000000"),
        ClassicBlock("0xe3", "read 5, wrote 5", "10.0.0.3:1", "/e3", "1.000000"),
    });
    QCOMPARE(Analyse(table, earlier, snapshot), QString());
    QCOMPARE(table.rowCount(), 11);

    QCOMPARE(Analyse(table, report, snapshot), message);
    QCOMPARE(table.rowCount(), 5);
    QCOMPARE(RowText(table, 0), Titles);
    QCOMPARE(RowTexts(table).mid(1), rows);
    QCOMPARE(snapshot.report(), earlier);
    // The next report is measured against the earlier one: no connection is new.
    const QByteArray again = Report({
        ClassicBlock("0xe1", "read 1029, wrote 5", "10.0.0.1:1", "/e1", "2.000000"),
    });
    QCOMPARE(Analyse(table, again, snapshot), QString());
    QCOMPARE(RowText(table, 3), QByteArray("10.0.0.1:1|/e1|1.00 KB|5 B|2.00|1024.00 B/s|0.00 B/s"));
}

void TestActiveRequests::clientKeys_data()
{
    QTest::addColumn<QByteArray>("addressLine");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("address");

    const auto row = [](const char *tag, const char *line, const char *key, const char *address) {
        QTest::newRow(tag) << QByteArray(line) << QByteArray(key) << QByteArray(address);
    };
    const char *const db87 = "x20010db8000000000000000000000007";
    row("IPv4 peer", "\tpeer: 10.0.0.7:3311", "0167772167", "10.0.0.7");
    row("IPv4 remote", "\tremote: 127.0.0.2:41974", "2130706434", "127.0.0.2");
    row("IPv4 without a port, as ExtractField cuts it", "\tpeer: 10.0.0.17", "0167772161",
        "10.0.0.1");
    row("bracketed IPv6", "\tremote: [2001:db8::7]:51234", db87, "[2001:db8::7]");
    row("bare IPv6, the port after the last colon", "\tpeer: 2001:db8::7:51234", db87,
        "2001:db8::7");
    row("another spelling of one address", "\tremote: [2001:DB8:0:0::7]:1", db87,
        "[2001:DB8:0:0::7]");
    row("all eight groups", "\tremote: [1:2:3:4:5:6:7:8]:80", "x00010002000300040005000600070008",
        "[1:2:3:4:5:6:7:8]");
    row("loopback", "\tremote: [::1]:3128", "x00000000000000000000000000000001", "[::1]");
    row("trailing zero groups", "\tpeer: 2001:db8:::51234", "x20010db8000000000000000000000000",
        "2001:db8::");
    row("IPv4-mapped", "\tpeer: ::ffff:10.0.0.7:3311", "x00000000000000000000ffff0a000007",
        "::ffff:10.0.0.7");
    row("a zone: grouped by its text", "\tremote: [FE80::1%eth0]:22", "yfe80::1%eth0",
        "[FE80::1%eth0]");
    row("two double colons: grouped by its text", "\tremote: [1::2::3]:80", "y1::2::3",
        "[1::2::3]");
    row("nine groups: grouped by its text", "\tremote: [1:2:3:4:5:6:7:8:9]:80",
        "y1:2:3:4:5:6:7:8:9", "[1:2:3:4:5:6:7:8:9]");
}

void TestActiveRequests::clientKeys()
{
    QFETCH(QByteArray, addressLine);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, address);

    const QByteArrayView peer = PeerOf(addressLine);
    QCOMPARE(ClientKey(addressLine, peer), key);
    QCOMPARE(ClientAddress(peer), address);
    // Any IPv6 key sorts after the highest IPv4 key, compared as text.
    QCOMPARE(key > "4294967295", key.size() != 10);
}

// The analysis against the plain reading of the same reports, three in a row each time: the same
// rows with the same texts, the same errors, the same speeds from the same previous records.
void TestActiveRequests::matchesThePlainReading()
{
    int errors = 0;
    for (quint32 seed = 1; seed <= 400; ++seed) {
        ReportMaker maker(seed);
        PlainAnalysis plain;
        ConnectionsTable table;
        ConnectionSnapshot snapshot;
        for (int refresh = 0; refresh < 3; ++refresh) {
            const QByteArray report = maker.report();
            const QString error = Analyse(table, report, snapshot);
            QCOMPARE(error, plain.analyse(report));
            QCOMPARE(RowTexts(table), plain.rows());
            errors += !error.isEmpty();
        }
    }
    QVERIFY2(errors > 40 && errors < 800, qPrintable(QString::number(errors)));
}

// The same with the rows ordered, grouped and filtered at random: the plain reading's rows and
// errors; the default grid's errors, snapshot and speeds for the history (of the same grouping);
// the counts of what is shown.
void TestActiveRequests::matchesThePlainReadingWithOptions()
{
    const QStringList filters = {"", "10.0.0.1", ":2", "/a", "ALICE", "2001", "b", "zz", "€"};
    const auto keys = [](const SpeedFeed &feed) {
        QStringList list;
        for (const SpeedHistory::KeySample &k : feed.keys)
            list.append(k.key + ' ' + QString::number(k.downloadSpeed) + ' '
                + QString::number(k.bytesMoved));
        list.sort();
        return list;
    };
    struct Refresh
    {
        ConnectionSnapshot snapshot;
        SpeedFeed speeds;
        QString error;
    };
    const auto analyse = [](ConnectionsTable &table, const QByteArray &report,
                             const ConnectionSnapshot &previous, const AnalysisOptions &options) {
        Refresh refresh;
        try {
            refresh.snapshot =
                FillActiveRequests(table, report, previous, options, &refresh.speeds);
        } catch (const Error &e) {
            refresh.error = e.message();
        }
        return refresh;
    };

    int shown = 0;
    for (quint32 seed = 1; seed <= 400; ++seed) {
        ReportMaker maker(seed);
        QRandomGenerator random(seed);
        PlainAnalysis plain;
        ConnectionsTable table;
        ConnectionsTable baseTable;
        ConnectionSnapshot snapshot;
        for (int refresh = 0; refresh < 3; ++refresh) {
            AnalysisOptions options;
            options.order = AnalysisOptions::Order(random.bounded(8));
            options.direction = random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
            options.grouping = AnalysisOptions::Grouping(random.bounded(2));
            options.filter = filters[random.bounded(int(filters.size()))];
            AnalysisOptions byGroupOnly;
            byGroupOnly.grouping = options.grouping;

            const QByteArray report = maker.report();
            const Refresh base = analyse(baseTable, report, snapshot, byGroupOnly);
            const Refresh arranged = analyse(table, report, snapshot, options);
            QCOMPARE(arranged.error, plain.analyse(report, options));
            QCOMPARE(RowTexts(table), plain.rows());
            QCOMPARE(arranged.error, base.error);
            if (!arranged.error.isEmpty())
                continue;
            QCOMPARE(arranged.snapshot.report(), report);
            QCOMPARE(arranged.snapshot.size(), base.snapshot.size());
            QCOMPARE(table.reportConnections(), arranged.snapshot.size());
            int rows = 0;
            for (int row = 2; row < table.rowCount(); ++row)
                rows += table.kind(row) == RowKind::Connection;
            QCOMPARE(table.shownConnections(), rows);
            shown += rows;
            QCOMPARE(arranged.speeds.totalDownload, base.speeds.totalDownload);
            QCOMPARE(arranged.speeds.totalUpload, base.speeds.totalUpload);
            QCOMPARE(keys(arranged.speeds), keys(base.speeds));
            snapshot = arranged.snapshot;
        }
    }
    QVERIFY2(shown > 500, qPrintable(QString::number(shown)));
}

QTEST_GUILESS_MAIN(TestActiveRequests)
#include "tst_activerequests.moc"
