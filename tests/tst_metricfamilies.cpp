// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics as Prometheus reads them: every family's name, type and labels from the polled
// state, a proxy that went down, label values that are no plain text, the exposition checked by
// promtool, and who may read it.
#include "HttpGet.h"
#include "MadeUpBlocks.h"
#include "Promtool.h"
#include "exporter/LabelValue.h"
#include "exporter/MetricsState.h"
#include "exporter/ScrapeAuth.h"

#include <QCryptographicHash>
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
    QByteArrayList samples = SampleLines(exposition);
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
        state.setAccessLogged(0, true);
        LogTally tally;
        for (const QByteArray &line : lines) {
            const AccessLogReading reading = ReadAccessLogLine(line);
            if (!reading.ok())
                qFatal("the test's line does not read: %s", reading.fault);
            const auto up = quint64(std::max<qint64>(reading.record.requestBytes, 0));
            const auto down = quint64(reading.record.replyBytes);
            tally.countRequest(reading.record, {up, down, up, down}, true);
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
    void figures(const QByteArray &version = "6.14")
    {
        FiguresPoll poll;
        poll.info = ReadInfo("Squid Object Cache: Version " + version
            + "\nUP Time:\t42.5 seconds\nNumber of clients accessing cache:\t7\n");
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

// Users whose names are no plain text, one connection each, 1000 bytes down apiece: two that
// differ only in bytes that are not UTF-8, Latin-1's "Müller" and "Möller", a backslash and the
// escape it could be taken for, quotes, control characters, and two long ones that begin alike.
QByteArray HostileUsers()
{
    const QByteArray longName(300, 'n');
    const QByteArrayList users {"\xff\xfe", "\xfe\xff", "M\xfcller", "M\xf6ller", "a\\xFF", "a\xff",
        "say \"hi\"\\", "a\x7f\x01", longName + "1", longName + "2"};
    TextList blocks;
    for (qsizetype i = 0; i < users.size(); ++i)
        blocks += CurrentBlock("0x" + QByteArray::number(i + 1), "read 0, wrote 1000",
            "10.0.0.1:" + QByteArray::number(1000 + i), "/u", "1.0", users[i]);
    return JoinLines(blocks);
}

// A long name's value: its beginning, "\#" and the first 32 digits of its SHA-256.
QByteArray Hashed(const QByteArray &beginning, const QByteArray &name)
{
    return beginning + "\\#"
        + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex().toUpper().left(32);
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
    void labelValues_data();
    void labelValues();
    void labelValuesNeverMeet();
    void hostileNamesStayApart();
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
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="north",report="counters"} 0)",
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="north",report="info"} 0)",
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="north",report="service_times"} 0)",
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="south",report="counters"} 0)",
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="south",report="info"} 0)",
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="south",report="service_times"} 0)",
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
        R"(squid_clients_accessing_cache{proxy="north"} 7)",
        R"(squid_info{proxy="north",version="6.14"} 1)",
        R"(squid_up{proxy="north"} 1)",
        R"(squid_up{proxy="south"} 0)",
        R"(squid_uptime_seconds{proxy="north"} 42.5)",
        // A byte that is not UTF-8 is written as \xE9 (its backslash escaped once more in the
        // exposition), quotes are escaped; a connection without a user counts for its client
        // only.
        R"(squid_user_downloaded_bytes_total{proxy="north",user="caf\\xE9 \"x\""} 20)",
        R"(squid_user_downloaded_bytes_total{proxy="north",user="alice"} 5000)",
        R"(squid_user_downloaded_bytes_total{proxy="north",user="other"} 0)",
        R"(squid_user_downloaded_bytes_total{proxy="south",user="other"} 0)",
        R"(squid_user_uploaded_bytes_total{proxy="north",user="caf\\xE9 \"x\""} 10)",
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
    if (PromtoolProgram().isEmpty())
        QSKIP("promtool is not installed (Debian's prometheus package)");
    TwoProxies proxies(true);
    proxies.poll(Connections(0));
    proxies.poll(HostileUsers());
    proxies.figures("6.14\xff\xfe\x01");
    proxies.refuse(1);
    proxies.logLines(NorthLines);
    const QByteArray said = PromtoolSays(Exposition(proxies.state));
    QVERIFY2(said.isEmpty(), said.constData());
}

void TestMetricFamilies::labelValues_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    const QByteArray limit(LabelValueLimit, 'a');
    const QByteArray kept(LabelValueLimit - 34, 'a'); // room for "\#" and 32 digits
    QTest::newRow("plain") << QByteArray("10.0.0.7") << QByteArray("10.0.0.7");
    QTest::newRow("UTF-8 as it is") << QByteArray("M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x90\x8d")
                                    << QByteArray("M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x90\x8d");
    QTest::newRow("Latin-1") << QByteArray("M\xfcller") << QByteArray("M\\xFCller");
    QTest::newRow("backslash") << QByteArray("DOMAIN\\user") << QByteArray("DOMAIN\\\\user");
    QTest::newRow("control characters")
        << QByteArray("a\0b\tc\rd\ne\x7f", 10) << QByteArray("a\\x00b\\x09c\\x0Dd\\x0Ae\\x7F");
    QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf")
                              << QByteArray("\\xC0\\xAF\\xE0\\x80\\xAF");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xF4\\x90\\x80\\x80");
    QTest::newRow("cut short at the end") << QByteArray("ok\xe2\x82") << QByteArray("ok\\xE2\\x82");
    QTest::newRow("a lead byte before ASCII") << QByteArray("\xc3"
                                                            "A")
                                              << QByteArray("\\xC3A");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("at the limit") << limit << limit;
    QTest::newRow("past the limit") << limit + 'b' << Hashed(kept, limit + 'b');
    // The cut never splits a character or an escape.
    const QByteArray beforeEscape = kept.left(kept.size() - 1) + "\xff" + QByteArray(40, 'z');
    QTest::newRow("cut before an escape")
        << beforeEscape << Hashed(kept.left(kept.size() - 1), beforeEscape);
    const QByteArray beforeCharacter =
        kept.left(kept.size() - 1) + "\xc3\xbc" + QByteArray(40, 'z');
    QTest::newRow("cut before a character")
        << beforeCharacter << Hashed(kept.left(kept.size() - 1), beforeCharacter);
}

// Each name as its value: valid UTF-8, within the limit, as the README's metrics section says.
void TestMetricFamilies::labelValues()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    const std::string made = LabelValue(name);
    QCOMPARE(QByteArray::fromStdString(made), value);
    QVERIFY(QUtf8StringView(made).isValidUtf8());
    QVERIFY(qsizetype(made.size()) <= LabelValueLimit);
}

// Names that an escape might make alike stay apart.
void TestMetricFamilies::labelValuesNeverMeet()
{
    const QByteArray longName(400, 'x');
    const QByteArrayList names {"\xff", "\\xFF", "\\\\xFF", "\\", "\\\\", "x\\", "a\tb", "a\\x09b",
        "\xff\xfe", "\xfe\xff", "\xef\xbf\xbd", "other", longName + 'a', longName + 'b',
        longName.left(LabelValueLimit - 34) + "\\#"};
    QSet<std::string> values;
    for (const QByteArray &name : names)
        values.insert(LabelValue(name));
    QCOMPARE(values.size(), names.size());
}

// Users whose names are no plain text: one series each, one sample per label set, and a
// version that is not UTF-8 written as one.
void TestMetricFamilies::hostileNamesStayApart()
{
    TwoProxies proxies(true);
    proxies.poll(HostileUsers());
    proxies.figures("6.14\xff");
    QCOMPARE(proxies.state.userSeries(0), 10);
    const QByteArrayList samples = Samples(Exposition(proxies.state));
    QSet<QByteArray> labelSets;
    int users = 0;
    for (const QByteArray &sample : samples) {
        QVERIFY2(QUtf8StringView(sample).isValidUtf8(), sample.constData());
        const QByteArray labels = sample.left(sample.lastIndexOf(' '));
        QVERIFY2(!labelSets.contains(labels), sample.constData());
        labelSets.insert(labels);
        if (sample.startsWith("squid_user_downloaded_bytes_total{")
            && !sample.contains("\"other\""))
            ++users;
    }
    QCOMPARE(users, 10);
    QVERIFY(samples.contains(
        R"(squid_user_downloaded_bytes_total{proxy="north",user="M\\xFCller"} 1000)"));
    QVERIFY(samples.contains(
        R"(squid_user_downloaded_bytes_total{proxy="north",user="M\\xF6ller"} 1000)"));
    QVERIFY(samples.contains(R"(squid_info{proxy="north",version="6.14\\xFF"} 1)"));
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
    // Two users, each with a password of its own.
    QTest::newRow("second user") << QByteArray("$2b$") << QByteArray("grafana")
                                 << QByteArray("0ther") << true;
    QTest::newRow("first's password, second user")
        << QByteArray("$2b$") << QByteArray("grafana") << QByteArray("s3cret") << false;
    QTest::newRow("second's password, first user")
        << QByteArray("$2b$") << QByteArray("prom") << QByteArray("0ther") << false;
    QTest::newRow("empty password")
        << QByteArray("$y$") << QByteArray("prom") << QByteArray() << false;
    // crypt(3) reads a password up to its first NUL.
    QTest::newRow("NUL and more") << QByteArray("$y$") << QByteArray("prom")
                                  << QByteArray("s3cret\0more", 11) << false;
}

// Only a user with the password of its own hash; a right answer repeated takes the remembered
// path and is still right, a wrong one after it still wrong.
void TestMetricFamilies::scrapeAuth()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, allowed);
    // The cheapest cost each method takes: the test is about the check, not the hash's strength.
    const unsigned long cost = method == "$2b$" ? 4 : method == "$6$" ? 1000 : 1;
    const auto hashOf = [&](const char *secret) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!crypt_gensalt_rn(method.constData(), cost, nullptr, 0, setting, int(sizeof setting)))
            return QByteArray();
        crypt_data data {};
        return QByteArray(crypt_r(secret, setting, &data));
    };
    const ScrapeAuth auth(
        {{QStringLiteral("prom"), hashOf("s3cret")}, {QStringLiteral("grafana"), hashOf("0ther")}});
    const std::string name = user.toStdString();
    const std::string secret = password.toStdString();
    QVERIFY(!auth.remembered(name, secret));
    for (int time = 0; time < 2; ++time)
        QCOMPARE(auth.allows(name, secret), allowed);
    QCOMPARE(auth.remembered(name, secret), allowed);
    if (allowed)
        QVERIFY(!auth.allows(name, "wrong"));
}

QTEST_GUILESS_MAIN(TestMetricFamilies)
#include "tst_metricfamilies.moc"
