// SPDX-License-Identifier: GPL-3.0-or-later
// kelmaro-exporter between real peers: a private Squid, whose active_requests wants a password
// and which streams its access log to the exporter, with live downloads at known rates from two
// loopback addresses, and a private Prometheus that
// scrapes the exporter every second over TLS (a certificate the test makes) with Basic
// authentication. What Prometheus computes from the counters is the rate the origin served, no
// counter ever went down, every query of the Grafana dashboard reads and gives series (but for
// those it names), the rules of docs/rules evaluate without an error and none of their alerts
// goes off, and promtool finds nothing to say of a scrape. Then the configuration is reloaded
// while Prometheus scrapes: a proxy added appears, the one kept goes on counting without a
// reset, and a file that cannot be used leaves it all running with the gauge at 0.
#include "ExporterProcess.h"
#include "PrometheusInstance.h"
#include "SquidInstance.h"
#include "TestCertificates.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

const QString Program = QStringLiteral(KELMARO_EXPORTER);
// scripts/traffic's downloads: n = 1, 2, 3, 4 at n times the origin's rate, from 127.0.0.2,
// 127.0.0.3, 127.0.0.2, 127.0.0.3.
constexpr int OriginRate = 16384;
const QList<std::pair<QString, double>> ClientRates {
    {QStringLiteral("127.0.0.2"), (1 + 3) * OriginRate},
    {QStringLiteral("127.0.0.3"), (2 + 4) * OriginRate},
};

// The dashboard's metrics this test has no series of, and why. Its queries must still read;
// every other query must give a series.
const QList<std::pair<QString, const char *>> NoSeriesHere {
    {QStringLiteral("squid_user_downloaded_bytes_total"),
        "this test's downloads carry no user name"},
    {QStringLiteral("squid_client_denied_requests_total"),
        "no client of this test is refused: none is stuck on a refusal"},
};

// The exporter's line that listens for the Squid's access log.
QByteArray AccessLogLine(quint16 port)
{
    return "access-log-listen = 127.0.0.1:" + QByteArray::number(port) + "\n";
}

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class TestExporterLive : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void prometheusSeesTheServedRates();

private:
    bool startTraffic(quint16 proxyPort);
    void reloadWhileScraped(ExporterProcess &exporter, const PrometheusInstance &prometheus,
        const QByteArray &config, quint16 logPort);

    QProcess m_traffic;
    QTemporaryDir m_dir;
};

void TestExporterLive::cleanupTestCase()
{
    if (m_traffic.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_traffic.processId()), SIGTERM);
        if (!m_traffic.waitForFinished(10000))
            m_traffic.kill();
    }
}

bool TestExporterLive::startTraffic(quint16 proxyPort)
{
    m_traffic.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_traffic.start(QStringLiteral(KELMARO_SOURCE_DIR "/scripts/traffic"),
        {"--proxy-port", QString::number(proxyPort), "--downloads", "4", "--clients", "2",
            "--duration", "0", "--limit-rate", "10m", "--origin-rate",
            QString::number(OriginRate)});
    QByteArray out;
    return QTest::qWaitFor(
               [&] {
                   out += m_traffic.readAllStandardOutput();
                   return out.contains("running\n") || m_traffic.state() == QProcess::NotRunning;
               },
               20000)
        && out.contains("running\n");
}

void TestExporterLive::prometheusSeesTheServedRates()
{
    SquidInstance squid;
    squid.setManagerPassword("s3cret", "active_requests");
    // Its access log streamed to the exporter too, so that the log's families have series.
    const quint16 logPort = FreePort();
    squid.addConfig("logformat kelmaro %sn %.6tS %tr %>a %>p %un %Ss/%03>Hs %>st %<st %rm %ru\n"
                    "access_log tcp://127.0.0.1:"
        + QByteArray::number(logPort) + " logformat=kelmaro on-error=drop\n");
    KELMARO_START_SQUID(squid);
    QVERIFY(startTraffic(squid.port()));

    QFile password(m_dir.filePath("squid.password"));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("s3cret\n");
    password.close();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    TestCertificates certificates;
    KELMARO_MAKE_CERTIFICATES(certificates);
    const QByteArray hash = ExporterProcess::hashPassword(Program, "scrape pass");
    QFile web(m_dir.filePath("web.yml"));
    QVERIFY(web.open(QIODevice::WriteOnly));
    web.write("tls_server_config:\n  cert_file: " + certificates.serverCertificate().toUtf8()
        + "\n  key_file: " + certificates.serverKey().toUtf8()
        + "\nbasic_auth_users:\n  prometheus: " + hash + "\n");
    web.close();
    const QByteArray config = "listen = 127.0.0.1:0\nperiod = 1\nweb-config-file = web.yml\n"
                              "[proxy live]\naddress = 127.0.0.1\nport = "
        + QByteArray::number(squid.port()) + "\npassword-file = squid.password\n"
        + AccessLogLine(logPort);
    QFile configFile(m_dir.filePath("exporter.conf"));
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(config);
    configFile.close();
    ExporterProcess exporter(Program);
    QString why;
    QVERIFY2(exporter.start({"--config", configFile.fileName()}, &why), qPrintable(why));
    QVERIFY2(exporter.metricsUrl().startsWith("https://"), qPrintable(exporter.metricsUrl()));

    PrometheusInstance prometheus;
    prometheus.setRuleFiles(
        {QStringLiteral(KELMARO_SOURCE_DIR "/docs/rules/kelmaro-exporter.rules.yml")});
    KELMARO_START_PROMETHEUS(prometheus,
        ScrapeTarget {QStringLiteral("127.0.0.1:%1").arg(exporter.port()),
            QStringLiteral("prometheus"), QStringLiteral("scrape pass"), QStringLiteral("https"),
            certificates.authority()});
    // Ten seconds of samples, every one of them from a poll that came through.
    QTRY_VERIFY2_WITH_TIMEOUT(
        prometheus.scalar(QStringLiteral("count_over_time(squid_up{proxy=\"live\"}[11s])"))
                .value_or(0)
            >= 11,
        qPrintable(QString::fromUtf8(prometheus.log() + exporter.errors())), 40000);
    QCOMPARE(
        prometheus.scalar(QStringLiteral("min_over_time(squid_up{proxy=\"live\"}[11s])")), 1.0);
    QCOMPARE(prometheus.scalar(QStringLiteral("min_over_time(up[11s])")), 1.0);

    for (const auto &[client, served] : ClientRates) {
        const auto rate = prometheus.scalar(
            QStringLiteral("rate(squid_client_downloaded_bytes_total{client=\"%1\"}[10s])")
                .arg(client));
        QVERIFY2(rate, qPrintable(client));
        qInfo("%s: %.0f B/s in Prometheus, %.0f B/s served", qPrintable(client), *rate, served);
        QVERIFY2(qAbs(*rate - served) <= 0.15 * served,
            qPrintable(QStringLiteral("%1: %2 B/s in Prometheus, %3 B/s served")
                           .arg(client)
                           .arg(*rate)
                           .arg(served)));
    }
    // No counter the exporter serves went down in any scrape.
    const auto resets = prometheus.query(QStringLiteral(
        "resets({__name__=~\"squid_.+_total|kelmaro_exporter_polls_total\"}[1m]) > 0"));
    QVERIFY(resets);
    QVERIFY2(resets->isEmpty(),
        qPrintable(QString::fromUtf8(QJsonDocument(*resets).toJson(QJsonDocument::Compact))));

    // The Grafana dashboard's queries read, and its top clients are the two downloading.
    QFile dashboard(QStringLiteral(KELMARO_SOURCE_DIR "/docs/grafana-kelmaro-exporter.json"));
    QVERIFY(dashboard.open(QIODevice::ReadOnly));
    int queries = 0;
    for (const QJsonValue panel :
        QJsonDocument::fromJson(dashboard.readAll())["panels"].toArray()) {
        for (const QJsonValue target : panel["targets"].toArray()) {
            const QString expr =
                target["expr"]
                    .toString()
                    .replace(QStringLiteral("$proxy"), QStringLiteral(".*"))
                    .replace(QStringLiteral("$__rate_interval"), QStringLiteral("10s"));
            const auto result = prometheus.query(expr);
            QVERIFY2(result, qPrintable(expr));
            ++queries;
            const auto without = std::find_if(NoSeriesHere.cbegin(), NoSeriesHere.cend(),
                [&](const auto &metric) { return expr.contains(metric.first); });
            if (without == NoSeriesHere.cend()) {
                QVERIFY2(!result->isEmpty(), qPrintable("no series: " + expr));
            } else {
                QVERIFY2(result->isEmpty(),
                    qPrintable("it has series now: take it off NoSeriesHere: " + expr));
                qInfo("read, with no series here (%s): %s", without->second, qPrintable(expr));
            }
            if (panel["title"].toString().startsWith("Top 10 clients")) {
                QStringList clients;
                for (const QJsonValue series : *result)
                    clients << series["metric"]["client"].toString();
                clients.sort();
                QCOMPARE(clients, (QStringList {"127.0.0.2", "127.0.0.3"}));
            }
        }
    }
    QVERIFY(queries >= 8);

    // The rules evaluate against the real series without an error, and a proxy that is well sets
    // off none of its alerts.
    QJsonArray rules;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            rules = prometheus.rules().value_or(QJsonArray());
            return !rules.isEmpty()
                && std::all_of(rules.begin(), rules.end(),
                    [](const QJsonValue &rule) { return rule["health"].toString() != "unknown"; });
        }(),
        10000);
    for (const QJsonValue rule : rules) {
        const QString name = rule["name"].toString();
        QVERIFY2(rule["health"].toString() == "ok",
            qPrintable(name + ": " + rule["lastError"].toString()));
        if (rule["type"].toString() == "alerting")
            QVERIFY2(rule["state"].toString() == "inactive",
                qPrintable(name + " is " + rule["state"].toString()));
    }

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    QVERIFY2(!promtool.isEmpty(), "promtool, of Debian's prometheus package, is missing");
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {"-s", "--noproxy", "*", "--cacert", certificates.authority(), "-u",
            "prometheus:scrape pass", exporter.metricsUrl()});
    QVERIFY(curl.waitForFinished(20000) && curl.exitCode() == 0);
    const HttpAnswer scrape {200, curl.readAllStandardOutput(), {}};
    QVERIFY(scrape.body.contains("squid_up{proxy=\"live\"} 1"));
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {"check", "metrics"});
    QVERIFY(check.waitForStarted());
    check.write(scrape.body);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAll();
    QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

    reloadWhileScraped(exporter, prometheus, config, logPort);
    QCOMPARE(exporter.stop(), 0);
}

void TestExporterLive::reloadWhileScraped(ExporterProcess &exporter,
    const PrometheusInstance &prometheus, const QByteArray &config, quint16 logPort)
{
    const auto write = [&](const QByteArray &text) {
        QFile file(m_dir.filePath("exporter.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto log = [&] {
        return QString::fromUtf8(prometheus.log() + exporter.errors());
    };
    const double before =
        prometheus
            .scalar(QStringLiteral("sum(squid_client_downloaded_bytes_total{proxy=\"live\"})"))
            .value_or(0);

    // The same Squid once more, under a name of its own (its log streamed to "live" alone);
    // "live" a few lines further down.
    QByteArray more = config;
    const QByteArray live = "[proxy live]";
    QByteArray again = config.mid(config.indexOf(live) + live.size());
    again.replace(AccessLogLine(logPort), "");
    more.replace(live, "# the second name is for the reload\n[proxy again]" + again + "\n" + live);
    write(more);
    exporter.reload();
    QTRY_VERIFY2_WITH_TIMEOUT(
        prometheus.scalar(QStringLiteral("min_over_time(squid_up{proxy=\"again\"}[3s])"))
                .value_or(0)
            == 1,
        qPrintable(log()), 30000);
    // Five seconds more of samples of both.
    QTRY_VERIFY2_WITH_TIMEOUT(
        prometheus.scalar(QStringLiteral("count_over_time(squid_up{proxy=\"again\"}[1m])"))
                .value_or(0)
            >= 8,
        qPrintable(log()), 30000);
    QCOMPARE(
        prometheus.scalar(QStringLiteral("kelmaro_exporter_config_last_reload_successful")), 1.0);
    // "live" went on from where it was: grown, and no counter of it reset across the reload.
    QVERIFY(prometheus
                .scalar(QStringLiteral("sum(squid_client_downloaded_bytes_total{proxy=\"live\"})"))
                .value_or(0)
        > before);
    const auto resets =
        prometheus.query(QStringLiteral("resets({__name__=~\"squid_.+_total|kelmaro_exporter_polls_"
                                        "total\",proxy=\"live\"}[2m]) > 0"));
    QVERIFY(resets);
    QVERIFY2(resets->isEmpty(),
        qPrintable(QString::fromUtf8(QJsonDocument(*resets).toJson(QJsonDocument::Compact))));
    QCOMPARE(prometheus.scalar(QStringLiteral("min_over_time(up[1m])")), 1.0);

    // A file that cannot be used: both proxies go on, and the gauge says it was refused.
    write(more + "perod = 1\n");
    exporter.reload();
    QTRY_VERIFY2_WITH_TIMEOUT(
        prometheus.scalar(QStringLiteral("kelmaro_exporter_config_last_reload_successful")) == 0.0,
        qPrintable(log()), 30000);
    QVERIFY(exporter.errors().contains("reload refused"));
    for (const char *proxy : {"live", "again"})
        QTRY_COMPARE_WITH_TIMEOUT(
            prometheus.scalar(QStringLiteral("squid_up{proxy=\"%1\"}").arg(QLatin1String(proxy))),
            1.0, 10000);
}

QTEST_GUILESS_MAIN(TestExporterLive)
#include "tst_exporterlive.moc"
