// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a scripted fake proxy: what is sent, how the answer is read, and how
// every request ends exactly once.
#include "FakeProxy.h"
#include "PendingEvents.h"
#include "net/HttpCli.h"
#include "net/PageWarmer.h"
#include "util/Errors.h"
#include "util/TextList.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
using namespace std::chrono_literals;

#ifdef __linux__
// The window shows these numbers; keep them the system's.
static_assert(SocketErrors::ConnectionRefused == 111 && SocketErrors::ConnectionReset == 104
    && SocketErrors::TimedOut == 110 && SocketErrors::HeaderCut == 71
    && SocketErrors::LineTooLong == 90 && SocketErrors::BadPort == 22
    && SocketErrors::TooLarge == 27);
#endif

namespace {

constexpr int Patience = 10000; // ms to wait for a completion that must come

const QByteArray InfoUrl = "cache_object://localhost/info";
const QByteArray RequestTail =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible)\r\n"
    "Host: localhost\r\n"
    "\r\n";
const QByteArray ProxiedInfoRequest =
    "GET cache_object://localhost/info HTTP/1.0\r\n" + RequestTail;
const QByteArray StatusLine = "HTTP/1.0 200 OK";
const QByteArray OkHeader = StatusLine + "\r\nServer: squid\r\n\r\n";

// A request for "info" through `proxy` and `port` as texts.
HttpRequest InfoRequest(const QString &proxy, const QString &port)
{
    HttpRequest request;
    request.url = InfoUrl;
    request.proxy = proxy;
    request.proxyPort = port;
    return request;
}

// `text` with "%1" replaced by `port`.
QString WithPort(QString text, quint16 port)
{
    return text.replace(QLatin1String("%1"), QString::number(port));
}

FetchedAnswer AnswerAt(const QSignalSpy &done, int index = 0)
{
    return done.at(index).at(0).value<FetchedAnswer>();
}

quint16 CodeOf(const QSignalSpy &done, int index = 0)
{
    return AnswerAt(done, index).error;
}

} // namespace

class TestHttpCli : public QObject
{
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void portTexts_data();
    void portTexts();

    void requestBytes_data();
    void requestBytes();
    void requestWithoutProxy();

    void answers_data();
    void answers();
    void failures_data();
    void failures();
    void bodyLimit_data();
    void bodyLimit();
    void timeLimitEndsATrickle();
    void refusedOnce();
    void unresolvableName();
    void badPortTexts_data();
    void badPortTexts();
    void slowTransferIsNotCut();
    void largeBodySentFast();

    void bodyGoesIntoGivenStorage();
    void pagesAheadAreWarmed();
    void busyRefusesAStart_data();
    void busyRefusesAStart();
    void nextRequestFromRequestDone();
    void abortIsSilent_data();
    void abortIsSilent();
    void deletingABusyClient();
};

void TestHttpCli::routes_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("address and port") << InfoUrl << "127.0.0.1"
                                      << "8080"
                                      << "127.0.0.1"
                                      << "8080" << InfoUrl;
    QTest::newRow("port in proxy text wins") << InfoUrl << "192.168.0.10:3128"
                                             << "8080"
                                             << "192.168.0.10"
                                             << "3128" << InfoUrl;
    QTest::newRow("name and port") << InfoUrl << "squid.lan:3128"
                                   << ""
                                   << "squid.lan"
                                   << "3128" << InfoUrl;
    QTest::newRow("empty port after colon") << InfoUrl << "127.0.0.1:"
                                            << "8080"
                                            << "127.0.0.1"
                                            << "" << InfoUrl;
    QTest::newRow("v6 in brackets with port") << InfoUrl << "[::1]:3128"
                                              << "8080"
                                              << "::1"
                                              << "3128" << InfoUrl;
    QTest::newRow("v6 in brackets alone") << InfoUrl << "[::1]"
                                          << "8080"
                                          << "::1"
                                          << "8080" << InfoUrl;
    QTest::newRow("bare v6") << InfoUrl << "fe80::1:2"
                             << "8080"
                             << "fe80::1:2"
                             << "8080" << InfoUrl;
    QTest::newRow("texts as typed") << InfoUrl << " 127.0.0.1 "
                                    << " 8080"
                                    << " 127.0.0.1 "
                                    << " 8080" << InfoUrl;
    QTest::newRow("no proxy: the URL's host and path") << InfoUrl << ""
                                                       << "8080"
                                                       << "localhost"
                                                       << "80" << QByteArray("/info");
    QTest::newRow("no proxy, path with a slash at the end")
        << QByteArray("cache_object://localhost/active_requests/") << ""
        << "8080"
        << "localhost"
        << "80" << QByteArray("/active_requests/");
    QTest::newRow("no proxy, no path") << QByteArray("cache_object://localhost") << ""
                                       << "8080"
                                       << "localhost"
                                       << "80" << QByteArray("/");
}

void TestHttpCli::routes()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, proxy);
    QFETCH(QString, port);
    const HttpRoute route = RouteFor(url, proxy, port);
    QTEST(route.host, "host");
    QTEST(route.portText, "portText");
    QTEST(route.target, "target");
}

void TestHttpCli::portTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // -1: no port

    QTest::newRow("decimal") << "8080" << 8080;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("leading zeros") << "000080" << 80;
    QTest::newRow("service name") << "http" << 80;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("one too high") << "65536" << -1;
    QTest::newRow("far too high") << "99999999999999999999" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("blank before") << " 80" << -1;
    QTest::newRow("blank after") << "80 " << -1;
    QTest::newRow("sign") << "+80" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("digits and letters") << "8o80" << -1;
}

void TestHttpCli::portTexts()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    if (text == "http" && !QFile::exists("/etc/services"))
        QSKIP("this system has no services list");
    const std::optional<quint16> got = PortFromText(text);
    QCOMPARE(got.has_value() ? int(*got) : -1, port);
}

void TestHttpCli::requestBytes_data()
{
    QTest::addColumn<QHostAddress>("listenOn");
    QTest::addColumn<QString>("proxy"); // %1: the fake proxy's port
    QTest::addColumn<QString>("port");

    QTest::newRow("address, port text") << QHostAddress(QHostAddress::LocalHost) << "127.0.0.1"
                                        << "%1";
    QTest::newRow("port in proxy text wins")
        << QHostAddress(QHostAddress::LocalHost) << "127.0.0.1:%1"
        << "1";
    QTest::newRow("host name looked up") << QHostAddress(QHostAddress::LocalHost) << "localhost"
                                         << "%1";
    QTest::newRow("v6 address in brackets")
        << QHostAddress(QHostAddress::LocalHostIPv6) << "[::1]:%1"
        << "abc";
}

void TestHttpCli::requestBytes()
{
    QFETCH(QHostAddress, listenOn);
    QFETCH(QString, proxy);
    QFETCH(QString, port);

    FakeProxy fake({FakeStep::send(OkHeader + "report"), FakeStep::close()});
    if (!fake.listen(listenOn))
        QSKIP("cannot listen on this loopback address");
    HttpCli client;
    HttpRequest request = InfoRequest(WithPort(proxy, fake.port()), WithPort(port, fake.port()));
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(fake.requests(), TextList {ProxiedInfoRequest});
    QCOMPARE(AnswerAt(done).body, "report");
}

// Without a proxy the client goes to the URL's host at port 80 and names only the path.
void TestHttpCli::requestWithoutProxy()
{
    FakeProxy fake({FakeStep::send(OkHeader + "direct"), FakeStep::close()});
    if (!fake.listen(QHostAddress::LocalHost, 80))
        QSKIP("port 80 on the loopback address is taken or not ours to take");
    HttpCli client;
    HttpRequest request = InfoRequest("", "8080");
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(fake.requests(), TextList {"GET /info HTTP/1.0\r\n" + RequestTail});
    QCOMPARE(AnswerAt(done).body, "direct");
}

void TestHttpCli::answers_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<TextList>("header");
    QTest::addColumn<QByteArray>("body");

    const QByteArray crlf =
        "HTTP/1.0 200 OK\r\nServer: squid\r\nContent-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n";
    const QByteArray lf =
        "HTTP/1.0 200 OK\nServer: squid\nContent-Type: text/plain\n\nline 1\nline 2\n";
    const TextList threeLines {StatusLine, "Server: squid", "Content-Type: text/plain"};
    const QByteArray longValue(HttpCli::HeaderLineLimit - 3, 'v');
    const QByteArray refusal(100000, 'x');

    QTest::newRow("crlf") << FakeScript {FakeStep::send(crlf), FakeStep::close()} << threeLines
                          << QByteArray("line 1\r\nline 2\r\n");
    QTest::newRow("lf alone") << FakeScript {FakeStep::send(lf), FakeStep::close()} << threeLines
                              << QByteArray("line 1\nline 2\n");
    QTest::newRow("crlf in one-byte chunks") << FakeScript {FakeStep::send(crlf, 1, 1ms),
        FakeStep::close()} << threeLines << QByteArray("line 1\r\nline 2\r\n");
    QTest::newRow("lf in one-byte chunks") << FakeScript {FakeStep::send(lf, 1, 1ms),
        FakeStep::close()} << threeLines << QByteArray("line 1\nline 2\n");
    QTest::newRow("body arrives later")
        << FakeScript {FakeStep::send(OkHeader), FakeStep::wait(50ms), FakeStep::send("late"),
               FakeStep::close()}
        << TextList {StatusLine, "Server: squid"} << QByteArray("late");
    QTest::newRow("only one carriage return is a line end")
        << FakeScript {FakeStep::send("HTTP/1.0 200 OK\r\r\nX: a\rb\r\n\r\n"), FakeStep::close()}
        << TextList {"HTTP/1.0 200 OK\r", "X: a\rb"} << QByteArray();
    QTest::newRow("empty line inside the body stays")
        << FakeScript {FakeStep::send(OkHeader + "a\r\n\r\nb\n\n"), FakeStep::close()}
        << TextList {StatusLine, "Server: squid"} << QByteArray("a\r\n\r\nb\n\n");
    QTest::newRow("zero byte kept")
        << FakeScript {FakeStep::send(OkHeader + "ab"), FakeStep::zeroByte(), FakeStep::send("cd"),
               FakeStep::close()}
        << TextList {StatusLine, "Server: squid"} << QByteArray("ab\0cd", 5);
    QTest::newRow("empty body") << FakeScript {FakeStep::send(StatusLine + "\r\n\r\n"),
        FakeStep::close()} << TextList {StatusLine}
                                << QByteArray();
    QTest::newRow("error status, whole body")
        << FakeScript {FakeStep::send("HTTP/1.0 403 Forbidden\r\n\r\n"), FakeStep::wait(50ms),
               FakeStep::send(refusal, 10000, 1ms), FakeStep::close()}
        << TextList {"HTTP/1.0 403 Forbidden"} << refusal;
    QTest::newRow("garbage status line")
        << FakeScript {FakeStep::send("SSH-2.0-OpenSSH_9.2\r\n\r\nxyz"), FakeStep::close()}
        << TextList {"SSH-2.0-OpenSSH_9.2"} << QByteArray("xyz");
    QTest::newRow("header line at the limit")
        << FakeScript {FakeStep::send(
                           StatusLine + "\r\nX: " + longValue + "\r\n\r\nbody", 4096, 0ms),
               FakeStep::close()}
        << TextList {StatusLine, "X: " + longValue} << QByteArray("body");
}

void TestHttpCli::answers()
{
    QFETCH(FakeScript, script);
    QFETCH(TextList, header);
    QFETCH(QByteArray, body);

    FakeProxy fake(script);
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QSignalSpy done(&client, &HttpCli::requestDone);
    QList<TextList> seen; // the header list as each headerData found it
    connect(&client, &HttpCli::headerData, this, [&] { seen.append(client.rcvdHeader()); });

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(client.rcvdHeader(), header);
    QCOMPARE(AnswerAt(done).body, body);
    QCOMPARE(client.rcvdCount(), body.size());
    QCOMPARE(seen.size(), header.size());
    for (qsizetype i = 0; i < seen.size(); ++i)
        QCOMPARE(seen[i], header.first(i + 1));
}

void TestHttpCli::failures_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<int>("idleMs"); // 0: the client's default
    QTest::addColumn<quint16>("code");
    QTest::addColumn<TextList>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("clientHangsUp"); // the client, not the script, ends the connection

    const QByteArray overLimit =
        StatusLine + "\r\nX: " + QByteArray(HttpCli::HeaderLineLimit - 2, 'v') + "\r\n\r\n";
    const QByteArray megabyteLine = StatusLine + "\r\nX: " + QByteArray(1 << 20, 'v');

    QTest::newRow("closed mid-header")
        << FakeScript {FakeStep::send(StatusLine + "\r\nServer: squid\r\n"), FakeStep::close()} << 0
        << SocketErrors::HeaderCut << TextList {StatusLine, "Server: squid"} << QByteArray()
        << false;
    QTest::newRow("closed mid-line")
        << FakeScript {FakeStep::send(StatusLine + "\r\nServ"), FakeStep::close()} << 0
        << SocketErrors::HeaderCut << TextList {StatusLine} << QByteArray() << false;
    QTest::newRow("closed without a byte: an empty answer")
        << FakeScript {FakeStep::close()} << 0 << SocketErrors::None << TextList {} << QByteArray()
        << false;
    QTest::newRow("header line one over the limit")
        << FakeScript {FakeStep::send(overLimit), FakeStep::stall()} << 0
        << SocketErrors::LineTooLong << TextList {StatusLine} << QByteArray() << true;
    QTest::newRow("megabyte header line, no line end")
        << FakeScript {FakeStep::send(megabyteLine), FakeStep::stall()} << 0
        << SocketErrors::LineTooLong << TextList {StatusLine} << QByteArray() << true;
    QTest::newRow("reset mid-body")
        << FakeScript {FakeStep::send(OkHeader + "first part"), FakeStep::wait(50ms),
               FakeStep::reset()}
        << 0 << SocketErrors::ConnectionReset << TextList {StatusLine, "Server: squid"}
        << QByteArray("first part") << false;
    QTest::newRow("reset with the body")
        << FakeScript {FakeStep::send(OkHeader + "first part"), FakeStep::reset()} << 0
        << SocketErrors::ConnectionReset << TextList {StatusLine, "Server: squid"}
        << QByteArray("first part") << false;
    QTest::newRow("reset mid-header")
        << FakeScript {FakeStep::send(StatusLine + "\r\n"), FakeStep::wait(50ms), FakeStep::reset()}
        << 0 << SocketErrors::ConnectionReset << TextList {StatusLine} << QByteArray() << false;
    // Lines each within their limit that never end the header.
    TextList manyLines {StatusLine};
    QByteArray endlessHeader = StatusLine + "\r\n";
    for (int i = 0; i < 20; ++i) {
        const QByteArray line = "X-" + QByteArray::number(i) + ": " + QByteArray(65000, 'v');
        endlessHeader += line + "\r\n";
        qsizetype bytes = 0;
        for (const QByteArray &kept : manyLines)
            bytes += kept.size();
        if (bytes + line.size() <= HttpCli::HeaderLimit)
            manyLines << line;
    }
    QTest::newRow("header over its limit in lines within theirs")
        << FakeScript {FakeStep::send(endlessHeader), FakeStep::stall()} << 0
        << SocketErrors::LineTooLong << manyLines << QByteArray() << true;
    QTest::newRow("stall before any byte")
        << FakeScript {FakeStep::stall()} << 200 << SocketErrors::TimedOut << TextList {}
        << QByteArray() << true;
    QTest::newRow("stall mid-body")
        << FakeScript {FakeStep::send(OkHeader + "partial"), FakeStep::stall()} << 200
        << SocketErrors::TimedOut << TextList {StatusLine, "Server: squid"} << QByteArray("partial")
        << true;
}

void TestHttpCli::failures()
{
    QFETCH(FakeScript, script);
    QFETCH(int, idleMs);
    QFETCH(TextList, header);
    QFETCH(QByteArray, body);
    QFETCH(bool, clientHangsUp);

    FakeProxy fake(script);
    QVERIFY(fake.listen());
    HttpCli client;
    if (idleMs > 0)
        client.setIdleTimeout(std::chrono::milliseconds(idleMs));
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(done.size(), 1);
    QTEST(CodeOf(done), "code");
    QVERIFY(!client.busy());
    QCOMPARE(client.rcvdHeader(), header);
    QCOMPARE(AnswerAt(done).body, body);
    QCOMPARE(client.rcvdCount(), body.size());
    QTRY_COMPARE(fake.clientCloseCount(), clientHangsUp ? 1 : 0);
}

void TestHttpCli::bodyLimit_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<quint16>("code");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("clientHangsUp"); // the client, not the script, ends the connection

    constexpr qint64 Limit = 100000;
    const QByteArray whole = FillBytes(0, Limit);
    QTest::newRow("at the limit") << FakeScript {FakeStep::send(OkHeader + whole),
        FakeStep::close()} << SocketErrors::None
                                  << whole << false;
    QTest::newRow("a byte over, with the header")
        << FakeScript {FakeStep::send(OkHeader + whole + 'x'), FakeStep::stall()}
        << SocketErrors::TooLarge << whole << true;
    QTest::newRow("a byte over, later") << FakeScript {FakeStep::send(OkHeader + whole),
        FakeStep::wait(50ms), FakeStep::send("x"), FakeStep::stall()}
                                        << SocketErrors::TooLarge << whole << true;
    QTest::newRow("without end") << FakeScript {FakeStep::send(OkHeader),
        FakeStep::fill(std::numeric_limits<qint64>::max())}
                                 << SocketErrors::TooLarge << whole << true;
    QTest::newRow("announced at the limit")
        << FakeScript {FakeStep::send(StatusLine + "\r\nContent-Length: 100000\r\n\r\n" + whole),
               FakeStep::close()}
        << SocketErrors::None << whole << false;
    // Stopped at the header's end, however little of the body has come.
    QTest::newRow("announced as 2 GB")
        << FakeScript {FakeStep::send(StatusLine + "\r\nContent-Length: 2000000000\r\n\r\nab"),
               FakeStep::stall()}
        << SocketErrors::TooLarge << QByteArray("ab") << true;
}

// A body is held to the limit the request carries: one byte more ends it with the body's first
// bytes, and its room never grows past the limit.
void TestHttpCli::bodyLimit()
{
    QFETCH(FakeScript, script);
    QFETCH(QByteArray, body);
    QFETCH(bool, clientHangsUp);

    FakeProxy fake(script);
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    request.maxBody = 100000;
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(done.size(), 1);
    QTEST(CodeOf(done), "code");
    const FetchedAnswer answer = AnswerAt(done);
    QCOMPARE(answer.body.size(), body.size());
    QVERIFY(answer.body == body);
    QCOMPARE(answer.byteCount, body.size());
    QCOMPARE(answer.maxBody, 100000);
    // No room past the limit, and none made for what an answer only announces.
    QVERIFY2(answer.body.capacity() <= std::max<qsizetype>(2 * body.size(), 4096),
        qPrintable(QString::number(answer.body.capacity())));
    QTRY_COMPARE(fake.clientCloseCount(), clientHangsUp ? 1 : 0);
}

// A proxy that trickles a byte at a time never lets the idle limit come; the request's own time
// limit ends it, with what came kept.
void TestHttpCli::timeLimitEndsATrickle()
{
    FakeProxy fake({FakeStep::send(OkHeader), FakeStep::send(QByteArray(10000, 'x'), 1, 20ms)});
    QVERIFY(fake.listen());
    HttpCli client;
    client.setIdleTimeout(5s);
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    request.timeLimit = 400ms;
    QSignalSpy done(&client, &HttpCli::requestDone);
    QElapsedTimer took;
    took.start();
    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::TimedOut);
    // The limit's, not the idle one's (a coarse timer may come a twentieth early).
    QVERIFY2(took.elapsed() >= 360 && took.elapsed() < 5000,
        qPrintable(QString::number(took.elapsed())));
    const QByteArray trickled = AnswerAt(done).body;
    QVERIFY(!trickled.isEmpty());
    QCOMPARE(trickled, QByteArray(trickled.size(), 'x'));
    QTRY_COMPARE(fake.clientCloseCount(), 1);

    // The limit is the request's: one without it, or one that ends in time, is whole.
    fake.setScript({FakeStep::send(OkHeader + "whole"), FakeStep::close()});
    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done, 1), SocketErrors::None);
    QCOMPARE(AnswerAt(done, 1).body, QByteArray("whole"));
}

void TestHttpCli::refusedOnce()
{
    const quint16 port = FakeProxy::unusedPort();
    QVERIFY(port != 0);
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", QString::number(port));
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QCOMPARE(done.size(), 0); // never from inside the start
    QVERIFY(client.busy());
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::ConnectionRefused);
    DeliverPendingEvents();
    QCOMPARE(done.size(), 1); // and only once
    QCOMPARE(client.rcvdCount(), 0);
    QVERIFY(client.rcvdHeader().isEmpty());
}

void TestHttpCli::unresolvableName()
{
    HttpCli client;
    HttpRequest request = InfoRequest("kelmaro-test.invalid", "3128");
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QCOMPARE(done.size(), 0);
    QVERIFY(done.wait(30000)); // a resolver without a network may take its time
    QCOMPARE(done.size(), 1);
    QCOMPARE(CodeOf(done), SocketErrors::HostNotFound);
}

void TestHttpCli::badPortTexts_data()
{
    QTest::addColumn<QString>("proxy"); // %1: the fake proxy's port
    QTest::addColumn<QString>("port");

    QTest::newRow("empty") << "127.0.0.1"
                           << "";
    QTest::newRow("letters") << "127.0.0.1"
                             << "abc";
    QTest::newRow("zero") << "127.0.0.1"
                          << "0";
    QTest::newRow("too high") << "127.0.0.1"
                              << "70000";
    QTest::newRow("blank before the number") << "127.0.0.1"
                                             << " %1";
    QTest::newRow("bad port in the proxy text") << "127.0.0.1:x%1"
                                                << "%1";
    QTest::newRow("nothing after the colon") << "127.0.0.1:"
                                             << "%1";
}

void TestHttpCli::badPortTexts()
{
    QFETCH(QString, proxy);
    QFETCH(QString, port);

    FakeProxy fake({FakeStep::send(OkHeader), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest(WithPort(proxy, fake.port()), WithPort(port, fake.port()));
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QCOMPARE(done.size(), 0);
    QVERIFY(client.busy());
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::BadPort);
    QVERIFY(!client.busy());
    QCOMPARE(fake.connectionCount(), 0);
}

// The idle limit is for a silent peer: bytes that keep coming, however slowly, are never cut.
void TestHttpCli::slowTransferIsNotCut()
{
    const QByteArray body = "0123456789";
    FakeProxy fake({FakeStep::send(OkHeader), FakeStep::send(body, 1, 100ms), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    client.setIdleTimeout(300ms);
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QSignalSpy done(&client, &HttpCli::requestDone);
    QElapsedTimer clock;
    clock.start();

    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(AnswerAt(done).body, body);
    QVERIFY(clock.elapsed() > 600); // well past the limit: the clock was restarted on the way
}

void TestHttpCli::largeBodySentFast()
{
    constexpr qint64 size = 64 << 20;
    FakeProxy fake({FakeStep::send(OkHeader), FakeStep::fill(size), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY(done.wait(60000));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(client.rcvdCount(), size);
    QVERIFY(AnswerAt(done).body == FillBytes(0, size)); // QCOMPARE would print 64 MB on a mismatch
}

// The body is received into the storage given for it, whatever it held, so a refresh reuses the
// memory of an earlier answer; the body leaves the client with the answer.
void TestHttpCli::bodyGoesIntoGivenStorage()
{
    FakeProxy fake({FakeStep::send(OkHeader + "report"), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QByteArray storage("an earlier answer");
    storage.reserve(4096);
    const char *memory = storage.constData();
    request.bodyStorage = std::move(storage);
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(std::move(request));
    QVERIFY(done.wait(Patience));
    const QByteArray body = done.takeFirst().first().value<FetchedAnswer>().body;
    QCOMPARE(body, "report");
    QCOMPARE(body.constData(), memory);
    QVERIFY(body.isDetached()); // the client holds nothing of it
}

// The pages a body will be received into are faulted in beside the receiving: whole pages of the
// range asked for, and nothing of a page it shares with other memory.
void TestHttpCli::pagesAheadAreWarmed()
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t Pages = 16;
    char *memory = static_cast<char *>(
        mmap(nullptr, Pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(memory != MAP_FAILED);
    const auto resident = [&] {
        std::vector<unsigned char> pages(Pages);
        mincore(memory, Pages * page, pages.data());
        QByteArray map;
        for (unsigned char p : pages)
            map += (p & 1) ? '#' : '.';
        return map;
    };
    if (madvise(memory, page, MADV_POPULATE_WRITE) != 0) {
        munmap(memory, Pages * page);
        QSKIP("The system cannot fault pages in ahead (Linux 5.14 and later can)");
    }
    PageWarmer::shared().warm(memory + 2 * page + 100, 10 * page);
    QTRY_COMPARE(resident(), QByteArray("#..#########...."));
    QCOMPARE(memory[5 * page], 0); // the bytes are what they were
    munmap(memory, Pages * page);
}

void TestHttpCli::busyRefusesAStart_data()
{
    QTest::addColumn<QString>("port"); // %1: the fake proxy's port
    QTest::addColumn<quint16>("code");

    QTest::newRow("while connecting") << "%1" << SocketErrors::None;
    QTest::newRow("while its completion is queued") << "" << SocketErrors::BadPort;
}

void TestHttpCli::busyRefusesAStart()
{
    QFETCH(QString, port);
    FakeProxy fake({FakeStep::send(OkHeader + "report"), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", WithPort(port, fake.port()));
    QSignalSpy done(&client, &HttpCli::requestDone);

    client.getASync(request);
    QVERIFY_THROWS_EXCEPTION(Error, client.getASync(request));
    QVERIFY(client.busy());
    QVERIFY(done.wait(Patience));
    DeliverPendingEvents();
    QCOMPARE(done.size(), 1); // the refused start made no request of its own
    QTEST(CodeOf(done), "code");
    QCOMPARE(fake.requests().size(), port.isEmpty() ? 0 : 1);
}

// The window's auto-refresh starts the next request from the completion, and an error box there
// runs a nested event loop; both must work from inside requestDone.
void TestHttpCli::nextRequestFromRequestDone()
{
    FakeProxy fake({FakeStep::send(OkHeader + "report"), FakeStep::close()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QList<quint16> codes;
    bool idleInSlot = false;
    bool resetByStart = false;
    QByteArray firstBody;
    QByteArray lastBody;
    connect(&client, &HttpCli::requestDone, this, [&](const FetchedAnswer &answer) {
        codes.append(answer.error);
        lastBody = answer.body;
        if (codes.size() != 1)
            return;
        idleInSlot = !client.busy();
        firstBody = answer.body;
        client.getASync(request);
        resetByStart = client.rcvdCount() == 0 && client.rcvdHeader().isEmpty();
        QEventLoop modal; // as an error box would
        connect(&client, &HttpCli::requestDone, &modal, &QEventLoop::quit);
        modal.exec();
    });

    client.getASync(request);
    QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 2, Patience);
    QCOMPARE(codes, (QList<quint16> {SocketErrors::None, SocketErrors::None}));
    QVERIFY(idleInSlot);
    QVERIFY(resetByStart);
    QCOMPARE(firstBody, "report");
    QCOMPARE(lastBody, "report");
    QCOMPARE(fake.requests().size(), 2);
    QVERIFY(!client.busy());
}

void TestHttpCli::abortIsSilent_data()
{
    QTest::addColumn<QString>("when");

    QTest::newRow("right after the start") << "start";
    QTest::newRow("at the first header line") << "header";
    QTest::newRow("while the body arrives") << "body";
    QTest::newRow("with the completion queued") << "queued";
}

void TestHttpCli::abortIsSilent()
{
    QFETCH(QString, when);
    FakeProxy fake({FakeStep::send(OkHeader + "partial"), FakeStep::stall()});
    QVERIFY(fake.listen());
    HttpCli client;
    HttpRequest request =
        InfoRequest("127.0.0.1", when == "queued" ? QString("0") : fake.portText());
    QSignalSpy done(&client, &HttpCli::requestDone);
    if (when == "header")
        connect(&client, &HttpCli::headerData, this, [&] { client.abort(); });

    client.getASync(request);
    if (when == "body")
        QTRY_COMPARE_WITH_TIMEOUT(client.rcvdCount(), 7, Patience); // "partial"
    if (when == "start" || when == "body" || when == "queued")
        client.abort();
    if (when == "header") {
        QTRY_VERIFY_WITH_TIMEOUT(!client.busy(), Patience);
        QCOMPARE(client.rcvdHeader(), TextList {StatusLine});
    }
    QVERIFY(!client.busy());
    DeliverPendingEvents(); // a completion queued before the abort would come now
    QCOMPARE(done.size(), 0);
    if (when != "queued" && fake.connectionCount() > 0)
        QTRY_COMPARE(fake.clientCloseCount(), fake.connectionCount());

    // The client is as good as new.
    disconnect(&client, &HttpCli::headerData, this, nullptr);
    fake.setScript({FakeStep::send(OkHeader + "next"), FakeStep::close()});
    request = InfoRequest("127.0.0.1", fake.portText());
    client.getASync(request);
    QVERIFY(done.wait(Patience));
    QCOMPARE(CodeOf(done), SocketErrors::None);
    QCOMPARE(AnswerAt(done).body, "next");
}

void TestHttpCli::deletingABusyClient()
{
    FakeProxy fake({FakeStep::send(OkHeader + "partial"), FakeStep::stall()});
    QVERIFY(fake.listen());
    auto client = std::make_unique<HttpCli>();
    HttpRequest request = InfoRequest("127.0.0.1", fake.portText());
    QSignalSpy done(client.get(), &HttpCli::requestDone);
    client->getASync(request);
    QTRY_COMPARE_WITH_TIMEOUT(client->rcvdCount(), 7, Patience); // "partial"

    client.reset();
    QTRY_COMPARE(fake.clientCloseCount(), 1);
    QCOMPARE(done.size(), 0);
}

QTEST_GUILESS_MAIN(TestHttpCli)
#include "tst_httpcli.moc"
