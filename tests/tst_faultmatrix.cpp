// SPDX-License-Identifier: GPL-3.0-or-later
// Every way a proxy can fail, through the real window: what the user sees, that Go comes back,
// that the next request works, and that the last connections snapshot and the settings survive;
// proxies that answer as no Squid does, with the window's memory held to its answer limit; and
// the ways out of a fetch that does not end, Esc and the fetch's own time limit.
#include "FakeProxy.h"
#include "HostileProxy.h"
#include "MadeUpBlocks.h"
#include "ProcessFigures.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/FilterBar.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"
#include "util/SettingsFile.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace std::chrono_literals;

namespace {

// Runs one table of proxy failures and odd answers through the real window. Each row first loads a
// good connections snapshot, then requests a text report that goes wrong in its own way, and
// compares the three status panels and the text view with the table. It then checks that the
// settings are untouched, that a normal request works, and that the same connection is still
// recognised. The steps share one window and depend on their order, since the last check needs the
// snapshot taken before the fault.
const QByteArray Ok = "HTTP/1.1 200 OK\r\nServer: squid/5.7\r\n\r\n";

QByteArray Connection(const QByteArray &id, const QByteArray &peer)
{
    return Report(CurrentBlock(id, "read 142, wrote 9000", peer, "http://a/", "3.5"));
}

// The main window's limits for one test: in the user's settings before the window is made, gone
// again after.
class WindowLimits
{
public:
    WindowLimits(qint64 maxAnswerBytes, int timeLimitSeconds)
    {
        QSettings settings = Settings();
        if (maxAnswerBytes > 0)
            settings.setValue("window/maxAnswerBytes", maxAnswerBytes);
        if (timeLimitSeconds > 0)
            settings.setValue("window/fetchTimeLimitSeconds", timeLimitSeconds);
    }
    ~WindowLimits()
    {
        QSettings settings = Settings();
        settings.remove("window/maxAnswerBytes");
        settings.remove("window/fetchTimeLimitSeconds");
    }
    WindowLimits(const WindowLimits &) = delete;
    WindowLimits &operator=(const WindowLimits &) = delete;

private:
    static QSettings Settings()
    {
        return {QSettings::NativeFormat, QSettings::UserScope, "Kelmaro", "Kelmaro"};
    }
};

// Fetches `report` from `port` and waits until Go is back.
void Fetch(const FormControls &ui, quint16 port, const QString &report)
{
    ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
    ui.edt_port->setText(QString::number(port));
    ui.ComboBox1->setCurrentText(report);
    ui.btn_go->click();
    QVERIFY(!ui.btn_go->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 30000);
}

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void hostileProxies_data();
    void hostileProxies();
    void escStopsAFetch();
    void timeLimitEndsATrickle();
};

void TestFaultMatrix::faults_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<QString>("proxy"); // empty: the fake proxy
    QTest::addColumn<int>("idleMs"); // 0: the client's own limit
    QTest::addColumn<QString>("panel0");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QByteArray>("shown"); // the start of the text view's text
    QTest::addColumn<qint64>("shownSize"); // its size

    const QString ok = QStringLiteral("No Socket Errors");
    const QString noHttp = QStringLiteral("No HTTP connection");
    QTest::newRow("refused") << FakeScript {} << QStringLiteral("refused") << 0
                             << "Socket Error = 111" << noHttp << "Recived Bytes = 0 B"
                             << QByteArray() << qint64(0);
    QTest::newRow("name that does not resolve")
        << FakeScript {} << QStringLiteral("no-such-proxy.invalid") << 0 << "Socket Error = 11001"
        << noHttp << "Recived Bytes = 0 B" << QByteArray() << qint64(0);
    QTest::newRow("reset in the middle of the body")
        << FakeScript {FakeStep::send(Ok + "Squid Object Cache\nmore"), FakeStep::wait(100ms),
               FakeStep::reset()}
        << QString() << 0 << "Socket Error = 104" << noHttp << "Recived Bytes = 23 B"
        << QByteArray("Squid Object Cache\nmore\n") << qint64(24);
    QTest::newRow("closed in the middle of the header")
        << FakeScript {FakeStep::send("HTTP/1.1 200 OK\r\nServ"), FakeStep::close()} << QString()
        << 0 << "Socket Error = 71" << noHttp << "Recived Bytes = 0 B" << QByteArray() << qint64(0);
    QTest::newRow("stall") << FakeScript {FakeStep::send(Ok + "partial"), FakeStep::stall()}
                           << QString() << 300 << "Socket Error = 110" << noHttp
                           << "Recived Bytes = 7 B" << QByteArray("partial\n") << qint64(8);
    QTest::newRow("1 MB header line")
        << FakeScript {FakeStep::send("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(1 << 20, 'x')),
               FakeStep::stall()}
        << QString() << 0 << "Socket Error = 90" << noHttp << "Recived Bytes = 0 B" << QByteArray()
        << qint64(0);
    QTest::newRow("zero bytes in the body")
        << FakeScript {FakeStep::send(Ok + QByteArray("info\n\0\0hidden\n", 14)), FakeStep::close()}
        << QString() << 0 << ok << "HTTP/1.1 200 OK"
        << "Recived Bytes = 14 B" << QByteArray("info\n") << qint64(5);
    QTest::newRow("garbage status line")
        << FakeScript {FakeStep::send("\x01\xfe garbage\r\n\r\nbody\n"), FakeStep::close()}
        << QString() << 0 << ok << QString::fromLatin1("\x01\xfe garbage") << "Recived Bytes = 5 B"
        << QByteArray("body\n") << qint64(5);
    // A 400, 403 or 407 has its diagnosis above the page (tst_requestcycle).
    QTest::newRow("error status with a body")
        << FakeScript {FakeStep::send("HTTP/1.1 404 Not Found\r\nServer: squid\r\n\r\n"
                                      "<p>The requested URL could not be retrieved, sorry.</p>\n"),
               FakeStep::close()}
        << QString() << 0 << ok << "HTTP/1.1 404 Not Found"
        << "Recived Bytes = 56 B" << QByteArray("<p>The requested URL") << qint64(56);
    // 200 MB of 63-byte lines, shown as they came.
    const qint64 lines = (200 << 20) / 63 + 1;
    QTest::newRow("200 MB body sent fast")
        << FakeScript {FakeStep::send(Ok + (QByteArray(62, 'r') + '\n').repeated(lines)),
               FakeStep::close()}
        << QString() << 0 << ok << "HTTP/1.1 200 OK"
        << "Recived Bytes = 200.00 MB" << QByteArray(62, 'r') + "\n"
        << lines * 63;
}

void TestFaultMatrix::faults()
{
    QFETCH(FakeScript, script);
    QFETCH(QString, proxy);
    QFETCH(int, idleMs);
    QFETCH(QString, panel0);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(QByteArray, shown);
    QFETCH(qint64, shownSize);

    WindowFixture fx(false);
    const QByteArray settings = "127.0.0.1^3128^^^^^^\r\n";
    {
        QFile file(fx.path(SettingsFileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    fx.createWindow();
    TForm1 &form = *fx.form;
    const FormControls ui(form);

    // A good snapshot first.
    FakeProxy good({FakeStep::send(Ok + Connection("0x1", "10.0.0.7:3311")), FakeStep::close()});
    QVERIFY(good.listen());
    ui.edt_port->setText(good.portText());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.SG1Model->gridRowCount(), 5); // titles, total, one client with one connection
    QCOMPARE(ui.SG1Model->cell(6, 3), QByteArray("new"));

    // The fault, on a text report.
    FakeProxy faulty(script);
    QVERIFY(faulty.listen());
    if (proxy == QLatin1String("refused")) {
        ui.edt_port->setText(QString::number(FakeProxy::unusedPort()));
    } else if (!proxy.isEmpty()) {
        ui.edt_proxy->setText(proxy);
    } else {
        ui.edt_port->setText(faulty.portText());
    }
    if (idleMs)
        form.findChild<HttpCli *>("HttpCli1")->setIdleTimeout(std::chrono::milliseconds(idleMs));
    const QString proxyText = ui.edt_proxy->text();
    const QString portText = ui.edt_port->text();
    ui.ComboBox1->setCurrentText(QStringLiteral("info"));
    ui.btn_go->click();
    QVERIFY(!ui.btn_go->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 60000);

    QCOMPARE(ui.StBar->panelText(0), panel0);
    QCOMPARE(ui.StBar->panelText(1), panel1);
    QCOMPARE(ui.StBar->panelText(2), panel2);
    QVERIFY(ui.Memo1->textBytes().startsWith(shown));
    QCOMPARE(ui.Memo1->textBytes().size(), shownSize);
    QVERIFY(fx.boxes.texts().isEmpty());
    // The client holds nothing of the answer.
    QVERIFY(ui.Memo1->textBytes().isEmpty() || ui.Memo1->textBytes().isDetached());

    // What must survive: the snapshot (below), and the settings as typed and as stored.
    QCOMPARE(ui.edt_proxy->text(), proxyText);
    QCOMPARE(ui.edt_port->text(), portText);
    QFile file(fx.path(SettingsFileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), settings);

    // And the next request works.
    form.findChild<HttpCli *>("HttpCli1")->setIdleTimeout(30s);
    FakeProxy next({FakeStep::send(Ok + "Squid Object Cache: Version 5.7\n"), FakeStep::close()});
    QVERIFY(next.listen());
    ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
    ui.edt_port->setText(next.portText());
    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("No Socket Errors"));
    QCOMPARE(ui.Memo1->textBytes(), QByteArray("Squid Object Cache: Version 5.7\n"));

    // The connection is known from the snapshot before the fault: it is no longer new.
    FakeProxy again({FakeStep::send(Ok + Connection("0x1", "10.0.0.7:3311")), FakeStep::close()});
    QVERIFY(again.listen());
    ui.edt_port->setText(again.portText());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.SG1Model->cell(0, 3), QByteArray("10.0.0.7:3311"));
    QVERIFY(ui.SG1Model->cell(6, 3) != "new");
}

void TestFaultMatrix::hostileProxies_data()
{
    QTest::addColumn<Hostility>("kind");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("panel0"); // empty: any
    QTest::addColumn<QByteArray>("shown"); // the start of the text view's text; empty: any

    const QByteArray stopped = "Stopped at 8388608 bytes: the answer is larger than 8 MiB, the "
                               "most one answer may hold.\n\n";
    for (const char *report : {"info", "active_requests"}) {
        // Shown as text whatever the report: what came, under the line that says why it stopped.
        QTest::addRow("endless body, %s", report)
            << Hostility::EndlessBody << report << "Socket Error = 27" << stopped;
        QTest::addRow("2 GB announced, %s", report)
            << Hostility::HugeLength << report << "Socket Error = 27" << QByteArray("Stopped at ");
    }
    QTest::newRow("trickle") << Hostility::Trickle << "info"
                             << "Socket Error = 110" << QByteArray("xxx");
    QTest::newRow("garbage") << Hostility::Garbage << "info" << QString() << QByteArray();
    QTest::newRow("control bytes") << Hostility::ControlBytes << "active_requests"
                                   << "No Socket Errors" << QByteArray();
    QTest::newRow("not UTF-8") << Hostility::NotUtf8 << "active_requests"
                               << "No Socket Errors" << QByteArray();
    QTest::newRow("invalid bytes apart") << Hostility::InvalidBytesApart << "active_requests"
                                         << "No Socket Errors" << QByteArray();
    QTest::newRow("changing status") << Hostility::ChangingStatus << "info"
                                     << "No Socket Errors" << QByteArray();
}

// Proxies that answer as no Squid does, through the window with an answer limit of 8 MiB and a
// time limit of 2 s: what it shows says why, its memory grows by what the limit allows and no
// more, and the next request works. The window keeps its own text rules (a zero byte ends a
// text): an analysis error that a cut report makes goes to the error box, as any does.
void TestFaultMatrix::hostileProxies()
{
    QFETCH(Hostility, kind);
    QFETCH(QString, report);
    QFETCH(QString, panel0);
    QFETCH(QByteArray, shown);
    const WindowLimits limits(8 << 20, 2);
    WindowFixture fx;
    const FormControls ui = fx.controls();
    HostileProxy hostile(kind);
    const bool peakReset = ResetPeakMemory();
    const qint64 startKiB = ReadMemoryFigures().rssKiB;

    Fetch(ui, hostile.port(), report);
    if (!panel0.isEmpty())
        QCOMPARE(ui.StBar->panelText(0), panel0);
    QVERIFY2(ui.Memo1->textBytes().startsWith(shown), ui.Memo1->textBytes().left(200).constData());
    if (kind == Hostility::NotUtf8 || kind == Hostility::InvalidBytesApart) {
        QVERIFY(fx.boxes.texts().isEmpty());
        QCOMPARE(ui.SG1Model->cell(0, 0), QByteArray("Peer"));
        QVERIFY(ui.SG1Model->gridRowCount() > 2);
    }
    if (peakReset) {
        const qint64 grownKiB = ReadMemoryFigures().peakKiB - startKiB;
        QVERIFY2(grownKiB <= BoundedGrowthKiB(2 * (8 << 20)),
            qPrintable(QStringLiteral("%1 KiB more than at the start").arg(grownKiB)));
    }

    // And the next request works.
    FakeProxy next({FakeStep::send(Ok + "Squid Object Cache: Version 5.7\n"), FakeStep::close()});
    QVERIFY(next.listen());
    Fetch(ui, next.port(), QStringLiteral("info"));
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("No Socket Errors"));
    QCOMPARE(ui.Memo1->textBytes(), QByteArray("Squid Object Cache: Version 5.7\n"));
}

// Esc abandons a fetch that does not end, wherever the focus is but on a control that has a use
// for Esc of its own (the filter bar, which it closes); the report in view stays, Go comes back,
// and auto-refresh's next turn comes as usual.
void TestFaultMatrix::escStopsAFetch()
{
    WindowFixture fx;
    const FormControls ui = fx.controls();
    FakeProxy good({FakeStep::send(Ok + Connection("0x1", "10.0.0.7:3311")), FakeStep::close()});
    QVERIFY(good.listen());
    Fetch(ui, good.port(), QStringLiteral("active_requests"));
    QCOMPARE(ui.SG1Model->gridRowCount(), 5);
    auto *filter = fx.form->findChild<FilterBar *>(QStringLiteral("FilterBar"));
    auto *filterText = fx.form->findChild<QLineEdit *>(QStringLiteral("FilterText"));
    QVERIFY(filter && filterText);
    filter->open();
    QTRY_VERIFY(filterText->hasFocus());

    HostileProxy trickle(Hostility::Trickle);
    ui.edt_port->setText(trickle.portText());
    ui.btn_go->click();
    QTRY_COMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP/1.0 200 OK"));
    QTest::keyClick(filterText, Qt::Key_Escape);
    QVERIFY(!filter->isVisible()); // the filter bar's own Esc
    QVERIFY(!ui.btn_go->isEnabled()); // and the fetch goes on

    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key_Escape);
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("Stopped"));
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP/1.0 200 OK"));
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.SG1Model->gridRowCount(), 5); // the report in view stays
    QVERIFY(fx.boxes.texts().isEmpty());
    ui.tick();
    QVERIFY(ui.StBar->panelText(2).startsWith("Recived Bytes = "));
    QVERIFY(ui.StBar->panelText(2) != QStringLiteral("Recived Bytes = 0 B ; Speed = 0.00 B/s"));

    // Esc in a box that has no use for it, before a status line came, and auto-refresh after.
    ui.ChB_auto->click(); // period 5
    ui.btn_go->click();
    QTRY_COMPARE(trickle.requestCount(), 2);
    ui.edt_proxy->setFocus();
    QTest::keyClick(ui.edt_proxy, Qt::Key_Escape);
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("Stopped"));
    QTRY_VERIFY(ui.btn_go->isEnabled());
    for (int tick = 0; tick < 5; ++tick)
        ui.tick();
    QTRY_COMPARE(trickle.requestCount(), 3);
    QVERIFY(!ui.btn_go->isEnabled());
}

// A proxy that trickles a byte at a time never lets the idle limit of 30 s come: the fetch's own
// limit (1 s here, from the user's settings) ends it as a timeout, with what came shown.
void TestFaultMatrix::timeLimitEndsATrickle()
{
    const WindowLimits limits(0, 1);
    WindowFixture fx;
    const FormControls ui = fx.controls();
    HostileProxy trickle(Hostility::Trickle);
    Fetch(ui, trickle.port(), QStringLiteral("info"));
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("Socket Error = 110"));
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("No HTTP connection"));
    const QByteArray shown = ui.Memo1->textBytes();
    QVERIFY(shown.size() > 1);
    QCOMPARE(shown, QByteArray(shown.size() - 1, 'x') + '\n');
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
