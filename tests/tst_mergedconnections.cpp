// SPDX-License-Identifier: GPL-3.0-or-later
// One grid over several proxies' active_requests reports: the plain reading of their union, each
// connection measured against its own proxy's previous report, the Proxy column, and grouping and
// ordering by proxy.
#include "MadeUpBlocks.h"
#include "PlainAnalysis.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionReadings.h"
#include "util/Errors.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Rows = QList<QByteArray>;

// Every cell of every row, joined by '|' (a merged table has the Proxy column last).
Rows AllCells(const ConnectionsTable &table, int columns)
{
    Rows rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        QByteArray text;
        for (int column = 0; column < columns; ++column)
            text += (column > 0 ? "|" : "") + table.cellText(column, row);
        rows << text;
    }
    return rows;
}

QStringList Keys(const SpeedFeed &feed)
{
    QStringList keys;
    for (const SpeedHistory::KeySample &k : feed.keys)
        keys << k.key + ' ' + QString::number(k.downloadSpeed) + ' '
                + QString::number(k.bytesMoved);
    keys.sort();
    return keys;
}

// The connections of a few proxies, refresh after refresh: connections stay, grow, end and begin;
// clients come through several proxies. Every block reads, and a connection's id is its own
// across proxies, so that the union of the reports reads as one report of them all.
class Fleet
{
public:
    Fleet(quint32 seed, int proxies) : m_random(seed), m_proxies(size_t(proxies)) { }

    // Each proxy's next report, two seconds after the last.
    QList<QByteArray> reports()
    {
        QList<QByteArray> bodies;
        for (size_t p = 0; p < m_proxies.size(); ++p) {
            std::vector<Connection> &live = m_proxies[p];
            std::erase_if(live, [this](const Connection &) { return chance(20); });
            for (int n = m_random.bounded(5); n > 0; --n)
                live.push_back(newConnection(int(p)));
            const bool framed = chance(50);
            QByteArray body;
            int kid = -1;
            for (Connection &c : live) {
                c.read += m_random.bounded(3000);
                c.written += m_random.bounded(200000);
                c.seconds += 2;
                if (framed && c.kid != kid) {
                    if (kid >= 0)
                        body += "} by kid" + QByteArray::number(kid) + "\n\n";
                    kid = c.kid;
                    body += "by kid" + QByteArray::number(kid) + " {\n";
                }
                const QByteArray counts = "read " + QByteArray::number(c.read) + ", wrote "
                    + QByteArray::number(c.written);
                const QByteArray seconds = QByteArray::number(c.seconds, 'f', 6);
                body += JoinLines(c.classic
                        ? ClassicBlock(c.id, counts, c.peer, c.uri, seconds, c.user)
                        : CurrentBlock(c.id, counts, c.peer, c.uri, seconds, c.user));
            }
            if (kid >= 0)
                body += "} by kid" + QByteArray::number(kid) + "\n\n";
            bodies << body;
        }
        return bodies;
    }

private:
    struct Connection
    {
        QByteArray id, peer, uri, user;
        int kid = 1;
        bool classic = false;
        qint64 read = 0, written = 0;
        double seconds = 0;
    };

    bool chance(int percent) { return m_random.bounded(100) < percent; }
    QByteArray pick(std::initializer_list<const char *> texts)
    {
        return *(texts.begin() + m_random.bounded(int(texts.size())));
    }
    Connection newConnection(int proxy)
    {
        Connection c;
        c.id = "0x" + QByteArray::number(proxy) + "f" + QByteArray::number(++m_serial, 16);
        c.peer = pick({"10.0.0.1", "10.0.0.2", "192.168.1.20", "[2001:db8::1]"}) + ':'
            + QByteArray::number(1000 + m_random.bounded(4));
        c.uri = pick({"http://a/", "http://A/x", "http://b/", "/c"});
        c.user = pick({"-", "alice", "Alice", "bob"});
        c.kid = 1 + m_random.bounded(2);
        c.classic = chance(20);
        c.read = m_random.bounded(1000);
        c.written = m_random.bounded(100000);
        c.seconds = m_random.bounded(100) / 8.0;
        return c;
    }

    QRandomGenerator m_random;
    std::vector<std::vector<Connection>> m_proxies;
    int m_serial = 0;
};

// Two proxies that both have connection 0xa1 begun at the same time, with different counts: each
// is measured against its own proxy's previous report. Client 10.0.0.1 comes through both.
//   alpha  0xa1 10.0.0.1:1  1000 B down in 2 s     0xb2 10.0.0.2:2 (bob), new
//   Beta   0xa1 10.0.0.1:9  4000 B down in 2 s (8000 against alpha's)
QByteArray AlphaReport(bool second)
{
    if (!second)
        return Report(CurrentBlock("0xa1", "read 0, wrote 1000", "10.0.0.1:1", "/a", "1.000000"));
    return Report({CurrentBlock("0xa1", "read 0, wrote 3000", "10.0.0.1:1", "/a", "3.000000"),
        CurrentBlock("0xb2", "read 10, wrote 10", "10.0.0.2:2", "/b", "1.000000", "bob")});
}

QByteArray BetaReport(bool second)
{
    return Report(CurrentBlock("0xa1", second ? "read 0, wrote 9000" : "read 0, wrote 5000",
        "10.0.0.1:9", "/z", second ? "3.000000" : "1.000000"));
}

} // namespace

class TestMergedConnections : public QObject
{
    Q_OBJECT

private slots:
    void matchesThePlainReadingOfTheUnion();
    void eachProxyAgainstItsOwn_data();
    void eachProxyAgainstItsOwn();
    void aRepeatedReportMovesNoBytesAgain();
};

// The merged grid of a few proxies, three refreshes in a row with choices at random: the rows
// and texts the plain reading gives for the union of their reports, the counts, and the same
// speeds for the history as the grid of the union.
void TestMergedConnections::matchesThePlainReadingOfTheUnion()
{
    const QStringList filters = {"", "10.0.0.1", ":100", "/a", "ALICE", "2001", "zz"};
    int shown = 0;
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator random(seed);
        const int count = 1 + random.bounded(4);
        Fleet fleet(seed, count);
        PlainAnalysis plain;
        ConnectionSnapshot unionSnapshot;
        std::vector<ProxyConnections> proxies(static_cast<size_t>(count));
        for (int p = 0; p < count; ++p)
            proxies[size_t(p)].name = "proxy" + QByteArray::number(p);
        for (int refresh = 0; refresh < 3; ++refresh) {
            AnalysisOptions options;
            options.order = AnalysisOptions::Order(random.bounded(8));
            options.direction = random.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
            options.grouping = AnalysisOptions::Grouping(random.bounded(2));
            options.filter = filters[random.bounded(int(filters.size()))];

            const QList<QByteArray> reports = fleet.reports();
            QByteArray all;
            for (int p = 0; p < count; ++p) {
                ProxyConnections &proxy = proxies[size_t(p)];
                proxy.previous = proxy.current;
                proxy.current = ReadConnections(reports[p], proxy.previous).snapshot;
                all += reports[p];
            }
            ConnectionsTable merged;
            SpeedFeed speeds;
            FillMergedConnections(merged, proxies, options, &speeds);
            QCOMPARE(plain.analyse(all, options), QString());
            QCOMPARE(AllCells(merged, ConnectionsTable::ColumnCount), plain.rows());

            ConnectionsTable whole;
            SpeedFeed wholeSpeeds;
            AnalysisOptions byGroupOnly;
            byGroupOnly.grouping = options.grouping;
            unionSnapshot =
                FillActiveRequests(whole, all, unionSnapshot, byGroupOnly, &wholeSpeeds);
            QCOMPARE(merged.reportConnections(), unionSnapshot.size());
            QCOMPARE(speeds.totalDownload, wholeSpeeds.totalDownload);
            QCOMPARE(speeds.totalUpload, wholeSpeeds.totalUpload);
            QCOMPARE(Keys(speeds), Keys(wholeSpeeds));
            shown += int(merged.shownConnections());
        }
    }
    QVERIFY2(shown > 1000, qPrintable(QString::number(shown)));
}

void TestMergedConnections::eachProxyAgainstItsOwn_data()
{
    using Order = AnalysisOptions::Order;
    using Grouping = AnalysisOptions::Grouping;
    QTest::addColumn<AnalysisOptions>("options");
    QTest::addColumn<Rows>("rows");

    const QByteArray titles = "Peer|URL|UL|DL|Sec. ago|UL Speed|DL Speed|Proxy";
    const QByteArray total = "||10 B|11.73 KB||0.00 B/s|2.93 KB/s|";
    const QByteArray alphaA1 = "10.0.0.1:1|/a|0 B|2.93 KB|3.00|0.00 B/s|1000.00 B/s|alpha";
    const QByteArray betaA1 = "10.0.0.1:9|/z|0 B|8.79 KB|3.00|0.00 B/s|1.95 KB/s|Beta";
    const QByteArray bob = "10.0.0.2:2|/b|10 B|10 B|1.00|new|new|alpha";
    const auto header = [](const QByteArray &name) {
        return "     " + name + "|||||||";
    };
    const auto subtotal = [](const QByteArray &sums) {
        return "||" + sums + "|";
    };

    // One client through two proxies: one group, one subtotal over both.
    QTest::newRow("by client") << AnalysisOptions()
                               << Rows {titles, total, header("10.0.0.1"), alphaA1, betaA1,
                                      subtotal("0 B|11.72 KB||0.00 B/s|2.93 KB/s"),
                                      header("10.0.0.2"), bob,
                                      subtotal("10 B|10 B||0.00 B/s|0.00 B/s")};
    AnalysisOptions byProxy;
    byProxy.grouping = Grouping::Proxy;
    QTest::newRow("by proxy, names in letter order")
        << byProxy
        << Rows {titles, total, header("alpha"), alphaA1, bob,
               subtotal("10 B|2.94 KB||0.00 B/s|1000.00 B/s"), header("Beta"), betaA1,
               subtotal("0 B|8.79 KB||0.00 B/s|1.95 KB/s")};
    QTest::newRow("ordered by proxy, the other way")
        << AnalysisOptions().orderedBy(Order::Proxy).clickedColumn(ConnectionsTable::ProxyColumn)
        << Rows {titles, total, header("10.0.0.1"), betaA1, alphaA1,
               subtotal("0 B|11.72 KB||0.00 B/s|2.93 KB/s"), header("10.0.0.2"), bob,
               subtotal("10 B|10 B||0.00 B/s|0.00 B/s")};
}

// Connection 0xa1 begun at the same moment on both proxies has each proxy's own speed, which it
// would not have measured against the other's report: from the numeric reading, which measured
// it, and from the grid's analysis, whose records the merge measures against their own previous.
void TestMergedConnections::eachProxyAgainstItsOwn()
{
    QFETCH(AnalysisOptions, options);
    QFETCH(Rows, rows);
    for (const bool byGrid : {false, true}) {
        std::vector<ProxyConnections> proxies {{"alpha", {}, {}}, {"Beta", {}, {}}};
        for (const bool second : {false, true}) {
            for (ProxyConnections &proxy : proxies) {
                proxy.previous = proxy.current;
                const QByteArray report =
                    proxy.name == "alpha" ? AlphaReport(second) : BetaReport(second);
                ConnectionsTable grid;
                proxy.current = byGrid ? FillActiveRequests(grid, report, proxy.previous)
                                       : ReadConnections(report, proxy.previous).snapshot;
            }
        }
        ConnectionsTable table;
        SpeedFeed speeds;
        FillMergedConnections(table, proxies, options, &speeds);
        QVERIFY(table.isMerged());
        QCOMPARE(table.columnCount(), 8);
        QCOMPARE(AllCells(table, table.columnCount()), rows);
        QCOMPARE(table.shownConnections(), 3);
        QCOMPARE(speeds.totalDownload, 1000.0 + 2000.0);
    }
}

// Merged again before alpha polled anew: alpha's speeds count as before, the bytes it moved (which
// the history has) not twice.
void TestMergedConnections::aRepeatedReportMovesNoBytesAgain()
{
    std::vector<ProxyConnections> proxies {{"alpha", {}, {}}, {"Beta", {}, {}}};
    for (const bool second : {false, true}) {
        for (ProxyConnections &proxy : proxies) {
            proxy.previous = proxy.current;
            const QByteArray report =
                proxy.name == "alpha" ? AlphaReport(second) : BetaReport(second);
            proxy.current = ReadConnections(report, proxy.previous).snapshot;
        }
    }
    for (const AnalysisOptions &options :
        {AnalysisOptions(), AnalysisOptions().orderedBy(AnalysisOptions::Order::Downloaded)}) {
        ConnectionsTable table;
        SpeedFeed speeds;
        FillMergedConnections(table, proxies, options, &speeds);
        QCOMPARE(Keys(speeds), (QStringList {"10.0.0.1 3000 6000", "10.0.0.2 0 20"}));
        proxies[0].repeated = true;
        FillMergedConnections(table, proxies, options, &speeds);
        QCOMPARE(speeds.totalDownload, 3000.0);
        QCOMPARE(Keys(speeds), (QStringList {"10.0.0.1 3000 4000"}));
        proxies[0].repeated = false;
    }
}

QTEST_GUILESS_MAIN(TestMergedConnections)
#include "tst_mergedconnections.moc"
