// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor against a real Squid of its own, on loopback: text reports, active_requests with
// live downloads from two client addresses, fetched by hand and by auto-refresh, and a cache
// manager locked with a password. Run against Debian's Squid, then against every Squid named in
// KELMARO_MORE_SQUIDS.
#include "FakeSecretStore.h"
#include "PasswordDialogUser.h"
#include "SquidInstance.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/ConnectionsModel.h"
#include "ui/MemoView.h"
#include "ui/PasswordPrompt.h"
#include "ui/StatusPanels.h"
#include "util/ValueFormats.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>

using namespace std::chrono_literals;

class TestRealSquid : public QObject
{
    Q_OBJECT

public:
    explicit TestRealSquid(const QString &program) : m_program(program), m_squid(program) { }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textReports_data();
    void textReports();
    void liveConnections();
    void autoRefreshFollowsTheProxy();
    void passwordProtectedManager();

private:
    void point(TForm1 &form) const
    {
        const FormControls ui(form);
        ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
        ui.edt_port->setText(QString::number(m_squid.port()));
    }
    static void fetch(TForm1 &form, const QString &report)
    {
        const FormControls ui(form);
        ui.ComboBox1->setCurrentText(report);
        ui.btn_go->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 20000);
    }
    QByteArray accessLog() const { return AccessLog(m_squid); }
    static QByteArray AccessLog(const SquidInstance &squid)
    {
        QFile log(squid.accessLogPath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // How the proxy logs the monitor's request for `report`: Squid 7 is asked in the origin
    // form, which it logs with its own name; older ones in the cache_object form.
    QByteArray loggedUrl(const QString &report) const
    {
        return (m_squid.majorVersion() >= 7 ? "/squid-internal-mgr/" : "cache_object://localhost/")
            + report.toLatin1() + ' ';
    }
    // Downloads through the proxy from 127.0.0.2 and 127.0.0.3 of a slow origin.
    bool startTraffic();

    QString m_program;
    SquidInstance m_squid;
    QProcess m_traffic;
};

void TestRealSquid::initTestCase()
{
    KELMARO_START_SQUID(m_squid);
    qInfo("Squid %s (%s)", qPrintable(m_squid.version()), qPrintable(m_squid.programPath()));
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
        {"--proxy-port", QString::number(m_squid.port()), "--downloads", "4", "--clients", "2",
            "--duration", "0", "--limit-rate", "40k"});
    if (!m_traffic.waitForStarted(5000))
        return false;
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("running\n") && waited.elapsed() < 20000) {
        m_traffic.waitForReadyRead(500);
        out += m_traffic.readAllStandardOutput();
    }
    if (!out.contains("running\n"))
        return false;
    // Every client address has a download through the proxy.
    return QTest::qWaitFor(
        [this] {
            const QByteArray report = m_squid.managerGet(QStringLiteral("active_requests"));
            return report.contains(" 127.0.0.2:") && report.contains(" 127.0.0.3:");
        },
        20000);
}

void TestRealSquid::textReports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("expected");

    QTest::newRow("info") << "info"
                          << "Squid Object Cache: Version " + m_squid.version();
    QTest::newRow("menu") << "menu"
                          << " info ";
    QTest::newRow("5min") << "5min"
                          << "client_http.requests";
    QTest::newRow("mem") << "mem"
                         << "Current memory usage:";
}

void TestRealSquid::textReports()
{
    QFETCH(QString, report);
    QFETCH(QString, expected);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    point(form);
    fetch(form, report);
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("No Socket Errors"));
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP/1.1 200 OK"));
    const qint32 received = form.findChild<HttpCli *>("HttpCli1")->rcvdCount();
    QVERIFY(received > 0);
    QCOMPARE(ui.StBar->panelText(2),
        QStringLiteral("Recived Bytes = ") + QString::fromLatin1(FormatSize(received)));
    QVERIFY2(ui.Memo1->wholeText().contains(expected), qPrintable(ui.Memo1->wholeText().left(300)));
    QVERIFY(fx.boxes.texts().isEmpty());
    // The proxy saw the request the monitor means, and answered it.
    QTRY_VERIFY(accessLog().contains(loggedUrl(report)));
    const QList<QByteArray> lines = accessLog().split('\n');
    const auto logged = std::find_if(lines.rbegin(), lines.rend(),
        [&](const QByteArray &line) { return line.contains(loggedUrl(report)); });
    QVERIFY2(logged->contains("/200 "), logged->constData());
}

void TestRealSquid::liveConnections()
{
    QVERIFY(startTraffic());
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    point(form);
    fetch(form, QStringLiteral("active_requests"));
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));
    // Fetched again once the downloads have moved on, so that the second snapshot is measured
    // against the first.
    const auto written = [this] {
        QByteArray counts; // the byte counts of the downloads' blocks
        QByteArray block;
        for (const QByteArray &line :
            m_squid.managerGet(QStringLiteral("active_requests")).split('\n')) {
            block += line + '\n';
            if (!line.trimmed().isEmpty())
                continue;
            if (block.contains(" 127.0.0.2:") || block.contains(" 127.0.0.3:"))
                counts += block.mid(block.indexOf(", read "), 40);
            block.clear();
        }
        return counts;
    };
    const QByteArray before = written();
    QTRY_VERIFY_WITH_TIMEOUT(written() != before, 20000);
    fetch(form, QStringLiteral("active_requests"));
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));

    // Walk the grid: groups of 127.0.0.2 and 127.0.0.3 with their connections and subtotals.
    const ConnectionsModel &grid = *ui.SG1Model;
    QCOMPARE(grid.cell(0, 0), QByteArray("Peer"));
    QMap<QByteArray, int> connections; // client -> record rows
    int speedsShown = 0;
    QByteArray client;
    qint64 groupWritten = 0;
    for (int row = 2; row < grid.gridRowCount(); ++row) {
        const QByteArray peer = grid.cell(0, row);
        if (peer.startsWith("     ")) {
            client = peer.mid(5);
            groupWritten = 0;
        } else if (!peer.isEmpty()) {
            QVERIFY2(peer.startsWith(client + ':'), peer.constData());
            ++connections[client];
            // The record behind the row gives the exact byte count.
            const ConnectionRecord *record = grid.table().record(row);
            QVERIFY(record && record->peer == peer);
            groupWritten += record->bytesWritten;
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
    const FormControls ui(form);
    point(form);
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    const auto fetches = [this] {
        return accessLog().count(loggedUrl("active_requests"));
    };
    const qsizetype before = fetches();
    QElapsedTimer running;
    running.start();
    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();
    ui.Timer1->start(); // the real one-second timer at work
    QTRY_VERIFY_WITH_TIMEOUT(fetches() - before >= 3, 20000);
    ui.ChB_auto->click();
    const qint64 seconds = running.elapsed() / 1000;
    QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 20000);
    // One fetch a second, and the one under way when the box was unticked.
    QVERIFY2(fetches() - before <= seconds + 2,
        qPrintable(QStringLiteral("%1 fetches in %2 s").arg(fetches() - before).arg(seconds)));
    QVERIFY2(fx.boxes.texts().isEmpty(), qPrintable(fx.boxes.texts().join('\n')));
    QCOMPARE(ui.SG1Model->marker(), 1);
    QVERIFY(ui.SG1Model->gridRowCount() >= 8); // total, and three clients with their rows
    QVERIFY(ui.StBar->panelText(2).startsWith(QStringLiteral("Recived Bytes = ")));
}

// A locked "info": the dialog asks, the report shows, later requests send the password at once;
// neither Squid's access log nor the settings file ever holds it.
void TestRealSquid::passwordProtectedManager()
{
    const QByteArray password = "Kelmaro-test-pw-4711";
    SquidInstance locked(m_program);
    locked.setManagerPassword(password, "info");
    KELMARO_START_SQUID(locked);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
    ui.edt_port->setText(QString::number(locked.port()));
    const auto &keyring = fx.keyring;
    ui.ComboBox1->setCurrentText(QStringLiteral("info"));

    ui.btn_go->click();
    PasswordDialog *dialog = WaitForPasswordDialog(form, 20000);
    QVERIFY(dialog);
    QVERIFY(DialogField<QLabel>(dialog, "lbl_message")->text().contains("\"info\""));
    TypePasswordAndEnter(dialog, QString::fromLatin1(password));
    QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 20000);
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP/1.1 200 OK"));
    QVERIFY2(ui.Memo1->wholeText().contains("Squid Object Cache: Version " + locked.version()),
        qPrintable(ui.Memo1->wholeText().left(300)));

    fetch(form, QStringLiteral("info"));
    QVERIFY(OpenPasswordDialogs(form).isEmpty());
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP/1.1 200 OK"));
    QVERIFY(fx.boxes.texts().isEmpty());

    // Squid logged the refusal without a password and the two answers with it, and never the
    // password, in clear or in base64.
    const QByteArray url =
        (locked.majorVersion() >= 7 ? "/squid-internal-mgr/" : "cache_object://localhost/")
        + QByteArray("info ");
    QTRY_VERIFY(AccessLog(locked).count(url) >= 3);
    const QByteArray log = AccessLog(locked);
    QVERIFY2(log.contains("/401 ") && log.contains("/200 "), log.constData());
    QVERIFY(!log.contains(password));
    QVERIFY(!log.contains((':' + password).toBase64()));

    fx.form->close();
    QFile settings(fx.path(QStringLiteral("Kelmaro.ini")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    QVERIFY(written.contains(QByteArray::number(locked.port())));
    QVERIFY(!written.contains(password));
    QVERIFY(keyring->secrets.isEmpty());
}

// Once for Debian's Squid, then once for each Squid in KELMARO_MORE_SQUIDS.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    int failures = 0;
    for (const QString &program :
        QStringList {SquidInstance::program()} + SquidInstance::morePrograms()) {
        TestRealSquid test(program);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}
#include "tst_realsquid.moc"
