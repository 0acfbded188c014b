// SPDX-License-Identifier: GPL-3.0-or-later
// What each client moved, from snapshot to snapshot of active_requests: counted once whatever
// Squid does with its connections between two polls, and kept in at most so many series per proxy
// with the rest in "other", whatever the number of clients seen.
#include "MadeUpBlocks.h"
#include "exporter/BoundedSeries.h"
#include "exporter/ConnectionCounter.h"
#include "exporter/MetricsState.h"

#include <QTest>
#include <malloc.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QByteArray Early = "1797359440.000000";
const QByteArray Later = "1797359500.000000";

// A block of a download: `wrote` bytes to the client at `peer`, begun at `start`.
TextList Download(const QByteArray &id, const QByteArray &peer, qint64 wrote,
    const QByteArray &start = Early, qint64 read = 100)
{
    return StartedAt(start,
        CurrentBlock(id,
            "read " + QByteArray::number(read) + ", wrote " + QByteArray::number(wrote), peer,
            "http://origin/file", "1.000000"));
}

QByteArray Kid(int kid, const TextList &block)
{
    const QByteArray n = QByteArray::number(kid);
    return "by kid" + n + " {\n" + JoinLines(block) + "} by kid" + n + "\n";
}

// One poll of the sequence: a report, or a poll that failed ("failed"), or time passing
// ("wait N": N seconds more than the period).
using Polls = QList<QByteArray>;

// What each client moved over the polls, "client=downloaded/uploaded ..." in client order.
QByteArray Totals(const Polls &polls)
{
    ConnectionCounter counter(std::chrono::seconds(30));
    QMap<QByteArray, QPair<quint64, quint64>> totals;
    Clock::time_point now {};
    for (const QByteArray &poll : polls) {
        now += 2s;
        if (poll == "failed")
            continue;
        if (poll.startsWith("wait ")) {
            now += std::chrono::seconds(poll.mid(5).toInt());
            continue;
        }
        const ConnectionReadings readings = ReadConnections(poll, {});
        for (const MovedBytes &moved : counter.count(readings, now).moved) {
            auto &sum = totals[moved.client.toByteArray()];
            sum.first += moved.downloaded;
            sum.second += moved.uploaded;
        }
    }
    QByteArrayList text;
    for (auto at = totals.cbegin(); at != totals.cend(); ++at)
        text << at.key() + '=' + QByteArray::number(at->first) + '/'
                + QByteArray::number(at->second);
    return text.join(' ');
}

// The series as "key=downloaded ..." in key order, and "other" last.
QByteArray SeriesText(const BoundedSeries &series)
{
    QMap<QByteArray, quint64> sorted;
    for (auto at = series.series().cbegin(); at != series.series().cend(); ++at)
        sorted.insert(at.key(), at->downloaded);
    QByteArrayList text;
    for (auto at = sorted.cbegin(); at != sorted.cend(); ++at)
        text << at.key() + '=' + QByteArray::number(*at);
    text << "other=" + QByteArray::number(series.otherDownloaded());
    return text.join(' ');
}

} // namespace

class TestTrafficCounting : public QObject
{
    Q_OBJECT

private slots:
    void snapshotSequences_data();
    void snapshotSequences();
    void rememberedConnectionsAreBounded();
    void boundedSeries_data();
    void boundedSeries();
    void hundredThousandClients();
};

void TestTrafficCounting::snapshotSequences_data()
{
    QTest::addColumn<Polls>("polls");
    QTest::addColumn<QByteArray>("totals");

    QTest::newRow("new: its whole count")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 1000, Early, 300))}
        << QByteArray("10.0.0.1=1000/300");
    QTest::newRow("grown: what it moved since")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 1000)),
               Report(Download("0xa", "10.0.0.1:1001", 5000, Early, 150))}
        << QByteArray("10.0.0.1=5000/150");
    QTest::newRow("gone: nothing more") << Polls {Report(Download("0xa", "10.0.0.1:1001", 1000)),
        QByteArray(), QByteArray()} << QByteArray("10.0.0.1=1000/100");
    QTest::newRow("reused id, another client: new")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 9000)),
               Report(Download("0xa", "10.0.0.2:2002", 500, Later))}
        << QByteArray("10.0.0.1=9000/100 10.0.0.2=500/100");
    QTest::newRow("reused id, new start, counts down: new")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 9000)),
               Report(Download("0xa", "10.0.0.1:1001", 300, Later, 50))}
        << QByteArray("10.0.0.1=9300/150");
    // Squid's counts are the connection's: the next request on it shows the earlier ones' bytes.
    QTest::newRow("keep-alive: the next request on the connection")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 300000)), QByteArray(),
               Report(Download("0xa", "10.0.0.1:1001", 350000, Later, 200))}
        << QByteArray("10.0.0.1=350000/200");
    QTest::newRow("keep-alive idle longer than remembered")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 300000)), QByteArray(), "wait 60",
               Report(Download("0xa", "10.0.0.1:1001", 350000, Later, 200))}
        << QByteArray("10.0.0.1=650000/300");
    QTest::newRow("pipelined: two requests of one connection") << Polls {Report(
        {Download("0xa", "10.0.0.1:1001", 700), Download("0xa", "10.0.0.1:1001", 700, Later)})}
                                                               << QByteArray("10.0.0.1=700/100");
    // The restarted worker's connections are new, whatever their ids; the other worker's go on.
    QTest::newRow("worker restart") << Polls {Kid(1, Download("0xa", "10.0.0.1:1001", 8000))
            + Kid(2, Download("0xa", "10.0.0.2:2002", 100)),
        Kid(1, Download("0xa", "10.0.0.1:1001", 50, Later))
            + Kid(2, Download("0xa", "10.0.0.2:2002", 300))}
                                    << QByteArray("10.0.0.1=8050/200 10.0.0.2=300/100");
    QTest::newRow("a poll that failed in between")
        << Polls {Report(Download("0xa", "10.0.0.1:1001", 1000)), "failed",
               Report(
                   {Download("0xa", "10.0.0.1:1001", 3000), Download("0xb", "10.0.0.2:2002", 500)})}
        << QByteArray("10.0.0.1=3000/100 10.0.0.2=500/100");
    QTest::newRow("the cache manager's requests")
        << Polls {Report({CurrentBlock("0xc", "read 178, wrote 0", "127.0.0.1:5001",
                              "cache_object://localhost/active_requests", "0.000000"),
               CurrentBlock("0xd", "read 178, wrote 90", "127.0.0.1:5002",
                   "http://127.0.0.1:3128/squid-internal-mgr/info", "0.000000")})}
        << QByteArray();
}

// Each sequence of snapshots, through the counter: every byte counted once.
void TestTrafficCounting::snapshotSequences()
{
    QFETCH(Polls, polls);
    QFETCH(QByteArray, totals);
    QCOMPARE(Totals(polls), totals);
}

// However many connections come and go, the counter keeps at most those of the last poll and
// the ones it may remember.
void TestTrafficCounting::rememberedConnectionsAreBounded()
{
    ConnectionCounter counter(std::chrono::hours(1), 1000);
    Clock::time_point now {};
    for (int poll = 0; poll < 200; ++poll) {
        QByteArray report;
        for (int i = 0; i < 50; ++i)
            report += Report(Download("0x" + QByteArray::number(poll * 50 + i, 16),
                "10.0." + QByteArray::number(i) + ".1:4000", 10));
        now += 2s;
        const ConnectionCounter::Result result = counter.count(ReadConnections(report, {}), now);
        QCOMPARE(result.connections, 50);
        QCOMPARE(result.moved.size(), size_t(50)); // every one new
        QVERIFY(counter.trackedConnections() <= 1050);
    }
    QCOMPARE(counter.trackedConnections(), size_t(1050));
}

void TestTrafficCounting::boundedSeries_data()
{
    QTest::addColumn<int>("maxSeries");
    QTest::addColumn<QList<QByteArray>>("polls"); // "key=bytes ..." each, 10 s apart
    QTest::addColumn<QByteArray>("series");

    QTest::newRow("room for all") << 5 << QList<QByteArray> {"a=1 b=2", "a=3 c=4"}
                                  << QByteArray("a=4 b=2 c=4 other=0");
    QTest::newRow("the rest in other") << 2 << QList<QByteArray> {"a=100 b=50 c=10", "c=1000 a=1"}
                                       << QByteArray("a=101 b=50 other=1010");
    QTest::newRow("the most bytes get the room")
        << 2 << QList<QByteArray> {"a=5 b=500 c=50"} << QByteArray("b=500 c=50 other=5");
    QTest::newRow("several connections of one key")
        << 1 << QList<QByteArray> {"a=5 b=3 b=3"} << QByteArray("b=6 other=5");
    QTest::newRow("none") << 0 << QList<QByteArray> {"a=5 b=3"} << QByteArray("other=8");
    // Forgotten after 25 s idle: b, which moved more, gets the room; a, back, goes to other.
    QTest::newRow("idle series forgotten")
        << 1 << QList<QByteArray> {"a=100", "b=10", "b=10", "", "b=7 a=1"}
        << QByteArray("b=7 other=21");
    // A user called "other" would be a second series of that name.
    QTest::newRow("a key called other")
        << 5 << QList<QByteArray> {"other=4 a=1"} << QByteArray("a=1 other=4");
    QTest::newRow("not admitted") << 5 << QList<QByteArray> {"a=1 denied=9"}
                                  << QByteArray("a=1 other=9");
}

// At most so many series; what the rest move adds to "other"; a series stays until idle.
void TestTrafficCounting::boundedSeries()
{
    QFETCH(int, maxSeries);
    QFETCH(QList<QByteArray>, polls);
    QFETCH(QByteArray, series);
    BoundedSeries bounded(maxSeries, 25s, [](QByteArrayView key) { return key != "denied"; });
    Clock::time_point now {};
    quint64 lastOther = 0;
    for (const QByteArray &poll : polls) {
        now += 10s;
        std::vector<BoundedSeries::Moved> moves;
        const QList<QByteArray> items = poll.split(' ');
        for (const QByteArray &item : items) {
            if (!item.isEmpty())
                moves.push_back({QByteArrayView(item).first(item.indexOf('=')), 0,
                    item.mid(item.indexOf('=') + 1).toULongLong()});
        }
        bounded.add(moves, now);
        QVERIFY(bounded.otherDownloaded() >= lastOther);
        lastOther = bounded.otherDownloaded();
        QVERIFY(bounded.series().size() <= maxSeries);
    }
    QCOMPARE(SeriesText(bounded), series);
}

// 100,000 clients that come and go, through the counter and the state the metrics are made
// from: at most max-clients series per family and "other", every byte in one of them, and memory
// that stops growing once the series are full.
void TestTrafficCounting::hundredThousandClients()
{
    constexpr int MaxClients = 500;
    constexpr int PerPoll = 100;
    SeriesLimits limits;
    limits.maxSeries = MaxClients;
    limits.perUser = true;
    MetricsState state({QStringLiteral("p")}, limits, QStringLiteral("test"));
    ConnectionCounter counter;
    PollOutcome ok;
    Clock::time_point now {};
    quint64 moved = 0;
    // Read only where the allocator's figures mean something (below).
    [[maybe_unused]] size_t allocatedAtHalf = 0;
    for (int poll = 0; poll < 1000; ++poll) {
        QByteArray report;
        for (int i = 0; i < PerPoll; ++i) {
            const int client = poll * PerPoll + i;
            const QByteArray address = "10." + QByteArray::number(client >> 16) + '.'
                + QByteArray::number((client >> 8) & 255) + '.' + QByteArray::number(client & 255);
            report += Report(CurrentBlock("0x" + QByteArray::number(client, 16),
                "read 10, wrote " + QByteArray::number(1000 + i), address + ":4000", "/f", "1.0",
                "user" + QByteArray::number(client)));
            moved += 1000 + i;
        }
        now += 2s;
        const ConnectionCounter::Result counted = counter.count(ReadConnections(report, {}), now);
        state.recordConnections(0, ok, &counted, now);
        if (poll == 499)
            allocatedAtHalf = mallinfo2().uordblks;
    }
    QCOMPARE(state.clientSeries(0), MaxClients);
    QCOMPARE(state.userSeries(0), MaxClients);
    quint64 served = 0;
    for (const prometheus::MetricFamily &family : state.collect()) {
        if (family.name.find("_downloaded_bytes_total") == std::string::npos)
            continue;
        QCOMPARE(family.metric.size(), size_t(MaxClients + 1));
        if (family.name == "squid_client_downloaded_bytes_total") {
            for (const prometheus::ClientMetric &metric : family.metric)
                served += quint64(metric.counter.value);
        }
    }
    QCOMPARE(served, moved);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The allocator's figures mean nothing under a sanitizer, which allocates its own way.
    const qint64 growth = qint64(mallinfo2().uordblks) - qint64(allocatedAtHalf);
    QVERIFY2(growth < 512 * 1024, qPrintable(QString::number(growth)));
#endif
}

QTEST_GUILESS_MAIN(TestTrafficCounting)
#include "tst_trafficcounting.moc"
