// SPDX-License-Identifier: GPL-3.0-or-later
// One proxy's work, with a window's part and without: the order of its signals and its busy
// state, re-arranging the shown table while a fetch runs, answers made by the report asked for,
// ids Squid reuses, queued requests, passwords from a source of the caller's, counting, and a
// session that goes while its job runs.
#include "MadeUpBlocks.h"
#include "ReplayedSquid.h"
#include "session/PasswordSource.h"
#include "session/WindowSession.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Two connections of two clients; `second` moves them on two seconds.
QByteArray TwoClients(bool second)
{
    return Report({
        CurrentBlock("0xa1", second ? "read 100, wrote 5000" : "read 100, wrote 1000",
            "10.0.0.1:1001", "/a", second ? "12.000000" : "10.000000", "alice"),
        CurrentBlock("0xb1", second ? "read 300, wrote 21000" : "read 300, wrote 1000",
            "10.0.0.2:2001", "/b", second ? "12.000000" : "10.000000", "bob"),
    });
}

// A fake proxy that answers each request with the next body (the last again once they run out;
// one that starts with "HTTP/" is the whole answer, its header too), and can be told to hold the
// next answer back until let go.
class Proxy
{
public:
    explicit Proxy(QList<QByteArray> bodies) : m_bodies(std::move(bodies))
    {
        m_fake.setResponder([this](const QByteArray &request) {
            m_requests << request.left(request.indexOf("\r\n"));
            const QByteArray body = m_bodies[qMin(m_served++, int(m_bodies.size()) - 1)];
            if (body.startsWith("HTTP/"))
                return FakeScript {FakeStep::send(body), FakeStep::close()};
            FakeScript script {FakeStep::send(Ok)};
            if (m_holdNext > 0ms)
                script << FakeStep::wait(std::exchange(m_holdNext, 0ms));
            return script << FakeStep::send(body) << FakeStep::close();
        });
        if (!m_fake.listen())
            qFatal("no loopback port");
    }
    void pointAt(ProxySession &session) const
    {
        session.setProxy(QStringLiteral("127.0.0.1"), m_fake.portText());
    }
    void holdNextAnswer(std::chrono::milliseconds pause) { m_holdNext = pause; }
    const QList<QByteArray> &requestLines() const { return m_requests; }

private:
    FakeProxy m_fake;
    QList<QByteArray> m_bodies;
    QList<QByteArray> m_requests;
    int m_served = 0;
    std::chrono::milliseconds m_holdNext {0};
};

// Fetches `report` and waits for the answer.
std::optional<SessionAnswer> FetchAndWait(ProxySession &session, const QString &report)
{
    QSignalSpy ready(&session, &ProxySession::answerReady);
    session.fetch(report);
    if (!ready.wait(10000))
        return std::nullopt;
    return ready.first().first().value<SessionAnswer>();
}

// What an answer became, of the kind it must be (std::get fails the test otherwise).
const ConnectionsTable &TableOf(const SessionAnswer &answer)
{
    return std::get<GridAnswer>(answer.answer.made).table;
}

const ConnectionReadings &ReadingsOf(const SessionAnswer &answer)
{
    return std::get<ConnectionReadings>(answer.answer.made);
}

// Answers every question with fixed credentials, or with none.
class FixedPasswords : public PasswordSource
{
public:
    explicit FixedPasswords(std::optional<ManagerCredentials> given) : m_given(std::move(given)) { }
    void ask(const PasswordQuestion &question, Reply reply) override
    {
        questions << question;
        reply(question.rejected ? std::nullopt : m_given);
    }
    void dismiss(const QString &) override { ++dismissed; }

    QList<PasswordQuestion> questions;
    int dismissed = 0;

private:
    std::optional<ManagerCredentials> m_given;
};

} // namespace

Q_DECLARE_METATYPE(SessionAnswer)

class TestProxySession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalsInOrder();
    void rearrangingLeavesTheRestAlone();
    void optionsChangedWhileFetching();
    void answersAreMadeByTheReportAskedFor();
    void reusedIdsAreNew();
    void aRefusalIsNotMeasuredAgainst();
    void queuedRequests();
    void passwordsFromTheSource_data();
    void passwordsFromTheSource();
    void counting();
    void goneWhileItsJobRuns();
};

void TestProxySession::initTestCase()
{
    qRegisterMetaType<SessionAnswer>();
    qRegisterMetaType<FetchedAnswer>();
}

// headerData, fetched, then answerReady; busy from the fetch until answerReady, and a second
// fetch refused meanwhile.
void TestProxySession::signalsInOrder()
{
    Proxy proxy({TwoClients(false)});
    WindowSession session;
    proxy.pointAt(session);
    QStringList order;
    connect(&session, &ProxySession::headerData, this, [&] {
        if (order.isEmpty() || order.last() != "header")
            order << "header";
    });
    connect(&session, &ProxySession::fetched, this, [&](const FetchedAnswer &outcome) {
        order << "fetched " + QString::number(outcome.statusCode()) + ' ' + outcome.report;
        QVERIFY(session.busy());
    });
    connect(&session, &ProxySession::answerReady, this, [&](const SessionAnswer &) {
        order << "ready";
        QVERIFY(!session.busy());
    });
    connect(&session, &ProxySession::busyChanged, this,
        [&](bool busy) { order << (busy ? "busy" : "idle"); });

    QVERIFY(!session.busy());
    session.fetch(QStringLiteral("active_requests"));
    QVERIFY(session.busy());
    QVERIFY_THROWS_EXCEPTION(Error, session.fetch(QStringLiteral("info")));
    QTRY_VERIFY(!session.busy());
    QCOMPARE(
        order, (QStringList {"busy", "header", "fetched 200 active_requests", "idle", "ready"}));
    QCOMPARE(proxy.requestLines().size(), 1);
}

// A changed order re-arranges the table shown: new rows, the same speeds, no point in the
// history, never busy, and nothing fetched.
void TestProxySession::rearrangingLeavesTheRestAlone()
{
    Proxy proxy({TwoClients(false), TwoClients(true)});
    WindowSession session;
    proxy.pointAt(session);
    QVERIFY(FetchAndWait(session, "active_requests"));
    const auto second = FetchAndWait(session, "active_requests");
    QVERIFY(second);
    const ConnectionsTable &shown = TableOf(*second);
    QCOMPARE(shown.cellText(0, 3), QByteArray("10.0.0.1:1001"));
    const QByteArray bobSpeed = shown.cellText(6, 6); // 10.0.0.2's connection: 10000 B/s
    QCOMPARE(bobSpeed, QByteArray("9.77 KB/s"));
    const int points = session.history().size();

    QSignalSpy busy(&session, &ProxySession::busyChanged);
    QSignalSpy rearranged(&session, &WindowSession::tableRearranged);
    const AnalysisOptions options =
        AnalysisOptions().orderedBy(AnalysisOptions::Order::DownloadSpeed);
    session.setOptions(options);
    QVERIFY(session.rearranging());
    QVERIFY(rearranged.wait());
    const auto table = rearranged.first().first().value<ConnectionsTable>();
    QCOMPARE(table.cellText(0, 3), QByteArray("10.0.0.2:2001"));
    QCOMPARE(table.cellText(6, 3), bobSpeed);
    QCOMPARE(busy.size(), 0);
    QCOMPARE(session.history().size(), points);
    QCOMPARE(proxy.requestLines().size(), 2);
    QCOMPARE(session.shownOptions(), options);

    // The same options again: nothing to do.
    session.setOptions(options);
    QVERIFY(!session.rearranging());
}

// While a fetch runs, a change comes with its answer.
void TestProxySession::optionsChangedWhileFetching()
{
    Proxy proxy({TwoClients(false), TwoClients(true)});
    WindowSession session;
    proxy.pointAt(session);
    QVERIFY(FetchAndWait(session, "active_requests"));
    QSignalSpy rearranged(&session, &WindowSession::tableRearranged);
    QSignalSpy ready(&session, &ProxySession::answerReady);
    proxy.holdNextAnswer(200ms);
    session.fetch(QStringLiteral("active_requests"));
    const AnalysisOptions options =
        AnalysisOptions().orderedBy(AnalysisOptions::Order::DownloadSpeed);
    session.setOptions(options);
    QVERIFY(!session.rearranging());
    QVERIFY(ready.wait());
    const auto answer = ready.first().first().value<SessionAnswer>();
    QCOMPARE(TableOf(answer).cellText(0, 3), QByteArray("10.0.0.2:2001"));
    QCOMPARE(rearranged.size(), 0);
    QCOMPARE(session.shownOptions(), options);
}

// The same bytes are a table when active_requests was asked for and a text otherwise, and a text
// answer leaves the snapshot as it was.
void TestProxySession::answersAreMadeByTheReportAskedFor()
{
    Proxy proxy({TwoClients(false)});
    WindowSession session;
    proxy.pointAt(session);
    const auto grid = FetchAndWait(session, "active_requests");
    QVERIFY(grid);
    QVERIFY(std::holds_alternative<GridAnswer>(grid->answer.made));
    const ConnectionSnapshot snapshot = session.previous();
    QCOMPARE(snapshot.size(), 2);

    const auto text = FetchAndWait(session, "info");
    QVERIFY(text);
    QVERIFY(std::get<TextAnswer>(text->answer.made).text.text.startsWith("Connection: 0xa1\n"));
    QVERIFY(session.previous().sameAs(snapshot));
    QCOMPARE(proxy.requestLines(),
        (QList<QByteArray> {"GET cache_object://localhost/active_requests HTTP/1.0",
            "GET cache_object://localhost/info HTTP/1.0"}));
}

// A new request at the id of one that ended is new, not measured against the old one.
void TestProxySession::reusedIdsAreNew()
{
    const QByteArray before =
        Report(CurrentBlock("0x9", "read 1, wrote 9000000", "10.0.0.5:1", "/iso", "100.000000"));
    const QByteArray after = Report(StartedAt("1797359538.000000",
        CurrentBlock("0x9", "read 1, wrote 5000", "10.0.0.5:2", "/b", "2.000000")));
    Proxy proxy({before, after, before, after});
    WindowSession grid;
    proxy.pointAt(grid);
    QVERIFY(FetchAndWait(grid, "active_requests"));
    const auto answer = FetchAndWait(grid, "active_requests");
    QVERIFY(answer);
    QCOMPARE(TableOf(*answer).cellText(5, 3), QByteArray("new"));
    QCOMPARE(TableOf(*answer).cellText(6, 3), QByteArray("new"));

    ProxySession counting;
    proxy.pointAt(counting);
    QVERIFY(FetchAndWait(counting, "active_requests"));
    const auto counted = FetchAndWait(counting, "active_requests");
    QVERIFY(counted);
    QCOMPARE(ReadingsOf(*counted).connections.size(), size_t(1));
    QVERIFY(ReadingsOf(*counted).connections[0].isNew);
}

// A refusal between two reports shows as an empty grid, and the report after it is measured
// against the one before it: its connections have speeds, not "new".
void TestProxySession::aRefusalIsNotMeasuredAgainst()
{
    const QByteArray refusal = "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n"
                               "<p>Access Denied.</p>\n";
    Proxy proxy({TwoClients(false), refusal, TwoClients(true), TwoClients(false), refusal,
        TwoClients(true)});
    WindowSession grid;
    proxy.pointAt(grid);
    QVERIFY(FetchAndWait(grid, "active_requests"));
    const ConnectionSnapshot first = grid.previous();
    const auto refused = FetchAndWait(grid, "active_requests");
    QVERIFY(refused);
    QCOMPARE(refused->fetch.statusCode(), 403);
    QCOMPARE(grid.shownReport().size(), 0);
    QVERIFY(grid.previous().sameAs(first));
    const auto after = FetchAndWait(grid, "active_requests");
    QVERIFY(after);
    QCOMPARE(TableOf(*after).cellText(6, 6), QByteArray("9.77 KB/s")); // 10.0.0.2: 10000 B/s
    QVERIFY(grid.shownReport().sameAs(grid.previous()));

    ProxySession counting;
    proxy.pointAt(counting);
    for (int i = 0; i < 2; ++i)
        QVERIFY(FetchAndWait(counting, "active_requests"));
    const auto counted = FetchAndWait(counting, "active_requests");
    QVERIFY(counted);
    QCOMPARE(ReadingsOf(*counted).connections.size(), size_t(2));
    QVERIFY(!ReadingsOf(*counted).connections[0].isNew);
}

// Requests wait their turn, each report once; the fetches go one after another.
void TestProxySession::queuedRequests()
{
    Proxy proxy({TwoClients(false)});
    ProxySession session;
    proxy.pointAt(session);
    QStringList answered;
    connect(&session, &ProxySession::answerReady, this,
        [&](const SessionAnswer &answer) { answered << answer.fetch.report; });
    session.request(QStringLiteral("active_requests"));
    session.request(QStringLiteral("info"));
    session.request(QStringLiteral("active_requests")); // under way: not asked again
    session.request(QStringLiteral("info")); // waiting: not asked twice
    QCOMPARE(session.waitingRequests(), 1);
    QTRY_COMPARE(answered, (QStringList {"active_requests", "info"}));
    QVERIFY(!session.busy());
    QCOMPARE(proxy.requestLines().size(), 2);
}

void TestProxySession::passwordsFromTheSource_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("password"); // empty: the source has none
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("questions");

    QTest::newRow("squid6, right") << "squid6"
                                   << "secret" << QByteArray("HTTP/1.1 200 OK") << 1;
    QTest::newRow("squid6, none") << "squid6"
                                  << "" << QByteArray("HTTP/1.1 401 Unauthorized") << 1;
    // A refused password is asked for again; the source then gives up.
    QTest::newRow("squid7, wrong") << "squid7"
                                   << "wrong" << QByteArray("HTTP/1.1 401 Unauthorized") << 2;
    QTest::newRow("squid7, right") << "squid7"
                                   << "secret" << QByteArray("HTTP/1.1 200 OK") << 1;
}

// A program without a window gives passwords through its own source; the session asks it and
// repeats the request with what it gives.
void TestProxySession::passwordsFromTheSource()
{
    QFETCH(QString, release);
    QFETCH(QString, password);
    QFETCH(QByteArray, status);
    QFETCH(int, questions);

    FakeProxy fake;
    ActAsSquid(fake, release, true);
    QVERIFY(fake.listen());
    FixedPasswords source(password.isEmpty()
            ? std::nullopt
            : std::optional<ManagerCredentials>(ManagerCredentials {QString(), password}));
    ProxySession session;
    session.setPasswordSource(&source);
    session.setProxy(QStringLiteral("127.0.0.1"), fake.portText());
    const auto answer = FetchAndWait(session, "info");
    QVERIFY(answer);
    QCOMPARE(answer->fetch.header.value(0), status);
    QCOMPARE(source.questions.size(), questions);
    QCOMPARE(source.questions.first().proxy, session.proxyKey());
    QCOMPARE(source.dismissed, 0);
}

// For counting: text reports as their bodies, active_requests as numbers measured against the
// previous poll; bad blocks do not fail the answer.
void TestProxySession::counting()
{
    const QByteArray bad = JoinLines({"Connection: 0xff", "\tFD 1, read 1, wrote 1", "\tcut"});
    Proxy proxy({TwoClients(false), TwoClients(true) + bad, "Squid Object Cache: Version 6.14\n"});
    ProxySession session;
    proxy.pointAt(session);
    QVERIFY(FetchAndWait(session, "active_requests"));
    const auto second = FetchAndWait(session, "active_requests");
    QVERIFY(second);
    const ConnectionReadings &readings = ReadingsOf(*second);
    QVERIFY(second->answer.error.isEmpty());
    QCOMPARE(readings.connections.size(), size_t(2));
    QCOMPARE(readings.badBlocks, 1);
    QCOMPARE(readings.connections[1].client, QByteArrayView("10.0.0.2"));
    QCOMPARE(readings.connections[1].downloadSpeed, 10000.0);
    QCOMPARE(session.previous().size(), 2);

    const auto info = FetchAndWait(session, "info");
    QVERIFY(info);
    QCOMPARE(std::get<BodyAnswer>(info->answer.made).body,
        QByteArray("Squid Object Cache: Version 6.14\n"));
}

// A session deleted while its answer is analysed: the result, which comes after it, must not reach
// it. Nothing of the session is left to hear it, so what this catches is a use of the session
// after its end, which the rounds under AddressSanitizer and ThreadSanitizer report.
void TestProxySession::goneWhileItsJobRuns()
{
    QByteArray big;
    for (int i = 0; i < 50000; ++i)
        big += Report(CurrentBlock("0x" + QByteArray::number(i, 16), "read 1, wrote 1",
            "10.0." + QByteArray::number(i % 200) + ".1:1", "/x", "1.000000"));
    Proxy proxy({big});
    AnalysisPool pool(1);
    auto session = std::make_unique<WindowSession>(nullptr, pool);
    proxy.pointAt(*session);
    QSignalSpy fetched(session.get(), &ProxySession::fetched);
    session->fetch(QStringLiteral("active_requests"));
    QVERIFY(fetched.wait(10000));
    QVERIFY(session->busy()); // the answer is being analysed
    session.reset();
    pool.waitForDone(); // the analysis ends, and its result is handed over
    QCoreApplication::sendPostedEvents();
}

QTEST_GUILESS_MAIN(TestProxySession)
#include "tst_proxysession.moc"
