// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics endpoint from outside, as raw HTTP: what each request gets (exactly the telemetry
// path, the landing page, 404, 405, 401, 431, 400, HEAD, gzip, the Basic scheme in any letter
// case), IPv6 and every address, new settings taken while it serves, and the bounds held under a
// flood of idle, trickling and non-reading clients while a normal scrape is answered within 1 s.
#include "FakeProxy.h"
#include "HttpGet.h"
#include "exporter/ExporterService.h"
#include "exporter/MetricsServer.h"
#include "exporter/ScrapeAuth.h"
#include "util/Errors.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include <zlib.h>

using namespace std::chrono_literals;

namespace {

const QString Version = QStringLiteral("9.8.7");

prometheus::MetricFamily Gauge(const std::string &name, double value, std::string label = {})
{
    prometheus::MetricFamily family {name, "a test's gauge", prometheus::MetricType::Gauge, {}};
    family.metric.emplace_back();
    family.metric.back().gauge.value = value;
    if (!label.empty())
        family.metric.back().label = {{"label", std::move(label)}};
    return family;
}

ServeSettings Loopback(const QHostAddress &address = QHostAddress::LocalHost)
{
    ServeSettings settings;
    settings.listen = {{address, 0}};
    return settings;
}

MetricsServer::Source Small()
{
    return [] {
        return std::vector<prometheus::MetricFamily> {Gauge("test_up", 1)};
    };
}

// Sends `request` on a connection of its own and reads what comes until the server closes it.
QByteArray Exchange(const QHostAddress &host, quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray got;
    const bool closed = QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return closed ? got + socket.readAll() : QByteArray("no end: ") + got;
}

int StatusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray HeaderOf(const QByteArray &answer, const QByteArray &name)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    for (const QByteArray &line : answer.left(end).split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

QByteArray BodyOf(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

QByteArray Gunzip(const QByteArray &packed)
{
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray text(qsizetype(64) << 10, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    stream.next_out = reinterpret_cast<Bytef *>(text.data());
    stream.avail_out = uInt(text.size());
    const int result = inflate(&stream, Z_FINISH);
    text.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return result == Z_STREAM_END ? text : QByteArray();
}

bool HasIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

} // namespace

class TestMetricsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void everyAddress();
    void reconfigure();
    void floodOfClients();

private:
    std::shared_ptr<const ScrapeAuth> m_auth;
};

void TestMetricsServer::initTestCase()
{
    m_auth = std::make_shared<const ScrapeAuth>(std::vector<ScrapeAuth::User> {
        {QStringLiteral("prometheus"), ScrapeAuth::hashPassword("scrape pass")}});
}

void TestMetricsServer::requests_data()
{
    QTest::addColumn<bool>("auth"); // with a user who may read
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("holds"); // in the answer, header or body; "!x": x not in it

    const QByteArray close = "Connection: close\r\n\r\n";
    const QByteArray right =
        "Authorization: Basic " + QByteArray("prometheus:scrape pass").toBase64() + "\r\n";
    const auto get = [&](const QByteArray &target, const QByteArray &more = {}) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + more + close;
    };
    QTest::newRow("metrics") << false << get("/metrics") << 200 << QByteArray("test_up 1");
    QTest::newRow("content type") << false << get("/metrics") << 200
                                  << QByteArray("text/plain; version=0.0.4");
    QTest::newRow("query") << false << get("/metrics?collect[]=x") << 200
                           << QByteArray("test_up 1");
    QTest::newRow("HEAD") << false << "HEAD /metrics HTTP/1.1\r\n" + close << 200
                          << QByteArray("!test_up");
    QTest::newRow("HTTP/1.0") << false << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 200
                              << QByteArray("test_up 1");
    QTest::newRow("landing page") << false << get("/") << 200
                                  << QByteArray("<a href=\"/metrics\">");
    QTest::newRow("landing page's version") << false << get("/") << 200 << QByteArray("9.8.7");
    for (const char *path : {"/metricsX", "/METRICS", "/metrics/", "//metrics", "/index.html"})
        QTest::addRow("%s", path) << false << get(path) << 404 << QByteArray("!test_up");
    QTest::newRow("POST") << false << "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n" + close
                          << 405 << QByteArray("Allow: GET, HEAD");
    QTest::newRow("POST with a body")
        << false << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde") << 405
        << QByteArray("!test_up");
    QTest::newRow("DELETE") << false << "DELETE /metrics HTTP/1.1\r\n" + close << 405
                            << QByteArray();
    QTest::newRow("header too large")
        << false << get("/metrics", "X-Long: " + QByteArray(9000, 'a') + "\r\n") << 431
        << QByteArray("!test_up");
    QTest::newRow("not HTTP") << false << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\r\n\r\n")
                              << 400 << QByteArray("!test_up");
    QTest::newRow("gzip") << false << get("/metrics", "Accept-Encoding: gzip\r\n") << 200
                          << QByteArray("Content-Encoding: gzip");
    QTest::newRow("gzip refused") << false << get("/metrics", "Accept-Encoding: gzip;q=0\r\n")
                                  << 200 << QByteArray("test_up 1");

    QTest::newRow("no credentials")
        << true << get("/metrics") << 401 << QByteArray("WWW-Authenticate: Basic");
    QTest::newRow("no credentials, landing page")
        << true << get("/") << 401 << QByteArray("!kelmaro-exporter</h1>");
    QTest::newRow("no credentials, other path") << true << get("/x") << 401 << QByteArray();
    QTest::newRow("right") << true << get("/metrics", right) << 200 << QByteArray("test_up 1");
    QTest::newRow("scheme in lower case")
        << true << get("/metrics", QByteArray(right).replace("Basic", "basic")) << 200
        << QByteArray("test_up 1");
    QTest::newRow("scheme in upper case")
        << true << get("/metrics", QByteArray(right).replace("Basic", "BASIC")) << 200
        << QByteArray("test_up 1");
    QTest::newRow("wrong password")
        << true
        << get("/metrics",
               "Authorization: Basic " + QByteArray("prometheus:scrape").toBase64() + "\r\n")
        << 401 << QByteArray("!test_up");
    QTest::newRow("other scheme") << true << get("/metrics", "Authorization: Bearer abc\r\n") << 401
                                  << QByteArray();
    QTest::newRow("no base64") << true << get("/metrics", "Authorization: Basic !!!\r\n") << 401
                               << QByteArray();
    QTest::newRow("right, other path") << true << get("/x", right) << 404 << QByteArray();
}

// Exactly what each request asks for, and nothing it does not.
void TestMetricsServer::requests()
{
    QFETCH(bool, auth);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, holds);
    ServeSettings settings = Loopback();
    if (auth)
        settings.auth = m_auth;
    const MetricsServer server(settings, {Small()}, Version);
    const QByteArray answer =
        Exchange(QHostAddress::LocalHost, server.listening().front().port, request);
    QCOMPARE(StatusOf(answer), status);
    QByteArray text = answer;
    if (HeaderOf(answer, "Content-Encoding") == "gzip") {
        const QByteArray body = Gunzip(BodyOf(answer));
        QVERIFY(body.contains("test_up 1"));
    }
    if (holds.startsWith('!'))
        QVERIFY2(!text.contains(holds.mid(1)), text.constData());
    else
        QVERIFY2(text.contains(holds), text.constData());
    if (request.startsWith("HEAD"))
        QVERIFY(HeaderOf(answer, "Content-Length").toInt() > 0);
    else if (!BodyOf(answer).isEmpty())
        QCOMPARE(HeaderOf(answer, "Content-Length").toInt(), BodyOf(answer).size());
}

// IPv6 loopback, and ":PORT", every address of both families at once.
void TestMetricsServer::everyAddress()
{
    if (!HasIPv6Loopback())
        QSKIP("this machine has no IPv6 loopback");
    const MetricsServer six(Loopback(QHostAddress::LocalHostIPv6), {Small()}, Version);
    QCOMPARE(six.listening().front().text(),
        QStringLiteral("[::1]:%1").arg(six.listening().front().port));
    QCOMPARE(StatusOf(Exchange(QHostAddress::LocalHostIPv6, six.listening().front().port,
                 "GET /metrics HTTP/1.0\r\n\r\n")),
        200);

    const MetricsServer any(Loopback(QHostAddress::Any), {Small()}, Version);
    const quint16 port = any.listening().front().port;
    QCOMPARE(any.listening().front().text(), QStringLiteral("[::]:%1").arg(port));
    for (const QHostAddress &host :
        {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        const QByteArray answer = Exchange(host, port, "GET /metrics HTTP/1.0\r\n\r\n");
        QVERIFY2(BodyOf(answer).contains("test_up 1"), qPrintable(host.toString()));
    }
}

// New settings while it serves: an address added and one gone, the path and the users changed;
// an address it cannot listen on changes nothing.
void TestMetricsServer::reconfigure()
{
    MetricsServer server(Loopback(), {Small()}, Version);
    const ListenAddress first = server.listening().front();
    QTcpSocket held;
    held.connectToHost(QHostAddress::LocalHost, first.port);
    QVERIFY(held.waitForConnected(5000));

    // The address it listens on is kept, by what was asked or by the port it has.
    ServeSettings next;
    next.listen = {first, {QHostAddress(QStringLiteral("127.0.0.2")), 0}};
    next.telemetryPath = "/squid";
    next.auth = m_auth;
    server.reconfigure(next);
    QCOMPARE(server.listening().size(), size_t(2));
    QCOMPARE(server.listening().front().port, first.port);
    const QByteArray credentials =
        "Authorization: Basic " + QByteArray("prometheus:scrape pass").toBase64() + "\r\n\r\n";
    for (const ListenAddress &at : server.listening()) {
        QCOMPARE(
            StatusOf(Exchange(at.address, at.port, "GET /squid HTTP/1.0\r\n" + credentials)), 200);
        QCOMPARE(StatusOf(Exchange(at.address, at.port, "GET /metrics HTTP/1.0\r\n" + credentials)),
            404);
        QCOMPARE(StatusOf(Exchange(at.address, at.port, "GET /squid HTTP/1.0\r\n\r\n")), 401);
    }

    // The first address goes; the connection open on it keeps going.
    const ListenAddress second = server.listening().back();
    next.listen = {second};
    next.auth.reset();
    server.reconfigure(next);
    QCOMPARE(server.listening().size(), size_t(1));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, first.port);
    QVERIFY(!refused.waitForConnected(5000));
    held.write("GET /squid HTTP/1.0\r\n\r\n");
    QTRY_VERIFY(held.state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(StatusOf(held.readAll()), 200);

    // A port taken: refused whole, the address before still served.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    next.listen = {second, {QHostAddress(QHostAddress::LocalHost), taken.serverPort()}};
    try {
        server.reconfigure(next);
        QFAIL("taken");
    } catch (const Error &error) {
        QVERIFY2(error.message().startsWith(
                     QStringLiteral("cannot listen on 127.0.0.1:%1").arg(taken.serverPort())),
            qPrintable(error.message()));
    }
    QCOMPARE(server.listening().size(), size_t(1));
    QCOMPARE(server.listening().front().port, second.port);
    QCOMPARE(StatusOf(Exchange(second.address, second.port, "GET /squid HTTP/1.0\r\n\r\n")), 200);
}

// 1,000 connections that send nothing or a byte a second (each one made anew as soon as the
// endpoint closes it), 20 that ask for a large answer each and never read it, and a normal scrape
// answered within 1 s all along; the connections and the answers held stay within their bounds,
// and the endpoint says what it closed and why. The run ends once every flooding connection has
// been closed for its request time and all but four of the non-readers for the memory.
void TestMetricsServer::floodOfClients()
{
    constexpr int Idle = 500;
    constexpr int Trickling = 500;
    constexpr int NotReading = 20;
    ServerLimits limits;
    limits.maxConnections = ConnectionsWithinOpenFiles(limits.maxConnections);
    if (limits.maxConnections < Idle + Trickling + NotReading + 10)
        QSKIP("this process may not open enough files for the flood");
    limits.requestTime = 3s; // so that the run sees every flooding connection closed
    limits.pendingBytes = size_t(24) << 20;

    // An answer of 6 MB, of few samples with long labels: cheap to make, too large for the
    // kernel's buffers to take from a client that does not read.
    const std::string longLabel(6000, 'x');
    const MetricsServer::Source large = [&longLabel] {
        std::vector<prometheus::MetricFamily> families;
        for (int i = 0; i < 1000; ++i)
            families.push_back(Gauge("test_large_" + std::to_string(i), i, longLabel));
        return families;
    };
    MetricsServer server(Loopback(), {large}, Version, limits);
    const quint16 port = server.listening().front().port;

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    const auto open = [&](QTcpSocket &socket) {
        socket.connectToHost(QHostAddress::LocalHost, port);
    };
    for (int i = 0; i < Idle + Trickling; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *socket = flood.back().get();
        connect(socket, &QTcpSocket::disconnected, this, [socket, &open] { open(*socket); });
        open(*socket);
    }
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    QTimer trickle;
    int at = 0;
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (int i = Idle; i < Idle + Trickling; ++i) {
            if (flood[size_t(i)]->state() == QAbstractSocket::ConnectedState)
                flood[size_t(i)]->write(request.mid(at % request.size(), 1));
        }
        ++at;
    });
    trickle.start(1000);

    // One more at each scrape, so that each takes an answer of its own: answers made together
    // are one answer, whoever asked for them.
    std::vector<std::unique_ptr<QTcpSocket>> notReading;
    const auto addNotReading = [&] {
        notReading.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket &socket = *notReading.back();
        socket.setReadBufferSize(1024); // Qt stops taking from the socket past it
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        connect(&socket, &QTcpSocket::connected, this,
            [&socket] { socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"); });
        connect(&socket, &QTcpSocket::disconnected, this, [&socket, &open] { open(socket); });
        open(socket);
    };

    // Scrapes one after another until the endpoint has closed idle or trickling connections
    // for their request time and non-readers for their answers' memory, many times over.
    qint64 slowest = 0;
    int scrapes = 0;
    size_t mostHeld = 0;
    int mostOpen = 0;
    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(port);
    const auto dropped = [](const QByteArray &exposition, const char *reason) {
        return SampleValue(exposition,
            QByteArray("kelmaro_exporter_http_connections_dropped_total{reason=\"") + reason
                + "\"}")
            .value_or(0);
    };
    QByteArray last;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (int(notReading.size()) < NotReading)
                addNotReading();
            QElapsedTimer timer;
            timer.start();
            const HttpAnswer answer = HttpGet(url);
            slowest = std::max(slowest, timer.elapsed());
            ++scrapes;
            if (answer.status != 200)
                qFatal("scrape %d: status %d", scrapes, answer.status);
            last = answer.body;
            mostHeld = std::max(mostHeld, server.figures().pendingBytes);
            mostOpen = std::max(mostOpen, server.figures().connections);
            // Within 24 MiB, at most four answers of 6 MB are held.
            return scrapes >= NotReading && dropped(last, "request_timeout") >= Idle + Trickling
                && dropped(last, "answer_memory") >= NotReading - 4;
        }(),
        120000);
    trickle.stop();
    qInfo("%d scrapes, the slowest %lld ms; at most %d connections and %zu bytes of answers "
          "held; closed: %.0f for their request time, %.0f for their answers' memory, %.0f for "
          "their answer time, %.0f for room",
        scrapes, slowest, mostOpen, mostHeld, dropped(last, "request_timeout"),
        dropped(last, "answer_memory"), dropped(last, "answer_timeout"),
        dropped(last, "connection_limit"));
    QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("a scrape took %1 ms").arg(slowest)));
    QVERIFY(mostOpen <= limits.maxConnections);
    // The bound, and the answers of the one collection that may be made past it.
    QVERIFY2(mostHeld <= limits.pendingBytes + 2 * (size_t(6) << 20),
        qPrintable(QString::number(mostHeld)));
    for (const auto &socket : flood)
        socket->disconnect(this);
    for (const auto &socket : notReading)
        socket->disconnect(this);
}

QTEST_GUILESS_MAIN(TestMetricsServer)
#include "tst_metricsserver.moc"
