// The monitor against a real Squid of its own, on loopback: text reports, and active_requests with
// live downloads from two client addresses, fetched by hand and by auto-refresh.
#include "SquidInstance.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/ConnectionsModel.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"
#include "util/MyUtils.h"
#include "util/ValueFormats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;

class TestRealSquid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textReports_data();
    void textReports();
    void liveConnections();
    void autoRefreshFollowsTheProxy();

private:
    void point(TForm1 &form) const
    {
        form.edt_proxy->setText(QStringLiteral("127.0.0.1"));
        form.edt_port->setText(QString::number(m_squid.port()));
    }
    static void fetch(TForm1 &form, const QString &report)
    {
        form.ComboBox1->setCurrentText(report);
        form.btn_go->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.btn_go->isEnabled(), 20000);
    }
    QByteArray accessLog() const
    {
        QFile log(m_squid.accessLogPath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // Downloads through the proxy from 127.0.0.2 and 127.0.0.3 of a slow origin.
    bool startTraffic();

    SquidInstance m_squid;
    QProcess m_traffic;
};

void TestRealSquid::initTestCase()
{
    KELMARO_START_SQUID(m_squid);
}

void TestRealSquid::cleanupTestCase()
{
    if (m_traffic.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_traffic.processId()), SIGTERM);
        if (!m_traffic.waitForFinished(10000))
            m_traffic.kill();
    }
}

bool TestRealSquid::startTraffic()
{
    if (m_traffic.state() == QProcess::Running)
        return true;
    m_traffic.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_traffic.start(QStringLiteral(KELMARO_SOURCE_DIR "/scripts/traffic"),
                    { "--proxy-port", QString::number(m_squid.port()), "--downloads", "4",
                      "--clients", "2", "--duration", "0", "--limit-rate", "40k" });
    if (!m_traffic.waitForStarted(5000))
        return false;
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("running\n") && waited.elapsed() < 20000) {
        m_traffic.waitForReadyRead(500);
        out += m_traffic.readAllStandardOutput();
    }
    // Let every download reach the proxy and start moving.
    QTest::qWait(1500);
    return out.contains("running\n");
}

void TestRealSquid::textReports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("expected");

    QTest::newRow("info") << "info" << "Squid Object Cache: Version " + m_squid.version();
    QTest::newRow("menu") << "menu" << " info ";
    QTest::newRow("5min") << "5min" << "client_http.requests";
    QTest::newRow("mem") << "mem" << "Current memory usage:";
}

void TestRealSquid::textReports()
{
    QFETCH(QString, report);
    QFETCH(QString, expected);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    point(form);
    fetch(form, report);
    QCOMPARE(form.StBar->panelText(0), QStringLiteral("No Socket Errors"));
    QCOMPARE(form.StBar->panelText(1), QStringLiteral("HTTP/1.1 200 OK"));
    const qint32 received = form.HttpCli1->rcvdCount();
    QVERIFY(received > 0);
    QCOMPARE(form.StBar->panelText(2),
             QStringLiteral("Recived Bytes = ") + QString::fromLatin1(FormatSize(received)));
    QVERIFY2(form.Memo1->wholeText().contains(expected), qPrintable(form.Memo1->wholeText().left(300)));
    QVERIFY(fx.boxes.texts().isEmpty());
    // The proxy saw the request the monitor means, and answered it.
    QTRY_VERIFY(accessLog().contains("GET cache_object://localhost/" + report.toLatin1() + " "));
    const QList<QByteArray> lines = accessLog().split('\n');
    const auto logged = std::find_if(lines.rbegin(), lines.rend(), [&](const QByteArray &line) {
        return line.contains("cache_object://localhost/" + report.toLatin1() + " ");
    });
    QVERIFY2(logged->contains("/200 "), logged->constData());
}

void TestRealSquid::liveConnections()
{
    QVERIFY(startTraffic());
    WindowFixture fx;
    TForm1 &form = *fx.form;
    point(form);
    fetch(form, QStringLiteral("active_requests"));
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));
    QTest::qWait(2000);
    fetch(form, QStringLiteral("active_requests"));
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));

    // Walk the grid: groups of 127.0.0.2 and 127.0.0.3 with their connections and subtotals.
    const ConnectionsModel &grid = *form.SG1Model;
    QCOMPARE(grid.cell(0, 0), QByteArray("Peer"));
    QMap<QByteArray, int> connections; // client -> record rows
    int speedsShown = 0;
    QByteArray client;
    qint64 groupWritten = 0;
    for (int row = 2; row < grid.rowCount(); ++row) {
        const QByteArray peer = grid.cell(0, row);
        if (peer.startsWith("     ")) {
            client = peer.mid(5);
            groupWritten = 0;
        } else if (!peer.isEmpty()) {
            QVERIFY2(peer.startsWith(client + ':'), peer.constData());
            ++connections[client];
            // The record behind the row gives the exact byte count.
            for (const ConnectionRecord &record : form.Records->PreviousRecords.records()) {
                if (record.peer == peer)
                    groupWritten += record.bytesWritten;
            }
            if (client != "127.0.0.1" && grid.cell(6, row).endsWith("/s"))
                ++speedsShown;
        } else {
            QCOMPARE(grid.cell(3, row), FormatSize(groupWritten)); // the subtotal
        }
    }
    QVERIFY2(connections.value("127.0.0.2") >= 1 && connections.value("127.0.0.3") >= 1,
             qPrintable(QStringList(QStringList() << QString::number(connections.size())).join(',')));
    QVERIFY(connections.value("127.0.0.1") >= 1); // the monitor's own request is in the report
    QVERIFY2(speedsShown >= 2, "the second snapshot still says new"); // speeds replace "new"
}

void TestRealSquid::autoRefreshFollowsTheProxy()
{
    QVERIFY(startTraffic());
    WindowFixture fx;
    TForm1 &form = *fx.form;
    point(form);
    form.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    const auto fetches = [this] {
        return accessLog().count("cache_object://localhost/active_requests ");
    };
    const qsizetype before = fetches();
    form.edt_auto->setText(QStringLiteral("1"));
    form.ChB_auto->click();
    form.Timer1->start();
    QTest::qWait(4500); // the real one-second timer at work
    form.ChB_auto->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.btn_go->isEnabled(), 20000);
    QTRY_VERIFY(fetches() - before >= 3);
    QVERIFY(fetches() - before <= 5);
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));
    QCOMPARE(form.SG1Model->marker(), 1);
    QVERIFY(form.SG1Model->rowCount() >= 8); // total, and three clients with their rows
    QVERIFY(form.StBar->panelText(2).startsWith(QStringLiteral("Recived Bytes = ")));
}

QTEST_MAIN(TestRealSquid)
#include "tst_realsquid.moc"
