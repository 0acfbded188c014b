// SPDX-License-Identifier: GPL-3.0-or-later
// Several proxies watched at once: each one's status from its own polls (a refusal diagnosed, a
// stall holding up no other), the figures of the proxy as a whole, and one merged grid of their
// connections made once for answers that come together.
#include "CapturedAnswer.h"
#include "FakeProxy.h"
#include "MadeUpBlocks.h"
#include "SquidlikeProxy.h"
#include "session/ProxyFleet.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

ProxyEntry EntryOf(const SquidlikeProxy &proxy, const QString &name)
{
    return {name, "127.0.0.1", proxy.port()};
}

QByteArray TwoClients(const QByteArray &id)
{
    return Report({CurrentBlock(id + "1", "read 1, wrote 100", "10.0.0.1:1", "/a", "1.0"),
        CurrentBlock(id + "2", "read 1, wrote 100", "10.0.0.2:2", "/b", "1.0", "bob")});
}

QStringList FirstColumn(const ConnectionsTable &table)
{
    QStringList texts;
    for (int row = 2; row < table.rowCount(); ++row) {
        if (table.kind(row) != RowKind::Subtotal)
            texts << QString::fromLatin1(table.cellText(0, row)).trimmed() + ' '
                    + QString::fromUtf8(table.cellText(ConnectionsTable::ProxyColumn, row));
    }
    return texts;
}

} // namespace

class TestProxyFleet : public QObject
{
    Q_OBJECT

private slots:
    void proxiesPolledAndMerged();
    void refusalAndStallHoldUpNoOther();
    void answersTogetherMergeOnce();
    void figuresFromCountersGrowth();
    void recordedSquids();
    void mergesWriteIntoTheSetBeforeLast();
};

// Two proxies polled together: each status with its figures, one grid of both their connections,
// a client through both one group.
void TestProxyFleet::proxiesPolledAndMerged()
{
    SquidlikeProxy north(TwoClients("0xa"));
    SquidlikeProxy south(
        Report(CurrentBlock("0xb1", "read 1, wrote 5", "10.0.0.1:9", "/c", "1.0")));
    ProxyFleet fleet;
    fleet.setPeriod(100ms);
    QSignalSpy merged(&fleet.connections(), &MergedConnections::tableMerged);
    fleet.setProxies({EntryOf(north, "North"), EntryOf(south, "Süd")});
    QCOMPARE(fleet.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        fleet.status(0).polled && fleet.status(1).polled && !fleet.status(1).version.isEmpty(),
        10000);
    const ProxyStatus &status = fleet.status(0);
    QVERIFY2(status.outcome.ok(), qPrintable(status.outcome.detail));
    QVERIFY(status.diagnosis.isNone());
    QCOMPARE(status.connections, qsizetype(2));
    QCOMPARE(status.connectedClients, qsizetype(2));
    QVERIFY(status.lastAnswerMs > 0);
    QCOMPARE(fleet.status(1).version, QByteArray("6.14"));
    QCOMPARE(fleet.status(1).uptimeSeconds, 42.5);
    QCOMPARE(fleet.status(1).clients(), qsizetype(3)); // the info report's count

    QTRY_VERIFY_WITH_TIMEOUT(!merged.isEmpty()
            && merged.last().first().value<ConnectionsTable>().reportConnections() == 3,
        10000);
    const auto table = merged.last().first().value<ConnectionsTable>();
    QCOMPARE(FirstColumn(table),
        (QStringList {
            "10.0.0.1 ", "10.0.0.1:1 North", "10.0.0.1:9 Süd", "10.0.0.2 ", "10.0.0.2:2 North"}));

    // A proxy removed leaves the grid with its connections; the one that stays keeps its status.
    const qint64 answered = fleet.status(0).lastAnswerMs;
    fleet.setProxies({EntryOf(north, "Renamed")});
    QCOMPARE(fleet.size(), 1);
    QCOMPARE(fleet.entry(0).name, QStringLiteral("Renamed"));
    QVERIFY(fleet.status(0).lastAnswerMs >= answered);
    QTRY_VERIFY_WITH_TIMEOUT(
        merged.last().first().value<ConnectionsTable>().reportConnections() == 2, 10000);
}

// A proxy that refuses is diagnosed in its status and shows no connections; one that stalls
// shows none until its time is up; the third goes on polling at its period all the while.
void TestProxyFleet::refusalAndStallHoldUpNoOther()
{
    SquidlikeProxy working(TwoClients("0xc"));
    FakeProxy refusing(
        {FakeStep::send("HTTP/1.0 403 Forbidden\r\n\r\n<p>denied</p>"), FakeStep::close()});
    QVERIFY(refusing.listen());
    FakeProxy stalling({FakeStep::send(Ok), FakeStep::stall()});
    QVERIFY(stalling.listen());
    ProxyFleet fleet;
    fleet.setPeriod(50ms);
    QSignalSpy changes(&fleet, &ProxyFleet::statusChanged);
    fleet.setProxies({EntryOf(working, "working"), {"refusing", "127.0.0.1", refusing.port()},
        {"stalling", "127.0.0.1", stalling.port()}});
    QTRY_VERIFY_WITH_TIMEOUT(fleet.status(1).polled, 10000);
    const ProxyStatus &refused = fleet.status(1);
    QCOMPARE(refused.outcome.name(), QByteArray("http_403"));
    QCOMPARE(refused.diagnosis.kind, Diagnosis::Kind::Forbidden);
    QVERIFY(refused.diagnosis.lines.contains("acl kelmaro src 127.0.0.1"));
    QVERIFY(refused.current.isEmpty());

    const auto workingPolls = [&] {
        return std::count_if(changes.cbegin(), changes.cend(),
            [](const QList<QVariant> &args) { return args.first().toInt() == 0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(workingPolls() >= 20, 10000);
    QVERIFY(!fleet.status(2).polled); // still waiting for its answer
    QCOMPARE(stalling.requests().size(), 1);
    QVERIFY(fleet.status(0).outcome.ok());
}

// Reports that come within the settling time make one table and one point of the history; the
// bytes a report moved count once however often it is merged.
void TestProxyFleet::answersTogetherMergeOnce()
{
    MergedConnections connections;
    QSignalSpy merged(&connections, &MergedConnections::tableMerged);
    const auto read = [](const QByteArray &report) {
        return ReadConnections(report, {}).snapshot;
    };
    const ConnectionSnapshot a = read(TwoClients("0xa"));
    const ConnectionSnapshot b = read(TwoClients("0xb"));
    connections.setProxies({{"a", a, {}, false}});
    connections.setProxies({{"a", a, {}, false}, {"b", {}, {}, false}});
    connections.setProxies({{"a", a, {}, false}, {"b", b, {}, false}});
    QVERIFY(connections.busy());
    QTRY_VERIFY(!connections.busy());
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged.first().first().value<ConnectionsTable>().reportConnections(), 4);
    QCOMPARE(connections.history().size(), 1);
    QCOMPARE(connections.history().bytesMoved(QStringLiteral("10.0.0.1")), 202);

    // Only b polled anew: a's bytes are not counted again.
    connections.setProxies({{"a", a, {}, false}, {"b", read(TwoClients("0xd")), {}, false}});
    QTRY_VERIFY_WITH_TIMEOUT(merged.size() == 2 && !connections.busy(), 5000);
    QCOMPARE(connections.history().bytesMoved(QStringLiteral("10.0.0.1")), 202 + 101);

    // A change of order re-arranges what is shown at once, without a point.
    QSignalSpy rearranged(&connections, &MergedConnections::tableRearranged);
    connections.setOptions(AnalysisOptions().orderedBy(AnalysisOptions::Order::Proxy));
    QVERIFY(rearranged.wait(5000));
    QCOMPARE(connections.history().size(), 2);
}

void TestProxyFleet::figuresFromCountersGrowth()
{
    ProxyStatus status;
    FiguresPoll first;
    first.info = InfoFigures {};
    first.info->version = "7.6";
    first.info->uptimeSeconds = 100.0;
    first.info->clients = 12;
    first.info->httpRequests = 900;
    first.info->requestsPerMinute = 600.0;
    first.info->requestHitRatio.fiveMinutes = 0.5;
    first.counters =
        CounterFigures {{{"client_http.requests", 900}, {"client_http.hits", 400}}, {}};
    status.takeFigures(first, 10000);
    QCOMPARE(status.requestsPerSecond, 10.0); // the info's average over the run, until a second
    QCOMPARE(status.hitRatio, 0.5);
    QCOMPARE(status.clients(), qsizetype(12));

    FiguresPoll second = first;
    second.counters =
        CounterFigures {{{"client_http.requests", 1000}, {"client_http.hits", 425}}, {}};
    status.takeFigures(second, 12000);
    QCOMPARE(status.requestsPerSecond, 50.0); // 100 requests in 2 s
    QCOMPARE(status.hitRatio, 0.25);

    // Squid restarted: its counters begin again; the info's figures stand until the next growth.
    FiguresPoll restarted = first;
    restarted.counters =
        CounterFigures {{{"client_http.requests", 5}, {"client_http.hits", 0}}, {}};
    status.takeFigures(restarted, 14000);
    QCOMPARE(status.requestsPerSecond, 10.0);
}

// The recorded answers of Squid 6.14, of Squid 7.6, which refuses the first request form, and of
// Squid 7.6 with two workers: each proxy's figures, and every worker's connections in the grid.
void TestProxyFleet::recordedSquids()
{
    struct Recorded
    {
        QString activeRequests, info;
        bool originOnly;
    };
    const Recorded releases[] = {
        {"squid6/e_active_requests_1.http", "squid6/a_cache_object_info.http", false},
        {"squid7/e_active_requests_1.http", "squid7/e_info.http", true},
        {"squid7/g_smp_active_requests_1.http", "squid7/g_smp_info.http", true},
    };
    std::vector<std::unique_ptr<FakeProxy>> fakes;
    QList<ProxyEntry> entries;
    for (const Recorded &release : releases) {
        auto fake = std::make_unique<FakeProxy>();
        fake->setResponder([release](const QByteArray &request) {
            if (release.originOnly && request.startsWith("GET cache_object:"))
                return Replay(QStringLiteral("squid7/a_cache_object_info.http"));
            if (request.contains("/active_requests "))
                return Replay(release.activeRequests);
            if (request.contains("/info "))
                return Replay(release.info);
            return FakeScript {FakeStep::send("HTTP/1.1 404 Not Found\r\n\r\n"), FakeStep::close()};
        });
        QVERIFY(fake->listen());
        entries << ProxyEntry {
            release.activeRequests.section(u'/', 0, 0), "127.0.0.1", fake->port()};
        fakes.push_back(std::move(fake));
    }
    ProxyFleet fleet;
    fleet.setPeriod(100ms);
    QSignalSpy merged(&fleet.connections(), &MergedConnections::tableMerged);
    fleet.setProxies(entries);
    const QByteArray versions[] = {"6.14-VCS", "7.6-VCS", "7.6-VCS"};
    const qsizetype connections[] = {5, 5, 4};
    for (int i = 0; i < 3; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(fleet.status(i).version, versions[i], 10000);
        QVERIFY2(fleet.status(i).outcome.ok(), qPrintable(fleet.status(i).outcome.detail));
        QCOMPARE(fleet.status(i).connections, connections[i]);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!merged.isEmpty()
            && merged.last().first().value<ConnectionsTable>().reportConnections() == 14,
        10000);
    // Squid 7 is asked in the origin form from its first refusal on.
    QVERIFY(fakes[1]->requests().last().startsWith("GET /squid-internal-mgr/"));
}

// Once no table shows it any more, the merged set before last is written into again, and its
// rows are the new reports' own.
void TestProxyFleet::mergesWriteIntoTheSetBeforeLast()
{
    MergedConnections connections;
    QList<const ConnectionRecords *> sets;
    QList<qsizetype> counts;
    connect(
        &connections, &MergedConnections::tableMerged, this, [&](const ConnectionsTable &table) {
            sets << table.records().get();
            counts << table.reportConnections();
        });
    const QByteArray reports[] = {
        TwoClients("0xa"), TwoClients("0xb") + TwoClients("0xc"), TwoClients("0xd")};
    for (const QByteArray &report : reports) {
        connections.setProxies({{"p", ReadConnections(report, {}).snapshot, {}, false}});
        const qsizetype before = sets.size();
        QTRY_VERIFY_WITH_TIMEOUT(sets.size() == before + 1 && !connections.busy(), 5000);
    }
    QCOMPARE(counts, (QList<qsizetype> {2, 4, 2}));
    QCOMPARE(sets[2], sets[0]);
    QVERIFY(sets[1] != sets[0]);
}

QTEST_GUILESS_MAIN(TestProxyFleet)
#include "tst_proxyfleet.moc"
