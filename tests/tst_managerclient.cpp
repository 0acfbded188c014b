// SPDX-License-Identifier: GPL-3.0-or-later
// The cache manager client against replayed answers of real Squids 5.7, 6.14 and 7.6: both request
// forms byte for byte, Squid 7's refusal of the cache_object form answered by one repeat that is
// remembered, answers that are shown as they came, and passwords.
#include "CapturedAnswer.h"
#include "FakeProxy.h"
#include "PendingEvents.h"
#include "ReplayedSquid.h"
#include "net/HttpCli.h"
#include "net/ManagerClient.h"
#include "util/TextList.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Patience = 10000; // ms to wait for a completion that must come

const QByteArray Head = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                        "User-Agent: Mozilla/3.0 (compatible)\r\n";
// base64 of "admin:secret", the credentials the tests give.
const QByteArray AdminSecret = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";

QByteArray StatusLineOf(const QByteArray &answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// The header lines of a captured answer, as the client keeps them.
TextList HeaderLinesOf(const QByteArray &answer)
{
    TextList lines = answer.left(answer.indexOf("\r\n\r\n")).split('\n');
    for (QByteArray &line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    return lines;
}

// The client with everything a test looks at: the body, every signal, and, sampled while the
// request runs (when the HTTP client has an answer whole, before the manager client hears of it;
// at each question; every few milliseconds; and when a test asks), whether an answer that was
// going to be repeated ever showed.
struct Probe
{
    Probe()
        : done(&client, &ManagerClient::requestDone),
          questions(&client, &ManagerClient::passwordWanted)
    {
        QObject::connect(
            &client, &ManagerClient::headerData, &client, [this](const QByteArray &line) {
                shown.append(line);
                if (line.startsWith("HTTP/"))
                    shownStatus.append(line);
            });
        QObject::connect(&client, &ManagerClient::passwordWanted, &client, [this] { sample(); });
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout, &client, [this] { sample(); });
        sampler.start();
    }
    void get(const QString &proxy, const QString &port, const QString &report = "info")
    {
        shown.clear();
        client.get({report, proxy, port, true});
    }
    void sample()
    {
        const QByteArray status = http.rcvdHeader().value(0);
        if (!status.startsWith("HTTP/1.1 400 ") && !status.startsWith("HTTP/1.1 401 "))
            return;
        if (!client.busy() && !http.busy())
            return; // the request has ended with it: it is the answer now
        if (shown.contains(status) || client.rcvdCount() != 0)
            leaked = true;
        if (http.rcvdCount() > 0)
            sawHeldBody = true;
    }

    HttpCli http;
    // Before the manager client's own: a held-back answer is sampled whole, before it is repeated.
    const QMetaObject::Connection sampledWhole =
        QObject::connect(&http, &HttpCli::requestDone, &http, [this] { sample(); });
    ManagerClient client {http};
    QSignalSpy done;
    QSignalSpy questions;
    QTimer sampler;
    TextList shown; // the lines headerData handed on since the last get()
    TextList shownStatus; // the status lines among them, over every get()
    bool leaked = false; // a held-back answer showed through
    bool sawHeldBody = false; // a sample fell while a held-back answer's body was in
};

// The answer requestDone handed over last.
FetchedAnswer LastAnswer(const QSignalSpy &done)
{
    return done.last().first().value<FetchedAnswer>();
}

PasswordQuestion QuestionAt(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<PasswordQuestion>();
}

} // namespace

class TestManagerClient : public QObject
{
    Q_OBJECT

private slots:
    void requestForms_data();
    void requestForms();
    void squid7RefusalRepeatedOnceAndRemembered();
    void answersShownAsTheyCame_data();
    void answersShownAsTheyCame();
    void passwords_data();
    void passwords();
    void questionCancelledOrAborted();
    void proxyLoginThenManagerPassword();
};

// Squid 7 with a locked "info": the cache_object form, the origin form, then the origin form with
// the password, byte for byte; later requests go straight to the last.
void TestManagerClient::requestForms_data()
{
    QTest::addColumn<QHostAddress>("listenOn");
    QTest::addColumn<QString>("proxy"); // %1: the fake proxy's port
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("host"); // the Host value of the origin form

    const QHostAddress v4(QHostAddress::LocalHost);
    QTest::newRow("address") << v4 << "127.0.0.1"
                             << "%1"
                             << "127.0.0.1:%1";
    QTest::newRow("host name") << v4 << "localhost"
                               << "%1"
                               << "localhost:%1";
    QTest::newRow("port in the proxy text wins") << v4 << "127.0.0.1:%1"
                                                 << "3128"
                                                 << "127.0.0.1:%1";
    QTest::newRow("v6 address") << QHostAddress(QHostAddress::LocalHostIPv6) << "[::1]:%1"
                                << "x"
                                << "[::1]:%1";
    QTest::newRow("bare v6 address") << QHostAddress(QHostAddress::LocalHostIPv6) << "::1"
                                     << "%1"
                                     << "[::1]:%1";
}

void TestManagerClient::requestForms()
{
    QFETCH(QHostAddress, listenOn);
    QFETCH(QString, proxy);
    QFETCH(QString, port);
    QFETCH(QString, host);
    FakeProxy fake;
    if (!fake.listen(listenOn))
        QSKIP("cannot listen on this loopback address");
    ActAsSquid(fake, "squid7", true);
    const auto withPort = [&](QString text) {
        return text.replace("%1", fake.portText());
    };
    Probe probe;
    QCOMPARE(ManagerClient::ProxyKey(withPort(proxy), withPort(port)), withPort(host));

    probe.get(withPort(proxy), withPort(port));
    QVERIFY(probe.questions.wait(Patience));
    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(probe.done.wait(Patience));
    const QByteArray origin = "GET /squid-internal-mgr/info HTTP/1.0\r\n" + Head
        + "Host: " + withPort(host).toLatin1() + "\r\n";
    const TextList expected {
        "GET cache_object://localhost/info HTTP/1.0\r\n" + Head + "Host: localhost\r\n\r\n",
        origin + "\r\n",
        origin + AdminSecret + "\r\n",
    };
    QCOMPARE(fake.requests(), expected);

    probe.get(withPort(proxy), withPort(port));
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(fake.requests().size(), 4);
    QCOMPARE(fake.requests().last(), expected.last());
    QCOMPARE(probe.done.size(), 2);
    QCOMPARE(probe.questions.size(), 1);
}

void TestManagerClient::squid7RefusalRepeatedOnceAndRemembered()
{
    FakeProxy squid7;
    QVERIFY(squid7.listen());
    ActAsSquid(squid7, "squid7", false);
    Probe probe;
    probe.get("127.0.0.1", squid7.portText());
    QVERIFY(probe.done.wait(Patience));
    DeliverPendingEvents(); // a second completion would come now
    QCOMPARE(probe.done.size(), 1);
    QCOMPARE(LastAnswer(probe.done).error, quint16(0));
    QCOMPARE(squid7.requests().size(), 2);
    QVERIFY(squid7.requests().at(1).startsWith("GET /squid-internal-mgr/info "));

    // Only the answer shown: its header, its body, its count; the refusal never showed.
    const QByteArray answer = CapturedAnswer("squid7/e_info.http");
    QVERIFY(!probe.leaked);
    QVERIFY(probe.sawHeldBody);
    QVERIFY(!probe.shownStatus.isEmpty());
    for (const QByteArray &status : probe.shownStatus)
        QCOMPARE(status, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(LastAnswer(probe.done).header, HeaderLinesOf(answer));
    QCOMPARE(probe.shown, HeaderLinesOf(answer));
    QCOMPARE(LastAnswer(probe.done).body, CapturedBody("squid7/e_info.http"));
    QCOMPARE(probe.client.rcvdCount(), LastAnswer(probe.done).body.size());
    QCOMPARE(probe.client.formFor("127.0.0.1", squid7.portText()), ManagerClient::Form::Origin);

    // Every later request costs one.
    probe.get("127.0.0.1", squid7.portText(), "menu");
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(squid7.requests().size(), 3);
    QVERIFY(squid7.requests().at(2).startsWith("GET /squid-internal-mgr/menu HTTP/1.0\r\n"));

    // Kept per proxy address and port: another port, or the same one under another name, is
    // asked in the cache_object form first.
    FakeProxy other;
    QVERIFY(other.listen());
    ActAsSquid(other, "squid5", false);
    probe.get("127.0.0.1", other.portText());
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(other.requests().size(), 1);
    QCOMPARE(LastAnswer(probe.done).header.first(), QByteArray("HTTP/1.1 200 OK"));
    probe.get("localhost", squid7.portText());
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(squid7.requests().size(), 5);
    QVERIFY(squid7.requests().at(3).startsWith("GET cache_object://localhost/info "));
    QCOMPARE(probe.done.size(), 4);
}

void TestManagerClient::answersShownAsTheyCame_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QByteArray>("answer"); // a fixed answer instead, when not empty
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("shown"); // the capture whose answer is shown

    QTest::newRow("squid 5.7 answers cache_object")
        << "squid5" << QByteArray() << 1 << "squid5/a_cache_object_info.http";
    QTest::newRow("squid 6.14 answers cache_object")
        << "squid6" << QByteArray() << 1 << "squid6/a_cache_object_info.http";
    QTest::newRow("404 with ERR_INVALID_URL is no refusal")
        << "" << CapturedAnswer("squid5/b_cache_object_info_slash.http") << 1
        << "squid5/b_cache_object_info_slash.http";
    QTest::newRow("400 without ERR_INVALID_URL is no refusal")
        << ""
        << QByteArray("HTTP/1.1 400 Bad Request\r\nX-Squid-Error: ERR_INVALID_REQ 0\r\n\r\nno") << 1
        << "";
    QTest::newRow("the origin form refused as well: no loop")
        << "" << CapturedAnswer("squid7/a_cache_object_info.http") << 2
        << "squid7/a_cache_object_info.http";
    QTest::newRow("407 without a challenge: no question")
        << "" << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n\r\nlog in") << 1 << "";
    QTest::newRow("401 without a challenge: no question")
        << "squid7-minimal-build" << QByteArray() << 2
        << "squid7-minimal-build/f11_pw_mgr_info_nopass.http";
}

void TestManagerClient::answersShownAsTheyCame()
{
    QFETCH(QString, release);
    QFETCH(QByteArray, answer);
    QFETCH(int, requests);
    QFETCH(QString, shown);
    FakeProxy fake({FakeStep::send(answer), FakeStep::close()});
    QVERIFY(fake.listen());
    if (!release.isEmpty())
        ActAsSquid(fake, release, false);
    const QByteArray expected = shown.isEmpty() ? answer : CapturedAnswer(shown);
    Probe probe;
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.done.wait(Patience));
    DeliverPendingEvents(); // a second completion would come now
    QCOMPARE(probe.done.size(), 1);
    QCOMPARE(fake.requests().size(), requests);
    QCOMPARE(probe.questions.size(), 0);
    QCOMPARE(probe.shownStatus.value(0), StatusLineOf(expected));
    QCOMPARE(LastAnswer(probe.done).header.first(), StatusLineOf(expected));
    QCOMPARE(LastAnswer(probe.done).body, expected.mid(expected.indexOf("\r\n\r\n") + 4));
    QCOMPARE(probe.client.rcvdCount(), LastAnswer(probe.done).body.size());
}

// A locked report on each release: asked, a wrong password refused and forgotten, the right one
// taken and sent with every later request.
void TestManagerClient::passwords_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("squid 5.7") << "squid5" << QByteArray("cache_object://localhost/info");
    QTest::newRow("squid 6.14") << "squid6" << QByteArray("cache_object://localhost/info");
    QTest::newRow("squid 7.6") << "squid7" << QByteArray("/squid-internal-mgr/info");
}

void TestManagerClient::passwords()
{
    QFETCH(QString, release);
    QFETCH(QByteArray, target);
    FakeProxy fake;
    QVERIFY(fake.listen());
    ActAsSquid(fake, release, true);
    Probe probe;
    const QString key = "127.0.0.1:" + fake.portText();
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.questions.wait(Patience));
    PasswordQuestion question = QuestionAt(probe.questions, 0);
    QCOMPARE(question.proxy, key);
    QCOMPARE(question.report, QStringLiteral("info"));
    QVERIFY(!question.rejected);
    QVERIFY(question.byHand);
    QVERIFY(probe.client.busy());
    DeliverPendingEvents(); // as a user takes a while to answer
    probe.sample();
    QVERIFY(probe.shown.isEmpty()); // the 401 waits for the answer
    QCOMPARE(probe.client.rcvdCount(), 0);

    probe.client.retryWithCredentials({"", "wrong"});
    QVERIFY(probe.questions.wait(Patience));
    QVERIFY(QuestionAt(probe.questions, 1).rejected);
    QVERIFY(!probe.client.hasCredentials(key)); // a refused password is not kept
    QVERIFY(probe.done.isEmpty());

    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(probe.done.size(), 1);
    QCOMPARE(LastAnswer(probe.done).header.first(), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(LastAnswer(probe.done).body.startsWith("Squid Object Cache: Version "));
    QVERIFY(probe.shownStatus.count() >= 1);
    QVERIFY(!probe.shownStatus.contains("HTTP/1.1 401 Unauthorized"));
    QVERIFY(!probe.leaked);
    QVERIFY(probe.sawHeldBody);

    // Later requests send the password at once, in the header only.
    const qsizetype before = fake.requests().size();
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(fake.requests().size(), before + 1);
    QCOMPARE(fake.requests().last(),
        "GET " + target + " HTTP/1.0\r\n" + Head
            + "Host: " + (release == "squid7" ? key.toLatin1() : QByteArray("localhost")) + "\r\n"
            + AdminSecret + "\r\n");
    for (const QByteArray &request : fake.requests())
        QVERIFY(!request.left(request.indexOf("\r\n")).contains("secret"));
    QCOMPARE(probe.questions.size(), 2);
}

void TestManagerClient::questionCancelledOrAborted()
{
    FakeProxy fake;
    QVERIFY(fake.listen());
    ActAsSquid(fake, "squid7", true);
    Probe probe;

    // Cancelled: the 401 is the answer, shown as it came.
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.questions.wait(Patience));
    probe.client.finishWithoutCredentials();
    QCOMPARE(probe.done.size(), 1);
    QVERIFY(!probe.client.busy());
    QCOMPARE(probe.shownStatus, TextList {"HTTP/1.1 401 Unauthorized"});
    QCOMPARE(LastAnswer(probe.done).body, CapturedBody("squid7/f11_pw_mgr_info_nopass.http"));
    QCOMPARE(probe.client.rcvdCount(), LastAnswer(probe.done).body.size());
    probe.client.finishWithoutCredentials(); // no question open: nothing
    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(!probe.client.busy()); // no request started
    DeliverPendingEvents();
    QCOMPARE(probe.done.size(), 1);
    QCOMPARE(fake.requests().size(), 2);

    // Aborted while asking: no signal, and the next request runs as usual.
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.questions.wait(Patience));
    probe.client.abort();
    QVERIFY(!probe.client.busy());
    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(!probe.client.busy()); // no request started
    DeliverPendingEvents();
    QCOMPARE(probe.done.size(), 1);
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.questions.wait(Patience));
    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(probe.done.wait(Patience));
    QVERIFY(LastAnswer(probe.done).body.startsWith("Squid Object Cache: Version 7.6"));
}

// A proxy whose users log in before anything (407) and whose cache manager wants a password
// too (401): two questions of their own kinds, each login kept apart and sent in its own line.
void TestManagerClient::proxyLoginThenManagerPassword()
{
    const QByteArray login = "Proxy-Authorization: Basic Y2Fyb2w6cHc=\r\n"; // carol:pw
    FakeProxy fake;
    QVERIFY(fake.listen());
    fake.setResponder([&](const QByteArray &request) {
        QByteArray answer = "HTTP/1.1 200 OK\r\n\r\nSquid Object Cache";
        if (!request.contains(login))
            answer = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"Squid\"\r\n\r\nlog in";
        else if (!request.contains(AdminSecret))
            answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n";
        return FakeScript {FakeStep::send(answer), FakeStep::close()};
    });
    Probe probe;
    const QString key = "127.0.0.1:" + fake.portText();
    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.questions.wait(Patience));
    QCOMPARE(QuestionAt(probe.questions, 0).kind, PasswordQuestion::Kind::Proxy);
    QVERIFY(!QuestionAt(probe.questions, 0).rejected);
    probe.client.retryWithCredentials({"carol", "wrong"});
    QVERIFY(probe.questions.wait(Patience));
    QCOMPARE(QuestionAt(probe.questions, 1).kind, PasswordQuestion::Kind::Proxy);
    QVERIFY(QuestionAt(probe.questions, 1).rejected);
    QVERIFY(!probe.client.hasProxyCredentials(key));
    probe.client.retryWithCredentials({"carol", "pw"});
    QVERIFY(probe.questions.wait(Patience));
    QCOMPARE(QuestionAt(probe.questions, 2).kind, PasswordQuestion::Kind::Manager);
    QVERIFY(!QuestionAt(probe.questions, 2).rejected);
    QVERIFY(probe.client.hasProxyCredentials(key));
    QVERIFY(!probe.client.hasCredentials(key));
    probe.client.retryWithCredentials({"admin", "secret"});
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(LastAnswer(probe.done).header.first(), QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(probe.shownStatus, TextList {"HTTP/1.1 200 OK"});
    // The address the proxy saw this machine at.
    QCOMPARE(LastAnswer(probe.done).localAddress, QHostAddress(QHostAddress::LocalHost));

    probe.get("127.0.0.1", fake.portText());
    QVERIFY(probe.done.wait(Patience));
    QCOMPARE(fake.requests().last(),
        "GET cache_object://localhost/info HTTP/1.0\r\n" + Head + "Host: localhost\r\n"
            + AdminSecret + login + "\r\n");
    QCOMPARE(probe.questions.size(), 3);
}

QTEST_GUILESS_MAIN(TestManagerClient)
#include "tst_managerclient.moc"
