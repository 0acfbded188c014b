// SPDX-License-Identifier: GPL-3.0-or-later
// kelmaro-exporter with a real Squid's access log: three clients logged in as three users, with
// short downloads each on a connection of its own, uploads, a slow download, a CONNECT tunnel and
// a request that is refused a login. The counters per client and per user equal the sums of the
// lines Squid writes to its own file, and grow while the slow download runs; streamed
// (access_log tcp://) by one worker or two, read from a file across squid -k rotate and
// copytruncate, in the kelmaro format and in Squid's own, and across a restart of the exporter.
// The same for every Squid that KELMARO_MORE_SQUIDS names.
#include "ExporterProcess.h"
#include "SquidInstance.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString Program = QStringLiteral(KELMARO_EXPORTER);
const QByteArray LogFormat =
    "logformat kelmaro %sn %.6tS %tr %>a %>p %un %Ss/%03>Hs %>st %<st %rm %ru\n";

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// scripts/origin-server.py on a free port, fast unless a download asks for a rate.
class Origin
{
public:
    ~Origin()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    bool start()
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral(KELMARO_SOURCE_DIR "/scripts/origin-server.py"), "--port", "0",
                "--rate", "20000000"});
        if (!m_process.waitForReadyRead(15000))
            return false;
        const QByteArray line = m_process.readLine();
        m_port = line.mid(line.lastIndexOf(':') + 1).trimmed();
        return !m_port.isEmpty();
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(QString::fromLatin1(m_port), path);
    }

private:
    QProcess m_process;
    QByteArray m_port;
};

// One transfer through the proxy by curl, from a client address, logged in as a user or not.
struct Transfer
{
    QString client;
    QString user; // empty: no login, which the proxy refuses with 407
    QString path; // on the origin
    qint64 upload = 0; // a POST of that many bytes
    bool tunnel = false; // through a CONNECT tunnel
};

class Transfers
{
public:
    Transfers(quint16 proxyPort, const Origin &origin, const QString &folder)
        : m_proxyPort(proxyPort), m_origin(origin), m_folder(folder)
    { }

    void start(const Transfer &transfer)
    {
        auto curl = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            environment.remove(QString::fromLatin1(name));
        curl->setProcessEnvironment(environment);
        QStringList arguments {"--silent", "--output", "/dev/null", "--proxy",
            QStringLiteral("http://127.0.0.1:%1").arg(m_proxyPort), "--interface", transfer.client};
        if (!transfer.user.isEmpty())
            arguments << "--proxy-user" << transfer.user + QStringLiteral(":secret");
        if (transfer.tunnel)
            arguments << "--proxytunnel";
        if (transfer.upload > 0)
            arguments << "--data-binary" << '@' + uploadFile(transfer.upload);
        arguments << m_origin.url(transfer.path);
        curl->start(QStringLiteral("curl"), arguments);
        m_running.push_back(std::move(curl));
    }
    void start(const QList<Transfer> &transfers)
    {
        for (const Transfer &transfer : transfers)
            start(transfer);
    }
    bool running(int index) const
    {
        return m_running[size_t(index)]->state() != QProcess::NotRunning;
    }
    // Waits until every curl has ended; false when one has not within the time.
    bool wait()
    {
        return QTest::qWaitFor(
            [&] {
                return std::all_of(m_running.begin(), m_running.end(),
                    [](const auto &curl) { return curl->state() == QProcess::NotRunning; });
            },
            60000);
    }

private:
    QString uploadFile(qint64 size)
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("upload-%1").arg(size));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, 'u'));
        return path;
    }

    quint16 m_proxyPort;
    const Origin &m_origin;
    QString m_folder;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

// Alice at 127.0.0.2, bob at 127.0.0.3 and carol at 127.0.0.4. Carol's first transfer is a slow
// download of 4 s; the others are quick.
const Transfer Slow {"127.0.0.4", "carol", "slow?rate=100000&size=400000"};
QList<Transfer> QuickOnes(const QString &batch)
{
    return {
        {"127.0.0.2", "alice", batch + "-a1?size=100000"},
        {"127.0.0.2", "alice", batch + "-a2?size=150000"},
        {"127.0.0.2", "alice", batch + "-a3?size=30000"},
        {"127.0.0.2", "alice", batch + "-up", 300000},
        {"127.0.0.2", "", batch + "-nologin"},
        {"127.0.0.3", "bob", batch + "-b1?size=250000"},
        {"127.0.0.3", "bob", batch + "-b2?size=5000"},
        {"127.0.0.3", "bob", batch + "-tunnel?size=200000", 0, true},
        {"127.0.0.3", "bob", batch + "-up", 100000},
        {"127.0.0.4", "carol", batch + "-c1?size=60000"},
    };
}

// What Squid's own log says each client and user moved, the cache manager's requests left out.
struct Sums
{
    qint64 downloaded = 0;
    qint64 uploaded = 0;
    qint64 requests = 0;
    qint64 denied = 0;
};
struct Logged
{
    QMap<QString, Sums> clients;
    QMap<QString, Sums> users;
    int lines = 0;
};

bool IsManagerUrl(const QByteArray &url)
{
    return url.startsWith("cache_object:") || url.contains("/squid-internal-mgr/");
}

// The lines of `files`, in the kelmaro format or (`native`) Squid's own, read plainly.
Logged ReadLogs(const QStringList &files, bool native = false)
{
    Logged logged;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < (native ? 10 : 11))
                continue;
            const QByteArray url = native ? f[6] : f[10];
            if (IsManagerUrl(url))
                continue;
            const QByteArray result = native ? f[3] : f[6];
            Sums one;
            one.downloaded = (native ? f[4] : f[8]).toLongLong();
            one.uploaded = native ? 0 : f[7].toLongLong();
            one.requests = 1;
            one.denied = result.startsWith("TCP_DENIED") || result.endsWith("/403")
                    || result.endsWith("/407")
                ? 1
                : 0;
            const QString user = QString::fromLatin1(native ? f[7] : f[5]);
            for (Sums *sums : {&logged.clients[QString::fromLatin1(native ? f[2] : f[3])],
                     user == QLatin1String("-") ? nullptr : &logged.users[user]}) {
                if (!sums)
                    continue;
                sums->downloaded += one.downloaded;
                sums->uploaded += one.uploaded;
                sums->requests += one.requests;
                sums->denied += one.denied;
            }
            ++logged.lines;
        }
    }
    return logged;
}

// Where the exporter's counters differ from the log's sums; empty when they are equal.
QStringList Differences(const QByteArray &metrics, const Logged &logged, bool uploads = true)
{
    QStringList differences;
    const auto compare = [&](const char *kind, const QMap<QString, Sums> &sums) {
        for (auto at = sums.cbegin(); at != sums.cend(); ++at) {
            const QByteArray labels =
                "{proxy=\"live\"," + QByteArray(kind) + "=\"" + at.key().toLatin1() + "\"}";
            QList<std::pair<QByteArray, qint64>> series {{"downloaded_bytes_total", at->downloaded},
                {"requests_total", at->requests}, {"denied_requests_total", at->denied}};
            if (uploads)
                series.append({"uploaded_bytes_total", at->uploaded});
            for (const auto &[name, value] : series) {
                const QByteArray sample = "squid_" + QByteArray(kind) + '_' + name + labels;
                const double counted = SampleValue(metrics, sample).value_or(-1);
                if (counted != double(value))
                    differences << QStringLiteral("%1: %2, the log says %3")
                                       .arg(QString::fromLatin1(sample))
                                       .arg(counted, 0, 'f', 0)
                                       .arg(value);
            }
        }
    };
    compare("client", logged.clients);
    compare("user", logged.users);
    return differences;
}

double Sample(ExporterProcess &exporter, const QByteArray &series)
{
    return SampleValue(exporter.scrape().body, series).value_or(-1);
}

double Counted(ExporterProcess &exporter)
{
    return Sample(
        exporter, R"(kelmaro_exporter_access_log_lines_total{proxy="live",result="counted"})");
}

} // namespace

class TestExporterAccessLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countsWhatSquidLogs_data();
    void countsWhatSquidLogs();
    void followsTheFileAcrossRotation();
    void readsSquidsOwnFormat();
    void streamAcrossAnExporterRestart();

private:
    // Starts the exporter for Squid `squid`'s log: streamed to `logPort`, or the file `file`.
    bool startExporter(ExporterProcess &exporter, const SquidInstance &squid, quint16 logPort,
        const QString &file = {});

    Origin m_origin;
    QTemporaryDir m_dir;
};

void TestExporterAccessLog::initTestCase()
{
    QVERIFY2(m_origin.start(), "the origin server did not start");
}

bool TestExporterAccessLog::startExporter(
    ExporterProcess &exporter, const SquidInstance &squid, quint16 logPort, const QString &file)
{
    QString why;
    const QString log = file.isEmpty() ? QStringLiteral("live=127.0.0.1:%1").arg(logPort)
                                       : QStringLiteral("live=%1").arg(file);
    if (!exporter.start(
            {"--squid", QStringLiteral("live=127.0.0.1:%1").arg(squid.port()), "--period", "0.5",
                "--per-user", "--listen", "127.0.0.1:0", "--access-log", log},
            &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    return true;
}

void TestExporterAccessLog::countsWhatSquidLogs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("workers");
    const QStringList programs =
        QStringList {SquidInstance::program()} + SquidInstance::morePrograms();
    for (const QString &program : programs) {
        QTest::addRow("%s, one worker", qPrintable(program)) << program << 1;
        QTest::addRow("%s, two workers", qPrintable(program)) << program << 2;
    }
}

// Streamed by every worker, the counters equal Squid's own log, and grow while a download runs.
void TestExporterAccessLog::countsWhatSquidLogs()
{
    QFETCH(QString, program);
    QFETCH(int, workers);
    const quint16 logPort = FreePort();
    SquidInstance squid(program);
    squid.setProxyLogin();
    squid.setWorkers(workers);
    squid.addConfig(LogFormat + "access_log stdio:@DIR@/kelmaro.log kelmaro\n"
        + "access_log tcp://127.0.0.1:" + QByteArray::number(logPort)
        + " logformat=kelmaro on-error=drop\n");
    KELMARO_START_SQUID(squid);
    const QString logFile = squid.filePath(QStringLiteral("kelmaro.log"));
    ExporterProcess exporter(Program);
    QVERIFY(startExporter(exporter, squid, logPort));
    // Each worker streams on a connection of its own (and with workers, the coordinator opens
    // one too, on which it writes nothing).
    QTRY_VERIFY_WITH_TIMEOUT(
        Sample(exporter, R"(kelmaro_exporter_access_log_connections{proxy="live"})")
            >= double(workers),
        20000);

    Transfers transfers(squid.port(), m_origin, m_dir.path());
    transfers.start(Slow);
    transfers.start(QuickOnes(QStringLiteral("w%1").arg(workers)));
    // Live: carol's counter grows while her slow download runs, before its line exists.
    const QByteArray carol =
        R"(squid_client_downloaded_bytes_total{proxy="live",client="127.0.0.4"})";
    double seen = 0;
    QTRY_VERIFY_WITH_TIMEOUT((seen = Sample(exporter, carol)) > 0 && transfers.running(0), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Sample(exporter, carol) > seen && transfers.running(0), 10000);
    QVERIFY(transfers.wait());

    // Exact: once every line has come, each counter is the sum of the same lines in the file.
    const int lines = 1 + int(QuickOnes({}).size());
    QTRY_COMPARE_WITH_TIMEOUT(ReadLogs({logFile}).lines, lines, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Counted(exporter), double(lines), 20000);
    const QByteArray metrics = exporter.scrape().body;
    const QStringList differences = Differences(metrics, ReadLogs({logFile}));
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QCOMPARE(SampleValue(
                 metrics, R"(squid_client_denied_requests_total{proxy="live",client="127.0.0.2"})"),
        1.0);
    QCOMPARE(SampleValue(metrics, R"(kelmaro_exporter_access_log_lost_total{proxy="live"})"), 0.0);
    QCOMPARE(SampleValue(metrics,
                 R"(kelmaro_exporter_access_log_lines_total{proxy="live",result="malformed"})"),
        0.0);
    QVERIFY(SampleValue(metrics,
                R"(kelmaro_exporter_access_log_lines_total{proxy="live",result="manager"})")
                .value_or(0)
        > 0);
    QVERIFY(SampleValue(metrics, R"(squid_requests_total{proxy="live",code="2xx",cache="tunnel"})")
        == 1.0);
    QCOMPARE(exporter.stop(), 0);
}

// A file Squid writes, followed from its end: every line once across squid -k rotate (renamed,
// a new one made) and logrotate's copytruncate.
void TestExporterAccessLog::followsTheFileAcrossRotation()
{
    SquidInstance squid;
    squid.setProxyLogin();
    squid.addConfig(LogFormat + "logfile_rotate 2\naccess_log stdio:@DIR@/rotated.log kelmaro\n");
    KELMARO_START_SQUID(squid);
    const QString file = squid.filePath(QStringLiteral("rotated.log"));
    ExporterProcess exporter(Program);
    QVERIFY(startExporter(exporter, squid, 0, file));
    const auto batch = [&](const QString &name) {
        Transfers transfers(squid.port(), m_origin, m_dir.path());
        transfers.start(QuickOnes(name));
        return transfers.wait();
    };
    const int perBatch = int(QuickOnes({}).size());
    const QString copy = file + QStringLiteral(".copy");
    const auto logged = [&] {
        return ReadLogs({file + ".1", file + ".0", copy, file});
    };

    QVERIFY(batch(QStringLiteral("before")));
    QTRY_COMPARE_WITH_TIMEOUT(Counted(exporter), double(perBatch), 20000);
    QVERIFY(squid.signal(QStringLiteral("rotate")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".0") && QFile::exists(file), 10000);
    QVERIFY(batch(QStringLiteral("rotated")));
    QTRY_COMPARE_WITH_TIMEOUT(Counted(exporter), double(2 * perBatch), 20000);
    // copytruncate, while no request runs.
    QVERIFY(QFile::copy(file, copy));
    QVERIFY(QFile::resize(file, 0));
    QVERIFY(batch(QStringLiteral("truncated")));
    QTRY_COMPARE_WITH_TIMEOUT(logged().lines, 3 * perBatch, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Counted(exporter), double(3 * perBatch), 20000);
    const QStringList differences = Differences(exporter.scrape().body, logged());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QCOMPARE(Sample(exporter,
                 R"(kelmaro_exporter_access_log_lines_total{proxy="live",result="duplicate"})"),
        0.0);
    QCOMPARE(exporter.stop(), 0);
}

// An access.log as it is, in Squid's own format and with no change to squid.conf: the bytes
// each client and user downloaded are exact (the format has no upload size).
void TestExporterAccessLog::readsSquidsOwnFormat()
{
    SquidInstance squid;
    squid.setProxyLogin();
    KELMARO_START_SQUID(squid);
    ExporterProcess exporter(Program);
    QVERIFY(startExporter(exporter, squid, 0, squid.accessLogPath()));
    Transfers transfers(squid.port(), m_origin, m_dir.path());
    transfers.start(Slow);
    transfers.start(QuickOnes(QStringLiteral("native")));
    QVERIFY(transfers.wait());
    const int lines = 1 + int(QuickOnes({}).size());
    QTRY_COMPARE_WITH_TIMEOUT(ReadLogs({squid.accessLogPath()}, true).lines, lines, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Counted(exporter), double(lines), 20000);
    const QStringList differences =
        Differences(exporter.scrape().body, ReadLogs({squid.accessLogPath()}, true), false);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QCOMPARE(exporter.stop(), 0);
}

// The exporter restarted: Squid connects again by itself, the new exporter's counters start
// from 0 and count what Squid logs from then on, the lines it kept meanwhile included.
void TestExporterAccessLog::streamAcrossAnExporterRestart()
{
    const quint16 logPort = FreePort();
    SquidInstance squid;
    squid.setProxyLogin();
    squid.addConfig(LogFormat + "access_log stdio:@DIR@/restart.log kelmaro\n"
        + "access_log tcp://127.0.0.1:" + QByteArray::number(logPort)
        + " logformat=kelmaro on-error=drop\n");
    KELMARO_START_SQUID(squid);
    const QString file = squid.filePath(QStringLiteral("restart.log"));
    const int perBatch = int(QuickOnes({}).size());
    {
        ExporterProcess first(Program);
        QVERIFY(startExporter(first, squid, logPort));
        Transfers transfers(squid.port(), m_origin, m_dir.path());
        transfers.start(QuickOnes(QStringLiteral("first")));
        QVERIFY(transfers.wait());
        QTRY_COMPARE_WITH_TIMEOUT(Counted(first), double(perBatch), 20000);
        QCOMPARE(first.stop(), 0);
    }
    const int before = ReadLogs({file}).lines;
    {
        // While no exporter listens: Squid keeps the lines and tries again every half second.
        Transfers transfers(squid.port(), m_origin, m_dir.path());
        transfers.start(QuickOnes(QStringLiteral("between")).mid(0, 3));
        QVERIFY(transfers.wait());
    }
    ExporterProcess second(Program);
    QVERIFY(startExporter(second, squid, logPort));
    QTRY_COMPARE_WITH_TIMEOUT(
        Sample(second, R"(kelmaro_exporter_access_log_connections{proxy="live"})"), 1.0, 20000);
    Transfers transfers(squid.port(), m_origin, m_dir.path());
    transfers.start(QuickOnes(QStringLiteral("second")));
    QVERIFY(transfers.wait());
    QTRY_COMPARE_WITH_TIMEOUT(ReadLogs({file}).lines, before + 3 + perBatch, 20000);
    // The line Squid wrote first into the connection the first exporter had closed is gone: the
    // write is how Squid learns the connection is closed. The others it kept and sent again.
    QTRY_VERIFY_WITH_TIMEOUT(Counted(second) >= double(2 + perBatch), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Counted(second) <= double(3 + perBatch), 20000);
    const int gone = 3 + perBatch - int(Counted(second));

    // The second exporter's counters are the lines after the first one's, from 0.
    QFile whole(file);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QByteArrayList after = whole.readAll().split('\n');
    int skip = before + gone;
    for (auto at = after.begin(); at != after.end() && skip > 0;) {
        const QList<QByteArray> f = at->simplified().split(' ');
        if (f.size() >= 11 && !IsManagerUrl(f[10]))
            --skip;
        at = after.erase(at);
    }
    const QString rest = m_dir.filePath(QStringLiteral("restart-after.log"));
    QFile out(rest);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(after.join('\n'));
    out.close();
    const QStringList differences = Differences(second.scrape().body, ReadLogs({rest}));
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QCOMPARE(Sample(second, R"(kelmaro_exporter_access_log_lost_total{proxy="live"})"), 0.0);
    QCOMPARE(second.stop(), 0);
}

QTEST_GUILESS_MAIN(TestExporterAccessLog)
#include "tst_exporteraccesslog.moc"
