// SPDX-License-Identifier: GPL-3.0-or-later
// One proxy polled on a schedule of its own: active_requests every period and the figures as
// often as asked, every way a poll can end as its typed outcome, and a stalled proxy that holds
// up no other poller.
#include "CapturedAnswer.h"
#include "MadeUpBlocks.h"
#include "net/SocketErrors.h"
#include "session/PasswordSource.h"
#include "session/ProxyPoller.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ConnectionsPoll)
Q_DECLARE_METATYPE(FiguresPoll)

namespace {

const QByteArray Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const QByteArray Info = "Squid Object Cache: Version 6.14\nUP Time:\t42.5 seconds\n";
const QByteArray Counters = "client_http.requests = 17\nclient_http.kbytes_out = 3\n";
const QByteArray ServiceTimesReport = "Service Time Percentiles            5 min    60 min:\n"
                                      "\tHTTP Requests (All):  50%   0.04277  0.03622\n";

QByteArray Connections()
{
    return Report({CurrentBlock("0xa1", "read 100, wrote 1000", "10.0.0.1:1001", "/a", "1.0"),
        CurrentBlock("0xb1", "read 300, wrote 2000", "10.0.0.2:2001", "/b", "1.0", "bob")});
}

// Answers each report as a Squid does, the reports named in `locked` with a 403, and keeps the
// request lines.
class Squidlike
{
public:
    explicit Squidlike(const QList<QByteArray> &locked = {})
    {
        m_fake.setResponder([this, locked](const QByteArray &request) {
            const QByteArray target = request.split(' ').value(1); // "GET <target> HTTP/1.0"
            const QByteArray report = target.mid(target.lastIndexOf('/') + 1);
            m_reports << report;
            if (locked.contains(report))
                return FakeScript {FakeStep::send("HTTP/1.0 403 Forbidden\r\n\r\nAccess Denied"),
                    FakeStep::close()};
            const QByteArray body = report == "info" ? Info
                : report == "counters"               ? Counters
                : report == "service_times"          ? ServiceTimesReport
                                                     : Connections();
            return FakeScript {FakeStep::send(Ok + body), FakeStep::close()};
        });
        if (!m_fake.listen())
            qFatal("no loopback port");
    }
    void pointAt(ProxyPoller &poller) const
    {
        poller.setProxy(QStringLiteral("127.0.0.1"), m_fake.portText());
    }
    const QList<QByteArray> &reports() const { return m_reports; }

private:
    FakeProxy m_fake;
    QList<QByteArray> m_reports;
};

} // namespace

class TestProxyPoller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void schedule_data();
    void schedule();
    void serviceTimesRefusedKeepsTheRest();
    void outcomes_data();
    void outcomes();
    void outcomeOfFetches_data();
    void outcomeOfFetches();
    void stalledProxyDelaysNoOther();
    void stopEndsThePoll();
    void passwordQuestionOutlastsTheTimeLimit();
};

void TestProxyPoller::initTestCase()
{
    qRegisterMetaType<ConnectionsPoll>();
    qRegisterMetaType<FiguresPoll>();
}

void TestProxyPoller::schedule_data()
{
    QTest::addColumn<int>("figuresEveryMs");
    QTest::addColumn<bool>("serviceTimes");
    QTest::addColumn<QList<QByteArray>>("reports"); // for the first three polls

    const QList<QByteArray> all {"active_requests", "info", "counters"};
    const QList<QByteArray> later {"active_requests", "active_requests"};
    QTest::newRow("figures with every poll") << 0 << false << all + all + all;
    QTest::newRow("figures at the first poll, then later") << 3600000 << false << all + later;
    QTest::newRow("service_times with the figures")
        << 3600000 << true << all + QList<QByteArray> {"service_times"} + later;
}

// active_requests every period, the figures after it when they are due, each poll's readings
// and figures as values.
void TestProxyPoller::schedule()
{
    QFETCH(int, figuresEveryMs);
    QFETCH(bool, serviceTimes);
    QFETCH(QList<QByteArray>, reports);

    Squidlike proxy;
    ProxyPoller poller;
    proxy.pointAt(poller);
    poller.setPeriod(30ms);
    poller.setFiguresEvery(std::chrono::milliseconds(figuresEveryMs));
    poller.setServiceTimes(serviceTimes);
    QList<ConnectionsPoll> polls;
    QList<FiguresPoll> figures;
    connect(&poller, &ProxyPoller::connectionsPolled, this, [&](const ConnectionsPoll &poll) {
        polls << poll;
        if (polls.size() == 3 && figuresEveryMs != 0)
            poller.stop();
    });
    connect(&poller, &ProxyPoller::figuresPolled, this, [&](const FiguresPoll &poll) {
        figures << poll;
        if (polls.size() == 3)
            poller.stop();
    });
    poller.start();
    QVERIFY(polls.isEmpty()); // nothing from inside the call
    QTRY_VERIFY(!poller.running());
    QCOMPARE(proxy.reports(), reports);

    QCOMPARE(polls.size(), 3);
    for (const ConnectionsPoll &poll : polls) {
        QVERIFY2(poll.outcome.ok(), qPrintable(poll.outcome.detail));
        QCOMPARE(poll.outcome.name(), QByteArray("ok"));
        QCOMPARE(poll.readings.connections.size(), size_t(2));
        QCOMPARE(poll.readings.connections[1].user, QByteArrayView("bob"));
    }
    // Measured against the poll before.
    QVERIFY(polls[0].readings.connections[0].isNew);
    QVERIFY(!polls[1].readings.connections[0].isNew);

    QCOMPARE(figures.size(), figuresEveryMs == 0 ? 3 : 1);
    QVERIFY(figures[0].outcome.ok());
    QCOMPARE(figures[0].info->version, QByteArray("6.14"));
    QCOMPARE(figures[0].info->uptimeSeconds, 42.5);
    QCOMPARE(figures[0].counters->values.value("client_http.requests"), 17.0);
    QCOMPARE(figures[0].serviceTimes.has_value(), serviceTimes);
    if (serviceTimes)
        QCOMPARE(figures[0].serviceTimes->times.size(), size_t(1));
}

// A proxy that keeps service_times to itself still gives its info and counters, and the figures'
// outcome says what was refused.
void TestProxyPoller::serviceTimesRefusedKeepsTheRest()
{
    Squidlike proxy({"service_times"});
    ProxyPoller poller;
    proxy.pointAt(poller);
    poller.setPeriod(1h);
    poller.setServiceTimes(true);
    QSignalSpy figures(&poller, &ProxyPoller::figuresPolled);
    poller.start();
    QVERIFY(figures.wait(10000));
    const auto poll = figures.first().first().value<FiguresPoll>();
    QCOMPARE(poll.outcome.name(), QByteArray("http_403"));
    QVERIFY(poll.info && poll.counters);
    QVERIFY(!poll.serviceTimes);
    QCOMPARE(proxy.reports(),
        (QList<QByteArray> {"active_requests", "info", "counters", "service_times"}));
}

void TestProxyPoller::outcomes_data()
{
    QTest::addColumn<QString>("proxy"); // empty: the fake proxy
    QTest::addColumn<FakeScript>("script"); // for every request
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("requests"); // that the poll made, figures included

    auto status = [](const QByteArray &line) {
        return FakeScript {FakeStep::send("HTTP/1.0 " + line
                               + "\r\nContent-Type: text/html\r\n\r\n"
                                 "<html>"
                               + line + "</html>"),
            FakeStep::close()};
    };
    // The figures are still fetched after an answer; a proxy that answers nothing is not asked
    // again until the next poll.
    QTest::newRow("refused") << "127.0.0.1:" + QString::number(FakeProxy::unusedPort())
                             << FakeScript {} << QByteArray("refused") << 0;
    QTest::newRow("name not found")
        << "kelmaro-test.invalid:3128" << FakeScript {} << QByteArray("name_not_found") << 0;
    QTest::newRow("stall") << "" << FakeScript {FakeStep::send(Ok), FakeStep::stall()}
                           << QByteArray("timeout") << 1;
    QTest::newRow("reset") << "" << FakeScript {FakeStep::reset()} << QByteArray("network_error")
                           << 1;
    QTest::newRow("403") << "" << status("403 Forbidden") << QByteArray("http_403") << 3;
    QTest::newRow("401, no password to give")
        << "" << status("401 Unauthorized") << QByteArray("http_401") << 3;
    QTest::newRow("407") << "" << status("407 Proxy Authentication Required")
                         << QByteArray("http_407") << 3;
    QTest::newRow("400") << "" << status("400 Bad Request") << QByteArray("http_400") << 3;
    QTest::newRow("garbage") << ""
                             << FakeScript {FakeStep::send("\x01\x02garbage"), FakeStep::close()}
                             << QByteArray("bad_answer") << 3;
    QTest::newRow("200 with a web page") << "" << status("200 OK") << QByteArray("bad_answer") << 3;
    QTest::newRow("200 with nothing") << "" << FakeScript {FakeStep::send(Ok), FakeStep::close()}
                                      << QByteArray("bad_answer") << 3;
    // Past the poller's limit of 1 MiB: the proxy answered, too much.
    QTest::newRow("an answer without end")
        << "" << FakeScript {FakeStep::send(Ok), FakeStep::fill(std::numeric_limits<qint64>::max())}
        << QByteArray("too_large") << 3;
    QTest::newRow("2 GB announced")
        << ""
        << FakeScript {FakeStep::send("HTTP/1.0 200 OK\r\nContent-Length: "
                                      "2000000000\r\n\r\nfirst"),
               FakeStep::stall()}
        << QByteArray("too_large") << 3;
    // Every worker's frame is empty where the report was taken by one of them: no connection,
    // and a report.
    QTest::newRow("idle workers") << "" << Replay("squid5/g_smp_active_requests_idle.http")
                                  << QByteArray("ok") << 3;
}

// Every way a poll ends as its kind, with the figures asked for where the proxy answered.
void TestProxyPoller::outcomes()
{
    QFETCH(QString, proxy);
    QFETCH(FakeScript, script);
    QFETCH(QByteArray, name);
    QFETCH(int, requests);

    FakeProxy fake(script);
    QVERIFY(fake.listen());
    ProxyPoller poller;
    if (proxy.isEmpty())
        poller.setProxy(QStringLiteral("127.0.0.1"), fake.portText());
    else
        poller.setProxy(proxy.section(':', 0, 0), proxy.section(':', 1));
    poller.setPeriod(1h); // one poll
    poller.setTimeLimit(300ms);
    poller.setMaxAnswerSize(1 << 20);
    QSignalSpy polled(&poller, &ProxyPoller::connectionsPolled);
    QSignalSpy figures(&poller, &ProxyPoller::figuresPolled);
    poller.start();
    QVERIFY(polled.wait(10000));
    const auto poll = polled.first().first().value<ConnectionsPoll>();
    QCOMPARE(poll.outcome.name(), name);
    QCOMPARE(poll.outcome.ok(), name == "ok");
    QVERIFY(name == "ok" || !poll.outcome.detail.isEmpty());
    if (name == "too_large")
        QVERIFY2(poll.outcome.detail.endsWith(
                     "the answer is larger than 1 MiB, the most one answer may hold"),
            qPrintable(poll.outcome.detail));
    if (!poll.outcome.ok())
        QVERIFY(poll.readings.connections.empty());
    if (requests > 1)
        QVERIFY(figures.wait(10000));
    QCOMPARE(fake.requests().size(), requests);
    QVERIFY(!poller.polling());
}

void TestProxyPoller::outcomeOfFetches_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("name");

    // The socket faults a loopback peer cannot make.
    QTest::newRow("network unreachable")
        << int(SocketErrors::NetworkUnreachable) << QByteArray() << QByteArray("unreachable");
    QTest::newRow("host unreachable")
        << int(SocketErrors::HostUnreachable) << QByteArray() << QByteArray("unreachable");
    QTest::newRow("idle too long")
        << int(SocketErrors::TimedOut) << QByteArray() << QByteArray("timeout");
    QTest::newRow("header cut") << int(SocketErrors::HeaderCut) << QByteArray()
                                << QByteArray("bad_answer");
    QTest::newRow("out of sockets")
        << int(SocketErrors::TooManyFiles) << QByteArray() << QByteArray("network_error");
    // Statuses: a few by their own names, any other by its class, so that a proxy whose code
    // changes at every answer adds no series.
    for (const int own : {400, 401, 403, 404, 407})
        QTest::addRow("status %d", own) << 0 << "HTTP/1.0 " + QByteArray::number(own) + " X"
                                        << "http_" + QByteArray::number(own);
    QTest::newRow("status 100") << 0 << QByteArray("HTTP/1.0 100 Continue")
                                << QByteArray("http_1xx");
    QTest::newRow("status 204") << 0 << QByteArray("HTTP/1.0 204 No Content")
                                << QByteArray("http_2xx");
    QTest::newRow("status 302") << 0 << QByteArray("HTTP/1.0 302 Found") << QByteArray("http_3xx");
    QTest::newRow("status 418") << 0 << QByteArray("HTTP/1.0 418 Teapot") << QByteArray("http_4xx");
    QTest::newRow("status 502") << 0 << QByteArray("HTTP/1.0 502 Bad Gateway")
                                << QByteArray("http_5xx");
    QTest::newRow("status 999") << 0 << QByteArray("HTTP/1.0 999 Odd") << QByteArray("bad_answer");
    QTest::newRow("status 099") << 0 << QByteArray("HTTP/1.0 099 Odd") << QByteArray("bad_answer");
}

// How a fetch's socket fault or status is counted.
void TestProxyPoller::outcomeOfFetches()
{
    QFETCH(int, error);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, name);
    FetchedAnswer fetch;
    fetch.error = quint16(error);
    if (!statusLine.isEmpty())
        fetch.header = {statusLine};
    const PollOutcome outcome = OutcomeOfFetch(fetch);
    QCOMPARE(outcome.name(), name);
    QCOMPARE(outcome.socketError, quint16(error));
    QVERIFY(!outcome.detail.isEmpty());
}

// A proxy that stalls holds up its own poller only: the other polls every period meanwhile, and
// the stalled one skips its turns rather than pile up requests.
void TestProxyPoller::stalledProxyDelaysNoOther()
{
    FakeProxy stalling({FakeStep::send(Ok), FakeStep::stall()});
    QVERIFY(stalling.listen());
    Squidlike working;
    ProxyPoller stalled;
    stalled.setProxy(QStringLiteral("127.0.0.1"), stalling.portText());
    stalled.setPeriod(20ms);
    stalled.setTimeLimit(20s);
    ProxyPoller other;
    working.pointAt(other);
    other.setPeriod(20ms);
    other.setFiguresEvery(1h);
    QSignalSpy stalledPolls(&stalled, &ProxyPoller::connectionsPolled);
    QSignalSpy otherPolls(&other, &ProxyPoller::connectionsPolled);
    stalled.start();
    other.start();
    QTRY_VERIFY_WITH_TIMEOUT(otherPolls.size() >= 10, 10000);
    QCOMPARE(stalledPolls.size(), 0);
    QVERIFY(stalled.polling());
    QCOMPARE(stalling.requests().size(), 1);
    for (const QList<QVariant> &signal : otherPolls)
        QVERIFY(signal.first().value<ConnectionsPoll>().outcome.ok());
}

// stop() ends a poll under way without a signal; start() polls again.
void TestProxyPoller::stopEndsThePoll()
{
    FakeProxy stalling({FakeStep::send(Ok), FakeStep::stall()});
    QVERIFY(stalling.listen());
    ProxyPoller poller;
    poller.setProxy(QStringLiteral("127.0.0.1"), stalling.portText());
    QSignalSpy polled(&poller, &ProxyPoller::connectionsPolled);
    poller.start();
    QTRY_COMPARE(stalling.requests().size(), 1);
    poller.stop();
    QVERIFY(!poller.polling());
    QTRY_COMPARE(stalling.clientCloseCount(), 1);
    QCOMPARE(polled.size(), 0);

    poller.setTimeLimit(100ms);
    poller.start();
    QVERIFY(polled.wait(5000));
    QCOMPARE(polled.first().first().value<ConnectionsPoll>().outcome.name(), QByteArray("timeout"));
}

// A user who takes longer to type the password than a fetch may take: the poll waits for the
// answer and comes through, and the fetch as it ended tells what went with it.
void TestProxyPoller::passwordQuestionOutlastsTheTimeLimit()
{
    FakeProxy locked;
    locked.setResponder([](const QByteArray &request) {
        if (!request.contains("\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n")) // admin:secret
            return FakeScript {FakeStep::send("HTTP/1.0 401 Unauthorized\r\n"
                                              "WWW-Authenticate: Basic realm=\"x\"\r\n\r\n"),
                FakeStep::close()};
        return FakeScript {FakeStep::send(Ok + Connections()), FakeStep::close()};
    });
    QVERIFY(locked.listen());
    struct SlowUser : PasswordSource
    {
        void ask(const PasswordQuestion &, Reply reply) override
        {
            ++asked;
            QTimer::singleShot(300ms, [reply] { reply(ManagerCredentials {"admin", "secret"}); });
        }
        void dismiss(const QString &) override { ++dismissed; }
        int asked = 0;
        int dismissed = 0;
    } user;
    ProxyPoller poller;
    poller.setProxy(QStringLiteral("127.0.0.1"), locked.portText());
    poller.setPasswordSource(&user);
    poller.setPeriod(1h);
    poller.setTimeLimit(50ms);
    QSignalSpy polled(&poller, &ProxyPoller::connectionsPolled);
    poller.start();
    QVERIFY(polled.wait(5000));
    const auto poll = polled.first().first().value<ConnectionsPoll>();
    QCOMPARE(poll.outcome.name(), QByteArray("ok"));
    QCOMPARE(user.asked, 1);
    QCOMPARE(user.dismissed, 0);
    QVERIFY(poll.fetch.credentialsSent);
    QCOMPARE(poll.fetch.localAddress, QHostAddress(QHostAddress::LocalHost));
    poller.stop();
}

QTEST_GUILESS_MAIN(TestProxyPoller)
#include "tst_proxypoller.moc"
