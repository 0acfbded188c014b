// SPDX-License-Identifier: GPL-3.0-or-later
// kelmaro-exporter as a process: what it says and how it ends for options and configurations it
// cannot use, proxies that answer badly (garbage, 403, 401, a stall, nothing) beside one that
// answers well, who may read its metrics, TLS with and without client certificates, and a
// reload of everything it was told.
#include "ExporterProcess.h"
#include "FakeProxy.h"
#include "HostileProxy.h"
#include "ProcessFigures.h"
#include "PrometheusInstance.h"
#include "Promtool.h"
#include "ReplayedSquid.h"
#include "SpecialFiles.h"
#include "SquidlikeProxy.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Program = QStringLiteral(KELMARO_EXPORTER);

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text,
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.close();
    file.setPermissions(mode);
    return file.fileName();
}

QByteArray Section(const QByteArray &name, const FakeProxy &proxy, const QByteArray &more = {})
{
    return "[proxy " + name + "]\naddress = 127.0.0.1\nport = " + proxy.portText().toLatin1() + "\n"
        + more;
}

const QByteArray Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// One download from 10.0.0.1, as Squid 5 writes it.
QByteArray ConnectionsReport()
{
    return Ok
        + "Connection: 0x55aee238a3b8\n"
          "\tFD 17, read 100, wrote 5000\n"
          "\tFD desc: Reading next request\n"
          "\tin: buf 0x55aee2394a40, used 0, free 3953\n"
          "\tremote: 10.0.0.1:1001\n"
          "\tlocal: 127.0.0.1:3128\n"
          "\tnrequests: 1\n"
          "uri http://origin/a\n"
          "logType TCP_MISS\n"
          "out.offset 0, out.size 0\n"
          "req_sz 142\n"
          "entry 0x55aee23a1f20/7B3E0A9C41D2F58E6A0C3B1D9E2F4A67\n"
          "start 1797359440.281951 (1.000000 seconds ago)\n"
          "username -\n"
          "delay_pool 0\n"
          "\n";
}

// A proxy whose active_requests wants the password "secret", as cachemgr_passwd makes it.
FakeScript LockedAnswer(const QByteArray &request)
{
    if (HasRightPassword(request))
        return {FakeStep::send(ConnectionsReport()), FakeStep::close()};
    return {FakeStep::send("HTTP/1.0 401 Unauthorized\r\n"
                           "WWW-Authenticate: Basic realm=\"active_requests\"\r\n\r\n"),
        FakeStep::close()};
}

struct CurlAnswer
{
    int exitCode = -1; // curl's: 0 when an answer came
    int status = 0;
    QByteArray body;
};

// GETs `url` with curl, as a scraper from outside does, with its extra `options` (--cacert,
// --cert, ...): TLS the way it is served to others.
CurlAnswer Curl(const QString &url, const QStringList &options)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        QStringList {"-s", "--noproxy", "*", "--max-time", "10", "-w", "\n%{http_code}"} + options
            + QStringList {url});
    CurlAnswer answer;
    if (!curl.waitForFinished(20000))
        return answer;
    answer.exitCode = curl.exitCode();
    const QByteArray out = curl.readAllStandardOutput();
    const qsizetype cut = out.lastIndexOf('\n');
    answer.status = out.mid(cut + 1).toInt();
    answer.body = out.left(cut);
    return answer;
}

// The `label` values of the samples of `family` for `proxy`, in the exposition's escaped form.
QByteArrayList LabelValues(const QByteArray &exposition, const QByteArray &family,
    const QByteArray &proxy, const QByteArray &label)
{
    QByteArrayList values;
    const QByteArray head = family + "{proxy=\"" + proxy + "\"," + label + "=\"";
    for (const QByteArray &line : exposition.split('\n')) {
        if (line.startsWith(head))
            values << line.mid(head.size(), line.lastIndexOf("\"}") - head.size());
    }
    return values;
}

// How a proxy of each kind is counted: the result of its polls, and whether it is up.
QByteArray ResultOf(Hostility kind)
{
    switch (kind) {
    case Hostility::EndlessBody:
    case Hostility::HugeLength:
        return "too_large";
    case Hostility::Trickle:
        return "timeout";
    case Hostility::Garbage:
        return "bad_answer";
    case Hostility::ChangingStatus:
        return "http_"; // the status's own name or its class
    default:
        return "ok";
    }
}

} // namespace

class TestExporterProgram : public QObject
{
    Q_OBJECT

private slots:
    void refusesToStart_data();
    void refusesToStart();
    void badProxiesBesideAGoodOne();
    void hostileProxiesBesideGoodOnes();
    void metricsWantCredentials();
    void accessLogStreamFaults();
    void reloadKeepsOrReadsTheLogAnew();
    void tls_data();
    void tls();
    void reload();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BoundSocket> m_socket; // at m_dir's "socket"
};

void TestExporterProgram::refusesToStart_data()
{
    QTest::addColumn<QStringList>("options"); // "CONFIG" stands for the configuration file
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const QByteArray proxy = "[proxy a]\naddress = 127.0.0.1\nport = 3128\n";
    QTest::newRow("unknown option") << QStringList {"--squid", "a:1", "--perod", "2"}
                                    << QByteArray() << 64 << "Unknown option 'perod'";
    QTest::newRow("nothing to poll") << QStringList {} << QByteArray() << 64 << "no proxy to poll";
    QTest::newRow("bad option value") << QStringList {"--squid", "a:1", "--max-clients", "many"}
                                      << QByteArray() << 64 << "--max-clients: \"many\" is not";
    QTest::newRow("port taken") << QStringList {"--squid", "a:1", "--listen", "127.0.0.1:PORT"}
                                << QByteArray() << 69 << "cannot listen on 127.0.0.1:PORT";
    QTest::newRow("access log port taken")
        << QStringList {"--squid", "a=127.0.0.1:1", "--listen", "127.0.0.1:0", "--access-log",
               "a=127.0.0.1:PORT"}
        << QByteArray() << 69 << "cannot listen for the access log on 127.0.0.1:PORT";
    QTest::newRow("access log a FIFO")
        << QStringList {"--squid", "a=127.0.0.1:1", "--listen", "127.0.0.1:0", "--access-log",
               "a=@FIFO@"}
        << QByteArray() << 69 << "@FIFO@ is a FIFO (named pipe), not a regular file";
    QTest::newRow("no such file") << QStringList {"--config", "/nonexistent/k.conf"} << QByteArray()
                                  << 78 << "/nonexistent/k.conf: cannot be read";
    QTest::newRow("bad line") << QStringList {"--config", "CONFIG"}
                              << "period = 2\nperiod: 3\n" + proxy << 78 << "CONFIG:2: ";
    // None of them holds the start up, and none is read: a FIFO would wait for a writer.
    for (const auto &[name, path, kind] : {std::tuple("FIFO", "@FIFO@", "is a FIFO (named pipe)"),
             std::tuple("socket", "@SOCKET@", "is a socket"),
             std::tuple("device", "/dev/zero", "is a character device")}) {
        QTest::addRow("%s as the configuration", name)
            << QStringList {"--config", path} << QByteArray() << 78
            << QStringLiteral("%1: %2, not a regular file").arg(path, kind);
        QTest::addRow("%s as a password file", name)
            << QStringList {"--config", "CONFIG"} << proxy + "password-file = " + path + "\n"
            << 78
            << QStringLiteral("CONFIG:4: password-file %1 %2, not a regular file").arg(path, kind);
    }
    QTest::newRow("password file others read")
        << QStringList {"--config", "CONFIG"} << proxy + "password-file = open.password\n"
        << 78
        << "CONFIG:4: password-file " + m_dir.filePath("open.password") + " other users may read";
    QTest::newRow("web configuration")
        << QStringList {"--squid", "a:1", "--web.config.file", "CONFIG"}
        << QByteArray("basic_auth_users:\n  prometheus: secret\n") << 78
        << "CONFIG:2: basic_auth_users: prometheus: not a crypt(3) hash";
    QTest::newRow("web configuration named in the file")
        << QStringList {"--config", "CONFIG"} << "web-config-file = /nonexistent/web.yml\n" + proxy
        << 78 << "/nonexistent/web.yml: cannot be read";
    QTest::newRow("telemetry path") << QStringList {"--squid", "a:1", "--web.telemetry-path", "m"}
                                    << QByteArray() << 64 << "--web.telemetry-path: \"m\"";
}

// Options and files it cannot use: a message that says where and what, the exit code that says
// which, and nothing served.
void TestExporterProgram::refusesToStart()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, config);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    WriteFile(m_dir, "open.password", "secret\n",
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString fifo = m_dir.filePath("fifo");
    QVERIFY(QFile::exists(fifo) || MakeFifo(fifo));
    if (!m_socket)
        m_socket = std::make_unique<BoundSocket>(m_dir.filePath("socket"));
    QVERIFY(m_socket->isBound());
    for (const auto &[placeholder, path] :
        {std::pair("@FIFO@", fifo), std::pair("@SOCKET@", m_dir.filePath("socket"))}) {
        options.replaceInStrings(QLatin1String(placeholder), path);
        config.replace(placeholder, path.toUtf8());
        says.replace(QLatin1String(placeholder), path);
    }
    const QString file = WriteFile(m_dir, "refused.conf", config);
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const QString port = QString::number(taken.serverPort());
    options.replaceInStrings(QStringLiteral("CONFIG"), file)
        .replaceInStrings(QStringLiteral("PORT"), port);
    says.replace(QStringLiteral("CONFIG"), file).replace(QStringLiteral("PORT"), port);
    ExporterProcess exporter(Program);
    QCOMPARE(exporter.run(options), exitCode);
    const QString errors = QString::fromUtf8(exporter.errors());
    QVERIFY2(errors.startsWith("kelmaro-exporter: " + says), qPrintable(errors));
    QVERIFY(!errors.contains("serving"));
    QVERIFY(!errors.contains("secret"));
}

// Each bad proxy is down, by the kind of its failure and told once in the log; the good one is
// up and counted, on time.
void TestExporterProgram::badProxiesBesideAGoodOne()
{
    FakeProxy good;
    good.setResponder([](const QByteArray &) {
        return FakeScript {FakeStep::send(ConnectionsReport()), FakeStep::close()};
    });
    FakeProxy garbage({FakeStep::send("\x16\x03\x01garbage"), FakeStep::close()});
    FakeProxy forbidden(
        {FakeStep::send("HTTP/1.0 403 Forbidden\r\n\r\nAccess Denied"), FakeStep::close()});
    FakeProxy locked;
    locked.setResponder(LockedAnswer);
    FakeProxy unlocked;
    unlocked.setResponder(LockedAnswer);
    FakeProxy stalling({FakeStep::send(Ok), FakeStep::stall()});
    for (FakeProxy *proxy : {&good, &garbage, &forbidden, &locked, &unlocked, &stalling})
        QVERIFY(proxy->listen());
    WriteFile(m_dir, "right.password", "secret\n");
    const QString refusedPort = QString::number(FakeProxy::unusedPort());
    const QString config = WriteFile(m_dir, "proxies.conf",
        "period = 0.2\ntimeout = 0.5\nlisten = 127.0.0.1:0\n" + Section("good", good)
            + Section("garbage", garbage) + Section("forbidden", forbidden)
            + Section("locked", locked, "password-file = right.password\n")
            + Section("no-password", unlocked) + Section("stalling", stalling)
            + "[proxy refused]\naddress = 127.0.0.1\nport = " + refusedPort.toLatin1() + "\n");
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", config}, &why), qPrintable(why));

    const QList<std::pair<QByteArray, QByteArray>> expected {{"good", "ok"},
        {"garbage", "bad_answer"}, {"forbidden", "http_403"}, {"locked", "ok"},
        {"no-password", "http_401"}, {"stalling", "timeout"}, {"refused", "refused"}};
    QByteArray metrics;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            metrics = exporter.scrape().body;
            for (const auto &[proxy, result] : expected) {
                if (SampleValue(metrics,
                        "kelmaro_exporter_polls_total{proxy=\"" + proxy + "\",result=\"" + result
                            + "\"}")
                        .value_or(0)
                    < 2)
                    return false;
            }
            return true;
        }(),
        20000);
    for (const auto &[proxy, result] : expected) {
        QCOMPARE(SampleValue(metrics, "squid_up{proxy=\"" + proxy + "\"}"), result == "ok" ? 1 : 0);
        // Only its own kind of outcome: a stalled proxy never times out the others.
        for (const QByteArray &line : metrics.split('\n')) {
            if (line.startsWith("kelmaro_exporter_polls_total{proxy=\"" + proxy + "\""))
                QVERIFY2(line.contains("result=\"" + result + "\""), line.constData());
        }
    }
    QCOMPARE(SampleValue(
                 metrics, R"(squid_client_downloaded_bytes_total{proxy="good",client="10.0.0.1"})"),
        5000);
    QCOMPARE(SampleValue(metrics,
                 R"(squid_client_downloaded_bytes_total{proxy="locked",client="10.0.0.1"})"),
        5000);

    QCOMPARE(exporter.stop(), 0);
    const QByteArray log = exporter.errors();
    for (const auto &[proxy, result] : expected) {
        const QByteArray line = "proxy " + proxy + " (127.0.0.1:";
        QCOMPARE(log.count(line), result == "ok" ? 0 : 1);
    }
    QVERIFY2(log.contains("proxy stalling (127.0.0.1:" + stalling.portText().toLatin1()
                 + "): timeout: no answer within 0.5 s"),
        log.constData());
    QVERIFY(!log.contains("secret"));
}

// Proxies that answer as no Squid does, each kind once, beside ten good ones: each hostile one is
// counted by the kind of its fault, or with every connection where only its names are odd; the
// good ones keep their period; the exporter's memory stays within its answers' limit; every
// scrape passes promtool, and a real Prometheus takes the target, with one series per name.
void TestExporterProgram::hostileProxiesBesideGoodOnes()
{
    const bool promtool = !PromtoolProgram().isEmpty();
    std::vector<std::unique_ptr<SquidlikeProxy>> good;
    QByteArray config = "period = 0.25\ntimeout = 2\nlisten = 127.0.0.1:0\nper-user = yes\n"
                        "max-answer-size = 8M\n";
    for (int i = 0; i < 10; ++i) {
        good.push_back(std::make_unique<SquidlikeProxy>(ConnectionsReport().mid(Ok.size())));
        config += "[proxy good" + QByteArray::number(i)
            + "]\naddress = 127.0.0.1\nport = " + good.back()->portText().toLatin1() + "\n";
    }
    std::vector<std::unique_ptr<HostileProxy>> hostile;
    for (const Hostility kind : EveryHostility()) {
        hostile.push_back(std::make_unique<HostileProxy>(kind));
        config += "[proxy " + HostilityName(kind)
            + "]\naddress = 127.0.0.1\nport = " + hostile.back()->portText().toLatin1() + "\n";
    }
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", WriteFile(m_dir, "hostile.conf", config)}, &why),
        qPrintable(why));
    QElapsedTimer running;
    running.start();
    const QString pid = QString::number(exporter.processId());
    const qint64 startKiB = ReadMemoryFigures(pid).peakKiB;
    QVERIFY(startKiB > 0);
    PrometheusInstance prometheus;
    KELMARO_START_PROMETHEUS(
        prometheus, QStringLiteral("127.0.0.1:%1").arg(exporter.port()), QString(), QString());

    // Polls of each proxy with the result its kind makes.
    const auto polls = [](const QByteArray &metrics, const QByteArray &proxy,
                           const QByteArray &result) {
        double count = 0;
        const QByteArray head =
            "kelmaro_exporter_polls_total{proxy=\"" + proxy + "\",result=\"" + result;
        for (const QByteArray &line : metrics.split('\n')) {
            if (line.startsWith(head))
                count += line.mid(line.lastIndexOf(' ') + 1).toDouble();
        }
        return count;
    };
    QByteArray metrics;
    QByteArray promtoolFault;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            metrics = exporter.scrape().body;
            if (promtool && promtoolFault.isEmpty())
                promtoolFault = PromtoolSays(metrics);
            for (const auto &proxy : hostile) {
                if (polls(metrics, HostilityName(proxy->kind()), ResultOf(proxy->kind())) < 3)
                    return false;
            }
            for (int i = 0; i < 10; ++i) {
                if (polls(metrics, "good" + QByteArray::number(i), "ok") < 3)
                    return false;
            }
            // Prometheus has taken a scrape with the odd names in it.
            return prometheus.scalar(
                       "count(squid_user_downloaded_bytes_total{proxy=\"control-bytes\"})")
                == 7.0;
        }(),
        30000);
    QVERIFY2(promtoolFault.isEmpty(), promtoolFault.constData());
    QCOMPARE(prometheus.scalar(QStringLiteral("up")), 1.0);
    const double seconds = double(running.elapsed()) / 1000;

    // The memory: what the too-large answers may hold, and no more.
    const qint64 grownKiB = ReadMemoryFigures(pid).peakKiB - startKiB;
    // The endless proxy's answers, one at a time, with room to spare.
    QVERIFY2(grownKiB <= BoundedGrowthKiB(2 * (8 << 20)),
        qPrintable(QStringLiteral("%1 KiB more than at the start").arg(grownKiB)));

    // The good ones: up, counted, on time.
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "good" + QByteArray::number(i);
        QCOMPARE(SampleValue(metrics, "squid_up{proxy=\"" + name + "\"}"), 1);
        QCOMPARE(
            SampleValue(metrics,
                "squid_client_downloaded_bytes_total{proxy=\"" + name + "\",client=\"10.0.0.1\"}"),
            5000);
        QVERIFY2(
            SampleValue(metrics, "kelmaro_exporter_poll_duration_seconds{proxy=\"" + name + "\"}")
                < 0.25,
            name.constData());
        const double ok = polls(metrics, name, "ok");
        QVERIFY2(ok >= seconds / 0.25 / 2 - 2,
            qPrintable(QStringLiteral("%1: %2 polls in %3 s").arg(name).arg(ok).arg(seconds)));
    }

    // The hostile ones: each by its kind, and nothing but it.
    for (const auto &proxy : hostile) {
        const QByteArray name = HostilityName(proxy->kind());
        const QByteArray result = ResultOf(proxy->kind());
        QCOMPARE(SampleValue(metrics, "squid_up{proxy=\"" + name + "\"}"), result == "ok" ? 1 : 0);
        for (const QByteArray &seen :
            LabelValues(metrics, "kelmaro_exporter_polls_total", name, "result"))
            QVERIFY2(seen.startsWith(result), (name + ": " + seen).constData());
    }
    // A status code that changes at every answer makes no more than the fixed set's series.
    const QByteArrayList statuses =
        LabelValues(metrics, "kelmaro_exporter_polls_total", "changing-status", "result");
    for (const QByteArray &status : statuses)
        QVERIFY2(QByteArrayList({"http_400", "http_401", "http_403", "http_404", "http_407",
                                    "http_2xx", "http_3xx", "http_4xx", "http_5xx"})
                     .contains(status),
            status.constData());

    // Names that are no plain text: every connection counted, each name a series of its own.
    for (const Hostility kind :
        {Hostility::ControlBytes, Hostility::NotUtf8, Hostility::InvalidBytesApart}) {
        const QByteArray name = HostilityName(kind);
        const QList<HostileConnection> connections = HostileConnections(kind);
        const QByteArrayList users =
            LabelValues(metrics, "squid_user_downloaded_bytes_total", name, "user");
        QCOMPARE(users.size(), connections.size() + 1); // and "other"
        QCOMPARE(QSet<QByteArray>(users.begin(), users.end()).size(), users.size());
        for (qsizetype i = 0; i < connections.size(); ++i)
            QCOMPARE(SampleValue(metrics,
                         "squid_client_downloaded_bytes_total{proxy=\"" + name
                             + "\",client=\"10.9.0." + QByteArray::number(i + 1) + "\"}"),
                double(connections[i].downloaded));
        QCOMPARE(
            prometheus.scalar("count(squid_user_downloaded_bytes_total{proxy=\"" + name + "\"})"),
            double(connections.size() + 1));
    }
    QVERIFY(metrics.contains(R"(user="nul\\x00x")"));
    QVERIFY(metrics.contains(R"(user="lf\\x0Ax")"));
    QVERIFY(metrics.contains(R"(user="M\\xFCller")"));
    QVERIFY(metrics.contains(R"(squid_info{proxy="not-utf8",version="6.14\\xFF"} 1)"));
    QCOMPARE(prometheus.scalar(R"(squid_info{proxy="not-utf8",version="6.14\\xFF"})"), 1.0);

    // One line in the log for each proxy whose outcome is a fault, not one a poll.
    QCOMPARE(exporter.stop(), 0);
    const QByteArray log = exporter.errors();
    for (const auto &proxy : hostile) {
        const QByteArray line = "proxy " + HostilityName(proxy->kind())
            + " (127.0.0.1:" + proxy->portText().toLatin1() + "): ";
        QVERIFY2(
            log.count(line) <= (proxy->kind() == Hostility::ChangingStatus ? statuses.size() : 1),
            log.constData());
    }
    QVERIFY2(
        log.contains("): too_large: stopped at 8388608 bytes: the answer is larger than 8 MiB"),
        log.constData());
}

// With a user and a hash in the configuration, /metrics answers only to those credentials, and
// nothing else is served.
void TestExporterProgram::metricsWantCredentials()
{
    const QByteArray hash = ExporterProcess::hashPassword(Program, "scrape pass");
    QVERIFY(hash.startsWith("$2b$"));
    const QString config = WriteFile(m_dir, "auth.conf",
        "listen = 127.0.0.1:0\nbasic-auth-user = prometheus\nbasic-auth-hash = " + hash
            + "\n[proxy a]\naddress = 127.0.0.1\nport = "
            + QByteArray::number(FakeProxy::unusedPort()) + "\n");
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", config}, &why), qPrintable(why));

    const HttpAnswer none = exporter.scrape();
    QCOMPARE(none.status, 401);
    QVERIFY(none.challenge.startsWith("Basic realm="));
    QVERIFY(!none.body.contains("squid_"));
    QCOMPARE(exporter.scrape("prometheus", "scrape pas").status, 401);
    QCOMPARE(exporter.scrape("root", "scrape pass").status, 401);
    const HttpAnswer right = exporter.scrape("prometheus", "scrape pass");
    QCOMPARE(right.status, 200);
    QVERIFY(right.body.contains("kelmaro_exporter_build_info{version=\""));
    // Every path wants them.
    const QString other = QStringLiteral("http://127.0.0.1:%1/metricsX").arg(exporter.port());
    QCOMPARE(HttpGet(other).status, 401);
    QCOMPARE(HttpGet(other, "prometheus", "scrape pass").status, 404);
    QCOMPARE(exporter.stop(), 0);
}

namespace {

// Line `n` of a made-up stream: a request of 10.0.0.1 from port 2000 + n that moved n KiB.
QByteArray StreamLine(int n)
{
    return QByteArray::number(n) + " 1797359441." + QByteArray::number(100000 + n) + " 10 10.0.0.1 "
        + QByteArray::number(2000 + n) + " - TCP_MISS/200 100 " + QByteArray::number(n * 1024)
        + " GET http://origin/" + QByteArray::number(n) + "\n";
}

std::unique_ptr<QTcpSocket> StreamFrom(const char *address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(address)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

} // namespace

// The access log stream across faults, as the program counts it: a line cut in flight, the
// unfinished lines sent again on the next connection, a gap in the numbers, and a connection
// from an address that may not stream. Nothing is counted twice, the loss is counted, and the
// line of a request the polls saw credits only what they did not.
void TestExporterProgram::accessLogStreamFaults()
{
    FakeProxy proxy;
    proxy.setResponder([](const QByteArray &) {
        return FakeScript {
            FakeStep::send(QByteArray(ConnectionsReport()).replace("out.size 0", "out.size 3000")),
            FakeStep::close()};
    });
    QVERIFY(proxy.listen());
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--squid", "a=127.0.0.1:" + proxy.portText(), "--period", "0.2",
                                "--listen", "127.0.0.1:0", "--access-log", "a=127.0.0.1:0"},
                 &why),
        qPrintable(why));
    const quint16 port = exporter.accessLogPort(QStringLiteral("a"));
    QVERIFY(port != 0);
    const auto sample = [&](const QByteArray &series) {
        return SampleValue(exporter.scrape().body, series).value_or(-1);
    };
    const auto lines = [&](const char *result) {
        return sample(R"(kelmaro_exporter_access_log_lines_total{proxy="a",result=")"
            + QByteArray(result) + "\"}");
    };
    const QByteArray downloaded =
        R"(squid_client_downloaded_bytes_total{proxy="a",client="10.0.0.1"})";
    QTRY_COMPARE(sample(downloaded), 3000); // the polled request, live

    auto first = StreamFrom("127.0.0.1", port);
    // The polled request's own line (from port 1001), then lines 1 to 4, and half of line 5.
    first->write("0 1797359440.281951 1000 10.0.0.1 1001 - TCP_MISS/200 100 7000 GET "
                 "http://origin/a\n");
    for (int n = 1; n <= 4; ++n)
        first->write(StreamLine(n));
    first->write(StreamLine(5).left(20));
    QTRY_COMPARE(lines("counted"), 5);
    QCOMPARE(sample(R"(kelmaro_exporter_access_log_connections{proxy="a"})"), 1);
    first->abort();

    auto second = StreamFrom("127.0.0.1", port);
    for (const int n : {3, 4, 5, 9})
        second->write(StreamLine(n));
    auto stranger = StreamFrom("127.0.0.2", port);
    stranger->write(StreamLine(20));
    QTRY_COMPARE(lines("counted"), 7);
    QTRY_COMPARE(lines("refused"), 1);
    QCOMPARE(lines("duplicate"), 2);
    QCOMPARE(lines("malformed"), 1); // the half line
    QCOMPARE(sample(R"(kelmaro_exporter_access_log_lost_total{proxy="a"})"), 3); // 6, 7 and 8
    QCOMPARE(sample(R"(kelmaro_exporter_access_log_connections{proxy="a"})"), 1);
    // 7000 for the polled request, 3000 of it live; 1 to 5 and 9 KiB for the others.
    QCOMPARE(sample(downloaded), 7000 + (1 + 2 + 3 + 4 + 5 + 9) * 1024);
    QCOMPARE(sample(R"(squid_client_requests_total{proxy="a",client="10.0.0.1"})"), 7);
    QCOMPARE(exporter.stop(), 0);
}

void TestExporterProgram::tls_data()
{
    QTest::addColumn<QByteArray>("clientAuth"); // client_auth_type and client_ca_file, if any
    QTest::addColumn<QString>("clientCertificate"); // "client", "other" (not signed), "" none
    QTest::addColumn<bool>("served");

    const QByteArray verified = "  client_auth_type: RequireAndVerifyClientCert\n"
                                "  client_ca_file: ca.crt\n";
    QTest::newRow("no client certificate asked") << QByteArray() << "" << true;
    QTest::newRow("verified, shown") << verified << "client" << true;
    QTest::newRow("verified, missing") << verified << "" << false;
    QTest::newRow("verified, of another authority") << verified << "other" << false;
    QTest::newRow("any, shown") << QByteArray("  client_auth_type: RequireAnyClientCert\n")
                                << "other" << true;
    QTest::newRow("any, missing") << QByteArray("  client_auth_type: RequireAnyClientCert\n") << ""
                                  << false;
    const QByteArray ifGiven = "  client_auth_type: VerifyClientCertIfGiven\n"
                               "  client_ca_file: ca.crt\n";
    QTest::newRow("if given, missing") << ifGiven << "" << true;
    QTest::newRow("if given, of another authority") << ifGiven << "other" << false;
}

// The metrics over TLS with the exporter toolkit's web configuration: a client that trusts the
// authority and shows what client_auth_type asks gets them; one that lacks a certificate asked
// for gets nothing; plain HTTP to the TLS port gets no metrics either.
void TestExporterProgram::tls()
{
    QFETCH(QByteArray, clientAuth);
    QFETCH(QString, clientCertificate);
    QFETCH(bool, served);
    TestCertificates certificates;
    KELMARO_MAKE_CERTIFICATES(certificates);
    // A certificate the authority never signed, with its key.
    QVERIFY(QFile::copy(certificates.otherAuthority(), certificates.path("other.crt")));
    QVERIFY(QFile::copy(certificates.path("other-ca.key"), certificates.path("other-client.key")));
    const QByteArray hash = ExporterProcess::hashPassword(Program, "scrape pass");
    const QString web = WriteFile(m_dir, "web.yml",
        "tls_server_config:\n  cert_file: " + certificates.serverCertificate().toUtf8()
            + "\n  key_file: " + certificates.serverKey().toUtf8() + "\n"
            + clientAuth.replace("ca.crt", certificates.authority().toUtf8())
            + "basic_auth_users:\n  prometheus: " + hash + "\n");
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--squid", "a:1", "--web.listen-address", "127.0.0.1:0",
                                "--web.config.file", web},
                 &why),
        qPrintable(why));
    QVERIFY2(
        exporter.metricsUrl().startsWith("https://127.0.0.1:"), qPrintable(exporter.metricsUrl()));

    QStringList options {"--cacert", certificates.authority(), "-u", "prometheus:scrape pass"};
    if (clientCertificate == QLatin1String("client"))
        options << "--cert" << certificates.clientCertificate() << "--key"
                << certificates.clientKey();
    else if (clientCertificate == QLatin1String("other"))
        options << "--cert" << certificates.path("other.crt") << "--key"
                << certificates.path("other-client.key");
    const CurlAnswer answer = Curl(exporter.metricsUrl(), options);
    if (served) {
        QCOMPARE(answer.exitCode, 0);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("kelmaro_exporter_build_info{"));
    } else {
        QVERIFY2(answer.exitCode != 0, answer.body.constData());
        QVERIFY(!answer.body.contains("kelmaro_exporter_build_info"));
    }

    // Plain HTTP to the TLS port: told so, and nothing else.
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, exporter.port());
    QVERIFY(plain.waitForConnected(5000));
    plain.write("GET /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: Basic "
        + QByteArray("prometheus:scrape pass").toBase64() + "\r\n\r\n");
    QByteArray said;
    QTRY_VERIFY((said += plain.readAll(), plain.state() == QAbstractSocket::UnconnectedState));
    said += plain.readAll();
    QVERIFY2(said.startsWith("HTTP/1.0 400 Bad Request"), said.constData());
    QVERIFY(said.contains("HTTP request to an HTTPS server"));
    QVERIFY(!said.contains("kelmaro_"));
    QCOMPARE(exporter.stop(), 0);
}

// SIGHUP: proxies added start being polled, proxies removed stop, a proxy whose settings changed
// is polled anew without counting again what it counted, every other one keeps its counters; the
// web configuration and its certificate are read again; a configuration that cannot be used
// leaves the running one as it was, says why, and the reload gauge says 0 until a good one.
void TestExporterProgram::reload()
{
    FakeProxy kept;
    FakeProxy locked;
    FakeProxy added;
    kept.setResponder([](const QByteArray &) {
        return FakeScript {FakeStep::send(ConnectionsReport()), FakeStep::close()};
    });
    locked.setResponder(LockedAnswer);
    added.setResponder([](const QByteArray &) {
        return FakeScript {FakeStep::send(ConnectionsReport()), FakeStep::close()};
    });
    for (FakeProxy *proxy : {&kept, &locked, &added})
        QVERIFY(proxy->listen());
    WriteFile(m_dir, "right.password", "secret\n");
    WriteFile(m_dir, "same.password", "secret\n");
    const QByteArray head = "period = 0.2\nlisten = 127.0.0.1:0\n";
    const QByteArray gone = "[proxy gone]\naddress = 127.0.0.1\nport = "
        + QByteArray::number(FakeProxy::unusedPort()) + "\n";
    const QString config = WriteFile(m_dir, "reload.conf",
        head + Section("kept", kept) + Section("locked", locked, "password-file = right.password\n")
            + gone);
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", config}, &why), qPrintable(why));
    const auto downloaded = [&](const QByteArray &metrics, const QByteArray &proxy) {
        return SampleValue(metrics,
            "squid_client_downloaded_bytes_total{proxy=\"" + proxy + "\",client=\"10.0.0.1\"}");
    };
    QByteArray metrics;
    QTRY_VERIFY((metrics = exporter.scrape().body,
        downloaded(metrics, "locked") == 5000.0 && downloaded(metrics, "kept") == 5000.0));
    QCOMPARE(SampleValue(metrics, "kelmaro_exporter_config_last_reload_successful"), 1.0);
    const double startedAt =
        *SampleValue(metrics, "kelmaro_exporter_config_last_reload_success_timestamp_seconds");

    // "gone" goes, "added" comes, "locked" gets its password from another file (polled anew),
    // "kept" stays as it was, a line further down; the metrics move to another path.
    WriteFile(m_dir, "reload.conf",
        head + "telemetry-path = /squid\n\n" + Section("added", added) + Section("kept", kept)
            + Section("locked", locked, "password-file = same.password\n"));
    exporter.reload();
    const QString squidPath = QStringLiteral("http://127.0.0.1:%1/squid").arg(exporter.port());
    QTRY_VERIFY((metrics = HttpGet(squidPath).body, downloaded(metrics, "added") == 5000.0));
    QVERIFY(!metrics.contains("proxy=\"gone\""));
    QVERIFY(exporter.errors().contains(
        "reloaded: 3 proxies; added added; removed gone; polled anew locked"));
    // The connection each one counted is not counted again.
    for (int poll = 0; poll < 3; ++poll) {
        const double polls =
            SampleValue(metrics, R"(kelmaro_exporter_polls_total{proxy="locked",result="ok"})")
                .value_or(0);
        QTRY_VERIFY(SampleValue(metrics = HttpGet(squidPath).body,
                        R"(kelmaro_exporter_polls_total{proxy="locked",result="ok"})")
                        .value_or(0)
            > polls);
    }
    QCOMPARE(downloaded(metrics, "kept"), 5000.0);
    QCOMPARE(downloaded(metrics, "locked"), 5000.0);
    QCOMPARE(SampleValue(metrics, "kelmaro_exporter_config_last_reload_successful"), 1.0);
    QVERIFY(*SampleValue(metrics, "kelmaro_exporter_config_last_reload_success_timestamp_seconds")
        > startedAt);

    // A fault in the file: nothing changes, and the gauge says so.
    WriteFile(m_dir, "reload.conf", head + "perod = 1\n" + Section("kept", kept));
    exporter.reload();
    QTRY_COMPARE(
        SampleValue(HttpGet(squidPath).body, "kelmaro_exporter_config_last_reload_successful"),
        0.0);
    QVERIFY(exporter.errors().contains("reload refused, the configuration before it goes on: "
        + config.toUtf8() + ":3: unknown key \"perod\""));
    metrics = HttpGet(squidPath).body;
    QCOMPARE(downloaded(metrics, "added"), 5000.0);

    // TLS from a web configuration that comes with a reload; one that cannot be used, refused.
    TestCertificates certificates;
    KELMARO_MAKE_CERTIFICATES(certificates);
    const QString web = WriteFile(m_dir, "reload-web.yml",
        "tls_server_config:\n  cert_file: " + certificates.serverCertificate().toUtf8()
            + "\n  key_file: " + certificates.otherKey().toUtf8() + "\n");
    WriteFile(
        m_dir, "reload.conf", head + "web-config-file = reload-web.yml\n" + Section("kept", kept));
    exporter.reload();
    QTRY_VERIFY(exporter.errors().contains("does not match the certificate"));
    QCOMPARE(SampleValue(HttpGet(squidPath).body, "kelmaro_exporter_config_last_reload_successful"),
        0.0);
    WriteFile(m_dir, "reload-web.yml",
        "tls_server_config:\n  cert_file: " + certificates.serverCertificate().toUtf8()
            + "\n  key_file: " + certificates.serverKey().toUtf8() + "\n");
    exporter.reload();
    const QString httpsUrl = QStringLiteral("https://127.0.0.1:%1/metrics").arg(exporter.port());
    CurlAnswer answer;
    QTRY_VERIFY(
        (answer = Curl(httpsUrl, {"--cacert", certificates.authority()}), answer.status == 200));
    QCOMPARE(SampleValue(answer.body, "kelmaro_exporter_config_last_reload_successful"), 1.0);
    QVERIFY(!answer.body.contains("proxy=\"added\""));
    QCOMPARE(exporter.stop(), 0);
    QVERIFY(!exporter.errors().contains("secret"));
}

// A reload that leaves a proxy's access log as it was keeps its stream open; one that moves the
// stream to another port listens there and closes the old one; one that reads the log no longer
// goes back to counting from the polls. Its counters go on across each, and never count twice
// what a request in progress had moved: they never pass what the proxy says it sent.
void TestExporterProgram::reloadKeepsOrReadsTheLogAnew()
{
    // One download in progress, 1,000 bytes further on at each answer.
    auto answers = std::make_shared<int>(0);
    FakeProxy proxy;
    proxy.setResponder([answers](const QByteArray &request) {
        if (!request.contains("active_requests"))
            return FakeScript {FakeStep::send(Ok), FakeStep::close()};
        const QByteArray sent = QByteArray::number(1000 * ++*answers);
        return FakeScript {FakeStep::send(QByteArray(ConnectionsReport())
                                              .replace("wrote 5000", "wrote " + sent)
                                              .replace("out.size 0", "out.size " + sent)),
            FakeStep::close()};
    });
    QVERIFY(proxy.listen());
    const QByteArray head = "period = 0.2\nlisten = 127.0.0.1:0\n";
    const auto config = [&](const QByteArray &log) {
        return WriteFile(m_dir, "log-reload.conf", head + Section("a", proxy, log));
    };
    const quint16 port = FakeProxy::unusedPort();
    const QString file = config("access-log-listen = 127.0.0.1:" + QByteArray::number(port) + "\n");
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", file}, &why), qPrintable(why));
    QCOMPARE(exporter.accessLogPort(QStringLiteral("a")), port);
    const auto sample = [&](const QByteArray &series) {
        return SampleValue(exporter.scrape().body, series).value_or(-1);
    };
    const QByteArray downloaded =
        R"(squid_client_downloaded_bytes_total{proxy="a",client="10.0.0.1"})";
    const QByteArray counted =
        R"(kelmaro_exporter_access_log_lines_total{proxy="a",result="counted"})";
    // What the proxy says its download sent, and the lines' own requests (1, 2 and 3 KiB).
    const auto neverAhead = [&] {
        return sample(downloaded) <= 1000.0 * *answers + 6 * 1024;
    };
    auto stream = StreamFrom("127.0.0.1", port);
    stream->write(StreamLine(1));
    QTRY_COMPARE(sample(counted), 1);

    // The period changes, the log does not: the same stream goes on.
    WriteFile(m_dir, "log-reload.conf",
        "period = 0.3\nlisten = 127.0.0.1:0\n"
            + Section(
                "a", proxy, "access-log-listen = 127.0.0.1:" + QByteArray::number(port) + "\n"));
    exporter.reload();
    QTRY_VERIFY(exporter.errors().contains("reloaded"));
    stream->write(StreamLine(2));
    QTRY_COMPARE(sample(counted), 2);
    QCOMPARE(stream->state(), QAbstractSocket::ConnectedState);

    // The log moves to another port: the old stream is closed, the new port listened on.
    const quint16 moved = FakeProxy::unusedPort();
    config("access-log-listen = 127.0.0.1:" + QByteArray::number(moved) + "\n");
    exporter.reload();
    QTRY_COMPARE(stream->state(), QAbstractSocket::UnconnectedState);
    auto again = StreamFrom("127.0.0.1", moved);
    again->write(StreamLine(3));
    QTRY_COMPARE(sample(counted), 3); // kept across the reload
    const double before = sample(downloaded);
    QTRY_VERIFY(sample(downloaded) > before); // counted on, live
    QVERIFY2(neverAhead(), "a request in progress counted twice");

    // No access log: counted from the polls alone again, from where they were.
    config({});
    exporter.reload();
    QTRY_COMPARE(again->state(), QAbstractSocket::UnconnectedState);
    const double then = sample(downloaded);
    QTRY_VERIFY(sample(downloaded) > then);
    QVERIFY2(neverAhead(), "a connection in progress counted twice");
    QVERIFY(!exporter.scrape().body.contains("kelmaro_exporter_access_log_lines_total"));
    QCOMPARE(exporter.stop(), 0);
}

QTEST_GUILESS_MAIN(TestExporterProgram)
#include "tst_exporterprogram.moc"
