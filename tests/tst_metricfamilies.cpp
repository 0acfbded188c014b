// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics as Prometheus reads them: every family's name, type and labels from the polled
// state, a proxy that went down, label values that are no plain text, the exposition checked by
// promtool, and who may read it.
#include "MadeUpBlocks.h"
#include "exporter/MetricsState.h"
#include "exporter/ScrapeAuth.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <crypt.h>
#include <prometheus/text_serializer.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray Exposition(const MetricsState &state)
{
    return QByteArray::fromStdString(prometheus::TextSerializer().Serialize(state.collect()));
}

// The sample lines, without HELP and TYPE, sorted.
QByteArrayList Samples(const QByteArray &exposition)
{
    QByteArrayList samples;
    for (const QByteArray &line : exposition.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            samples << line;
    }
    std::sort(samples.begin(), samples.end());
    return samples;
}

// A state of two proxies: "north" polled twice with three connections of two clients and users,
// its info and counters read; "south" refused.
struct TwoProxies
{
    MetricsState state;
    ConnectionCounter counter;
    Clock::time_point now {};

    explicit TwoProxies(bool perUser) : state({"north", "south"}, Limits(perUser), "1.2.3") { }

    static SeriesLimits Limits(bool perUser)
    {
        SeriesLimits limits;
        limits.maxSeries = 10;
        limits.maxDomains = 2;
        limits.perUser = perUser;
        return limits;
    }
    // North's access log: these lines, counted whole (no poll saw their requests).
    void logLines(const QByteArrayList &lines)
    {
        state.setAccessLogged(0);
        LogTally tally;
        for (const QByteArray &line : lines) {
            const AccessLogReading reading = ReadAccessLogLine(line);
            if (!reading.ok())
                qFatal("the test's line does not read: %s", reading.fault);
            tally.countRequest(reading.record,
                quint64(std::max<qint64>(reading.record.requestBytes, 0)),
                quint64(reading.record.replyBytes), true);
            tally.countLine(LogLineResult::Counted);
        }
        tally.countLine(LogLineResult::Manager, 3);
        tally.countLine(LogLineResult::Refused);
        tally.lost = 2;
        now += 1s;
        state.recordLog(0, tally, now);
        state.recordLogConnections(0, 2);
    }
    void poll(const QByteArray &report, std::chrono::milliseconds took = 12ms)
    {
        now += 2s;
        PollOutcome ok;
        ok.duration = took;
        const ConnectionReadings readings = ReadConnections(report, {});
        const ConnectionCounter::Result counted = counter.count(readings, now);
        state.recordConnections(0, ok, &counted, now);
    }
    void refuse(int proxy)
    {
        PollOutcome refused;
        refused.kind = PollOutcome::Kind::Refused;
        state.recordConnections(proxy, refused, nullptr, now);
    }
    void figures()
    {
        FiguresPoll poll;
        poll.info = ReadInfo("Squid Object Cache: Version 6.14\nUP Time:\t42.5 seconds\n"
                             "Number of clients accessing cache:\t7\n");
        poll.counters = ReadCounters("client_http.requests = 17\nclient_http.hits = 4\n"
                                     "client_http.kbytes_in = 2\nclient_http.kbytes_out = 3\n");
        state.recordFigures(0, poll);
    }
};

QByteArray Connections(qint64 grown)
{
    return Report({CurrentBlock("0xa", "read 100, wrote " + QByteArray::number(1000 + grown),
                       "10.0.0.1:1001", "/a", "1.0", "alice"),
        CurrentBlock("0xb", "read 10, wrote 20", "10.0.0.1:1002", "/b", "1.0", "caf\xe9 \"x\""),
        CurrentBlock("0xc", "read 0, wrote 500", "[2001:db8::7]:1003", "/c", "1.0", "-")});
}

} // namespace

class TestMetricFamilies : public QObject
{
    Q_OBJECT

private slots:
    void servedFamilies();
    void downProxyKeepsItsCounters();
    void accessLogFamilies();
    void promtoolAccepts();
    void scrapeAuth_data();
    void scrapeAuth();
};

// Every family with its labels and values; the user families only per user.
void TestMetricFamilies::servedFamilies()
{
    TwoProxies proxies(true);
    proxies.poll(Connections(0));
    proxies.poll(Connections(4000), 1500ms);
    proxies.figures();
    proxies.refuse(1);
    const QByteArray exposition = Exposition(proxies.state);
    QByteArrayList expected {
        R"(kelmaro_exporter_build_info{version="1.2.3"} 1)",
        R"(kelmaro_exporter_poll_duration_seconds{proxy="north"} 1.5)",
        R"(kelmaro_exporter_poll_duration_seconds{proxy="south"} 0)",
        R"(kelmaro_exporter_polls_total{proxy="north",result="ok"} 2)",
        R"(kelmaro_exporter_polls_total{proxy="south",result="refused"} 1)",
        R"(squid_client_connections{proxy="north"} 3)",
        R"(squid_client_downloaded_bytes_total{proxy="north",client="10.0.0.1"} 5020)",
        R"(squid_client_downloaded_bytes_total{proxy="north",client="2001:db8::7"} 500)",
        R"(squid_client_downloaded_bytes_total{proxy="north",client="other"} 0)",
        R"(squid_client_downloaded_bytes_total{proxy="south",client="other"} 0)",
        R"(squid_client_http_hits_total{proxy="north"} 4)",
        R"(squid_client_http_received_bytes_total{proxy="north"} 2048)",
        R"(squid_client_http_requests_total{proxy="north"} 17)",
        R"(squid_client_http_sent_bytes_total{proxy="north"} 3072)",
        R"(squid_client_uploaded_bytes_total{proxy="north",client="10.0.0.1"} 110)",
        R"(squid_client_uploaded_bytes_total{proxy="north",client="2001:db8::7"} 0)",
        R"(squid_client_uploaded_bytes_total{proxy="north",client="other"} 0)",
        R"(squid_client_uploaded_bytes_total{proxy="south",client="other"} 0)",
        R"(squid_clients{proxy="north"} 2)",
        R"(squid_info{proxy="north",version="6.14"} 1)",
        R"(squid_up{proxy="north"} 1)",
        R"(squid_up{proxy="south"} 0)",
        R"(squid_uptime_seconds{proxy="north"} 42.5)",
        // Not UTF-8 becomes U+FFFD; quotes are escaped; a connection without a user counts
        // for its client only.
        "squid_user_downloaded_bytes_total{proxy=\"north\",user=\"caf\xef\xbf\xbd \\\"x\\\"\"} "
        "20",
        R"(squid_user_downloaded_bytes_total{proxy="north",user="alice"} 5000)",
        R"(squid_user_downloaded_bytes_total{proxy="north",user="other"} 0)",
        R"(squid_user_downloaded_bytes_total{proxy="south",user="other"} 0)",
        "squid_user_uploaded_bytes_total{proxy=\"north\",user=\"caf\xef\xbf\xbd \\\"x\\\"\"} "
        "10",
        R"(squid_user_uploaded_bytes_total{proxy="north",user="alice"} 100)",
        R"(squid_user_uploaded_bytes_total{proxy="north",user="other"} 0)",
        R"(squid_user_uploaded_bytes_total{proxy="south",user="other"} 0)",
    };
    std::sort(expected.begin(), expected.end());
    QCOMPARE(Samples(exposition), expected);
    QVERIFY(exposition.contains("# TYPE squid_client_downloaded_bytes_total counter\n"));
    QVERIFY(exposition.contains("# TYPE kelmaro_exporter_polls_total counter\n"));
    QVERIFY(exposition.contains("# TYPE squid_up gauge\n"));

    TwoProxies perClient(false);
    perClient.poll(Connections(0));
    QVERIFY(!Exposition(perClient.state).contains("squid_user_"));
}

// A proxy that goes down: up 0 and its figures gone, its byte counters and poll counts kept.
void TestMetricFamilies::downProxyKeepsItsCounters()
{
    TwoProxies proxies(false);
    proxies.poll(Connections(0));
    proxies.figures();
    proxies.refuse(0);
    const QByteArrayList samples = Samples(Exposition(proxies.state));
    QVERIFY(samples.contains(R"(squid_up{proxy="north"} 0)"));
    QVERIFY(samples.contains(
        R"(squid_client_downloaded_bytes_total{proxy="north",client="10.0.0.1"} 1020)"));
    QVERIFY(samples.contains(R"(kelmaro_exporter_polls_total{proxy="north",result="refused"} 1)"));
    for (const char *gone : {"squid_info", "squid_uptime_seconds", "squid_client_connections",
             "squid_clients", "squid_client_http_"}) {
        for (const QByteArray &sample : samples)
            QVERIFY2(!sample.startsWith(gone), sample.constData());
    }

    // Back: the counts go on from where they were.
    proxies.poll(Connections(100));
    QVERIFY(
        Samples(Exposition(proxies.state))
            .contains(
                R"(squid_client_downloaded_bytes_total{proxy="north",client="10.0.0.1"} 1120)"));
}

const QByteArrayList NorthLines {
    "1 1798965125.000001 5 10.0.0.1 1 alice TCP_MISS/200 100 5000 GET http://Big.Example/a",
    "2 1798965125.000002 300 10.0.0.1 2 alice TCP_MEM_HIT/200 50 700 GET http://big.example/b",
    "3 1798965125.000003 0 10.0.0.2 3 - TCP_DENIED/407 40 3500 GET http://small.example/",
    "4 1798965125.000004 90000 10.0.0.2 4 bob TCP_TUNNEL/200 900 9000 CONNECT third.example:443",
};

// A proxy whose log is read: its requests by client and user, denied ones apart, its domains
// within max-domains, its requests by class, the lines' durations, and how its lines ended.
void TestMetricFamilies::accessLogFamilies()
{
    TwoProxies proxies(true);
    proxies.poll(Connections(0));
    proxies.logLines(NorthLines);
    const QByteArrayList samples = Samples(Exposition(proxies.state));
    const auto has = [&](const char *sample) {
        if (!samples.contains(sample))
            qWarning("missing: %s", sample);
        return samples.contains(sample);
    };
    QVERIFY(has(R"(squid_client_requests_total{proxy="north",client="10.0.0.1"} 2)"));
    QVERIFY(has(R"(squid_client_requests_total{proxy="north",client="10.0.0.2"} 2)"));
    QVERIFY(has(R"(squid_client_denied_requests_total{proxy="north",client="10.0.0.2"} 1)"));
    QVERIFY(has(R"(squid_client_denied_requests_total{proxy="north",client="10.0.0.1"} 0)"));
    QVERIFY(has(R"(squid_client_requests_total{proxy="north",client="other"} 0)"));
    // The polls' bytes and the lines' in one series.
    QVERIFY(has(R"(squid_client_downloaded_bytes_total{proxy="north",client="10.0.0.1"} 6720)"));
    QVERIFY(has(R"(squid_user_requests_total{proxy="north",user="alice"} 2)"));
    QVERIFY(has(R"(squid_user_requests_total{proxy="north",user="bob"} 1)"));
    QVERIFY(has(R"(squid_user_denied_requests_total{proxy="north",user="bob"} 0)"));
    // Hosts in lower case; two of the three have room, the least to other.
    QVERIFY(has(R"(squid_domain_downloaded_bytes_total{proxy="north",domain="big.example"} 5700)"));
    QVERIFY(
        has(R"(squid_domain_downloaded_bytes_total{proxy="north",domain="third.example"} 9000)"));
    QVERIFY(has(R"(squid_domain_downloaded_bytes_total{proxy="north",domain="other"} 3500)"));
    QVERIFY(has(R"(squid_requests_total{proxy="north",code="2xx",cache="miss"} 1)"));
    QVERIFY(has(R"(squid_requests_total{proxy="north",code="2xx",cache="hit"} 1)"));
    QVERIFY(has(R"(squid_requests_total{proxy="north",code="4xx",cache="denied"} 1)"));
    QVERIFY(has(R"(squid_requests_total{proxy="north",code="2xx",cache="tunnel"} 1)"));
    QVERIFY(has(R"(squid_requests_total{proxy="north",code="none",cache="other"} 0)"));
    // The tunnel's 90 s are left out.
    QVERIFY(has(R"(squid_request_duration_seconds_count{proxy="north"} 3)"));
    QVERIFY(has(R"(squid_request_duration_seconds_sum{proxy="north"} 0.305)"));
    QVERIFY(has(R"(squid_request_duration_seconds_bucket{proxy="north",le="0.005"} 2)"));
    QVERIFY(has(R"(squid_request_duration_seconds_bucket{proxy="north",le="0.25"} 2)"));
    QVERIFY(has(R"(squid_request_duration_seconds_bucket{proxy="north",le="0.5"} 3)"));
    QVERIFY(has(R"(squid_request_duration_seconds_bucket{proxy="north",le="+Inf"} 3)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lines_total{proxy="north",result="counted"} 4)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lines_total{proxy="north",result="manager"} 3)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lines_total{proxy="north",result="refused"} 1)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lines_total{proxy="north",result="duplicate"} 0)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lines_total{proxy="north",result="malformed"} 0)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_lost_total{proxy="north"} 2)"));
    QVERIFY(has(R"(kelmaro_exporter_access_log_connections{proxy="north"} 2)"));
    // South's log is not read: none of the log's families name it.
    for (const QByteArray &sample : samples) {
        if (sample.contains(R"(proxy="south")"))
            QVERIFY2(!sample.contains("requests_total") && !sample.contains("domain")
                    && !sample.contains("access_log") && !sample.contains("duration_seconds"),
                sample.constData());
    }
}

// Prometheus's own checker finds nothing to say of the exposition.
void TestMetricFamilies::promtoolAccepts()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian's prometheus package)");
    TwoProxies proxies(true);
    proxies.poll(Connections(0));
    proxies.figures();
    proxies.refuse(1);
    proxies.logLines(NorthLines);
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {"check", "metrics"});
    QVERIFY(check.waitForStarted());
    check.write(Exposition(proxies.state));
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAll();
    QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

void TestMetricFamilies::scrapeAuth_data()
{
    QTest::addColumn<QByteArray>("method"); // crypt_gensalt prefix
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("allowed");

    for (const QByteArray method : {"$y$", "$2b$", "$6$"}) {
        QTest::addRow("%s right", method.constData())
            << method << QByteArray("prom") << QByteArray("s3cret") << true;
        QTest::addRow("%s wrong password", method.constData())
            << method << QByteArray("prom") << QByteArray("s3cret!") << false;
    }
    QTest::newRow("wrong user") << QByteArray("$y$") << QByteArray("root") << QByteArray("s3cret")
                                << false;
    QTest::newRow("empty password")
        << QByteArray("$y$") << QByteArray("prom") << QByteArray() << false;
    // crypt(3) reads a password up to its first NUL.
    QTest::newRow("NUL and more") << QByteArray("$y$") << QByteArray("prom")
                                  << QByteArray("s3cret\0more", 11) << false;
}

// Only the user with the password of the hash; a right answer repeated takes the remembered
// path and is still right, a wrong one after it still wrong.
void TestMetricFamilies::scrapeAuth()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, allowed);
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The cheapest cost each method takes: the test is about the check, not the hash's strength.
    const unsigned long cost = method == "$2b$" ? 4 : method == "$6$" ? 1000 : 1;
    QVERIFY(crypt_gensalt_rn(method.constData(), cost, nullptr, 0, setting, int(sizeof setting)));
    crypt_data data {};
    const QByteArray hash = crypt_r("s3cret", setting, &data);
    const ScrapeAuth auth(QStringLiteral("prom"), hash);
    const std::string name = user.toStdString();
    const std::string secret = password.toStdString();
    for (int time = 0; time < 2; ++time)
        QCOMPARE(auth.allows(name, secret), allowed);
    if (allowed)
        QVERIFY(!auth.allows(name, "wrong"));
}

QTEST_GUILESS_MAIN(TestMetricFamilies)
#include "tst_metricfamilies.moc"
