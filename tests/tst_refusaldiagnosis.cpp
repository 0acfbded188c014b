// SPDX-License-Identifier: GPL-3.0-or-later
// What each refusal of the cache manager is diagnosed as: the kind, the line a table shows, the
// squid.conf lines to paste with this machine's address as the proxy saw it, and what the advice
// names.
#include "session/ProxySession.h"
#include "session/RefusalDiagnosis.h"

#include <QTest>

namespace {

FetchedAnswer Answer(const QList<QByteArray> &header, const char *local = "10.1.2.3",
    ManagerClient::Form form = ManagerClient::Form::CacheObject)
{
    FetchedAnswer outcome;
    outcome.report = QStringLiteral("info");
    outcome.header = header;
    outcome.localAddress = QHostAddress(QString::fromLatin1(local));
    outcome.form = form;
    return outcome;
}

FetchedAnswer Failed(quint16 error)
{
    FetchedAnswer outcome;
    outcome.report = QStringLiteral("info");
    outcome.error = error;
    return outcome;
}

// Stopped at `received` bytes by a limit of 256 MiB.
FetchedAnswer TooLarge(qint32 received)
{
    FetchedAnswer outcome = Failed(27);
    outcome.report = QStringLiteral("active_requests");
    outcome.byteCount = received;
    outcome.maxBody = qint64(256) << 20;
    return outcome;
}

FetchedAnswer Sent(FetchedAnswer outcome, bool password, bool login)
{
    outcome.credentialsSent = password;
    outcome.proxyLoginSent = login;
    return outcome;
}

const QString Access = "acl kelmaro src 10.1.2.3\nhttp_access allow kelmaro manager\n";

} // namespace

Q_DECLARE_METATYPE(Diagnosis::Kind)

class TestRefusalDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void diagnoses_data();
    void diagnoses();
};

void TestRefusalDiagnosis::diagnoses_data()
{
    using Kind = Diagnosis::Kind;
    QTest::addColumn<FetchedAnswer>("outcome");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("advice"); // what the advice names, each

    const QByteArray basic = "WWW-Authenticate: Basic realm=\"Squid proxy-caching web server\"";
    QTest::newRow("200") << Answer({"HTTP/1.1 200 OK"}) << Kind::None << QString() << QString()
                         << QStringList();
    QTest::newRow("403") << Answer({"HTTP/1.1 403 Forbidden", "X-Squid-Error: ERR_ACCESS_DENIED 0"})
                         << Kind::Forbidden
                         << "403 Forbidden: the cache manager does not let 10.1.2.3 in" << Access
                         << QStringList {"before any http_access deny", "squid -k reconfigure"};
    QTest::newRow("403 to IPv4 over IPv6")
        << Answer({"HTTP/1.1 403 Forbidden"}, "::ffff:10.1.2.3") << Kind::Forbidden
        << "403 Forbidden: the cache manager does not let 10.1.2.3 in" << Access << QStringList();
    QTest::newRow("403 over IPv6")
        << Answer({"HTTP/1.0 403 Forbidden"}, "2001:db8::5") << Kind::Forbidden
        << "403 Forbidden: the cache manager does not let 2001:db8::5 in"
        << "acl kelmaro src 2001:db8::5\nhttp_access allow kelmaro manager\n"
        << QStringList();
    QTest::newRow("401 asks for a password")
        << Answer({"HTTP/1.1 401 Unauthorized", basic}) << Kind::PasswordWanted
        << "401 Unauthorized: the cache manager wants a password"
        << "cachemgr_passwd none info counters active_requests\n"
        << QStringList {"\"info\"", "cachemgr_passwd"};
    QTest::newRow("401 to a password")
        << Sent(Answer({"HTTP/1.1 401 Unauthorized", basic}), true, false) << Kind::PasswordRefused
        << "401 Unauthorized: the cache manager refused the password" << QString()
        << QStringList {"\"info\""};
    QTest::newRow("401 offering Basic among others")
        << Answer({"HTTP/1.1 401 Unauthorized", "www-authenticate: Negotiate, basic realm=\"x\""})
        << Kind::PasswordWanted << "401 Unauthorized: the cache manager wants a password"
        << "cachemgr_passwd none info counters active_requests\n"
        << QStringList();
    QTest::newRow("401 without a challenge")
        << Sent(Answer({"HTTP/1.1 401 Unauthorized"}), true, false) << Kind::NoBasicAuthentication
        << "401 Unauthorized without a password question: this Squid was built without Basic "
           "authentication"
        << "cachemgr_passwd none info counters active_requests\n" + Access
        << QStringList {"--disable-auth", "--enable-auth-basic"};
    QTest::newRow("401 offering only Digest")
        << Answer({"HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"x\""})
        << Kind::NoBasicAuthentication
        << "401 Unauthorized without a password question: this Squid was built without Basic "
           "authentication"
        << "cachemgr_passwd none info counters active_requests\n" + Access << QStringList();
    QTest::newRow("407 wants a login")
        << Answer({"HTTP/1.1 407 Proxy Authentication Required",
               "Proxy-Authenticate: Basic realm=\"Squid\""})
        << Kind::ProxyLoginWanted
        << "407 Proxy Authentication Required: the proxy wants its users to log in first" << Access
        << QStringList {"Proxy-Authorization", "proxy_auth", "(10.1.2.3)"};
    QTest::newRow("407 to a login")
        << Sent(Answer({"HTTP/1.1 407 Proxy Authentication Required"}), false, true)
        << Kind::ProxyLoginRefused
        << "407 Proxy Authentication Required: the proxy refused the login" << Access
        << QStringList {"proxy_auth"};
    QTest::newRow("400 on both forms")
        << Answer({"HTTP/1.1 400 Bad Request"}, "10.1.2.3", ManagerClient::Form::Origin)
        << Kind::BadRequest << "400 Bad Request on both request forms" << QString()
        << QStringList {"GET /squid-internal-mgr/info with Host: proxy.example:3130",
               "GET cache_object://localhost/info", "visible_hostname", "http_port",
               "visible_hostname in squid.conf to proxy.example"};
    QTest::newRow("400 to the cache_object form")
        << Answer({"HTTP/1.0 400 Bad Request"}) << Kind::BadRequest << "400 Bad Request"
        << QString() << QStringList {"GET cache_object://localhost/info with Host: localhost"};
    QTest::newRow("404") << Answer({"HTTP/1.1 404 Not Found"}) << Kind::OtherStatus
                         << "HTTP/1.1 404 Not Found" << QString() << QStringList();
    QTest::newRow("refused") << Failed(111) << Kind::Refused
                             << "Connection refused (Socket Error = 111)" << QString()
                             << QStringList {"proxy.example port 3130", "http_port", "firewall"};
    QTest::newRow("host unreachable")
        << Failed(113) << Kind::Unreachable << "Host unreachable (Socket Error = 113)" << QString()
        << QStringList {"proxy.example", "firewall"};
    QTest::newRow("network unreachable")
        << Failed(101) << Kind::Unreachable << "Network unreachable (Socket Error = 101)"
        << QString() << QStringList();
    QTest::newRow("timed out") << Failed(110) << Kind::TimedOut
                               << "No answer in time (Socket Error = 110)" << QString()
                               << QStringList {"proxy.example port 3130", "firewall"};
    QTest::newRow("name not found")
        << Failed(11001) << Kind::NameNotFound << "Name not found (Socket Error = 11001)"
        << QString() << QStringList {"proxy.example does not resolve"};
    QTest::newRow("too large") << TooLarge(256 << 20) << Kind::TooLarge
                               << "Answer larger than 256 MiB (Socket Error = 27)" << QString()
                               << QStringList {"Stopped at 268435456 bytes",
                                      "proxy.example port 3130", "\"active_requests\"",
                                      "100,000 connections"};
    QTest::newRow("too large, as announced")
        << TooLarge(2) << Kind::TooLarge << "Answer larger than 256 MiB (Socket Error = 27)"
        << QString() << QStringList {"Stopped at 2 bytes"};
    QTest::newRow("reset") << Failed(104) << Kind::SocketError << "Socket Error = 104" << QString()
                           << QStringList {"errno(3)"};
}

void TestRefusalDiagnosis::diagnoses()
{
    QFETCH(FetchedAnswer, outcome);
    QFETCH(Diagnosis::Kind, kind);
    QFETCH(QString, summary);
    QFETCH(QString, lines);
    QFETCH(QStringList, advice);
    const Diagnosis diagnosis =
        DiagnoseFetch(outcome, QStringLiteral("proxy.example"), QStringLiteral("3130"));
    QCOMPARE(diagnosis.kind, kind);
    QCOMPARE(diagnosis.summary, summary);
    QCOMPARE(diagnosis.lines, lines);
    for (const QString &words : advice)
        QVERIFY2(diagnosis.advice.contains(words), qPrintable(diagnosis.advice));
    if (!diagnosis.isNone())
        QVERIFY(diagnosis.text().startsWith(summary));
}

QTEST_GUILESS_MAIN(TestRefusalDiagnosis)
#include "tst_refusaldiagnosis.moc"
