// SPDX-License-Identifier: GPL-3.0-or-later
// One press of Go through the real window against a scripted proxy: the bytes on the wire, the
// status bar, the text view, the routing by the report asked for, and the errors.
#include "CapturedAnswer.h"
#include "FakeProxy.h"
#include "MadeUpBlocks.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "ui/DragPanel.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

FakeScript Answer(const QByteArray &header, const QByteArray &body)
{
    return {FakeStep::send(header + "\r\n" + body), FakeStep::close()};
}

const QByteArray Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";

// A small active_requests report in today's layout with one connection.
QByteArray OneConnection(const QByteArray &id, const QByteArray &peer, int wrote, const char *secs)
{
    return Report(CurrentBlock(
        id, "read 142, wrote " + QByteArray::number(wrote), peer, "http://example.org/big", secs));
}

} // namespace

class TestRequestCycle : public QObject
{
    Q_OBJECT

private slots:
    void requestBytesOnTheWire();
    void proxyTextWithItsOwnPort();
    void textAnswers_data();
    void textAnswers();
    void refusalsDiagnosedAboveThePage_data();
    void refusalsDiagnosedAboveThePage();
    void refusedConnection();
    void stalledProxyTimesOut();
    void routedByTheReportAskedFor();
    void activeRequestsFillTheGrid();
    void analysisErrorEndsInTheBoxAndGoComesBack();
    void completionStepsComeTogetherInOrder_data();
    void completionStepsComeTogetherInOrder();
    void errorBoxesDoNotPileUp();
    void textReportCoversTheDetailPanel();
    void errorBoxIsModalAndTitledError();

private:
    static void pressAndWait(TForm1 &form)
    {
        const FormControls ui(form);
        QVERIFY(ui.btn_go->isEnabled());
        ui.btn_go->click();
        QVERIFY(!ui.btn_go->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ui.btn_go->isEnabled(), 10000);
    }
};

void TestRequestCycle::requestBytesOnTheWire()
{
    WindowFixture fx;
    FakeProxy proxy(Answer(Ok, "report\n"));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    fx.controls().btn_go->click();
    QCOMPARE(fx.controls().StBar->panelText(0), QStringLiteral("Please Wait"));
    QCOMPARE(fx.controls().StBar->panelText(1), QStringLiteral("Please Wait"));
    QTRY_VERIFY(fx.controls().btn_go->isEnabled());
    QCOMPARE(proxy.requests().size(), 1);
    QCOMPARE(proxy.requests().first(),
        QByteArray("GET cache_object://localhost/5min HTTP/1.0\r\n"
                   "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                   "User-Agent: Mozilla/3.0 (compatible)\r\n"
                   "Host: localhost\r\n"
                   "\r\n"));
}

void TestRequestCycle::proxyTextWithItsOwnPort()
{
    WindowFixture fx;
    FakeProxy proxy(Answer(Ok, "x\n"));
    QVERIFY(proxy.listen());
    fx.controls().edt_proxy->setText(QStringLiteral("127.0.0.1:") + proxy.portText());
    fx.controls().edt_port->setText(QString::number(FakeProxy::unusedPort()));
    fx.controls().ComboBox1->setCurrentText(QStringLiteral("info"));
    pressAndWait(*fx.form);
    QCOMPARE(proxy.requests().size(), 1);
    QVERIFY(proxy.requests().first().startsWith("GET cache_object://localhost/info HTTP/1.0\r\n"));
    QCOMPARE(fx.controls().StBar->panelText(0), QStringLiteral("No Socket Errors"));
}

void TestRequestCycle::textAnswers_data()
{
    QTest::addColumn<FakeScript>("script");
    QTest::addColumn<QString>("panel0");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QString>("text");

    const QString noErrors = QStringLiteral("No Socket Errors");
    const QString status = QStringLiteral("HTTP/1.0 200 OK");
    QTest::newRow("lf line ends") << Answer(Ok, "a\nb\n") << noErrors << status
                                  << "Recived Bytes = 4 B"
                                  << "a\nb\n";
    QTest::newRow("lf cr gives an empty line")
        << Answer(Ok, "a\n\rb\n") << noErrors << status << "Recived Bytes = 5 B"
        << "a\n\nb\n";
    QTest::newRow("cr line ends") << Answer(Ok, "a\rb\r") << noErrors << status
                                  << "Recived Bytes = 4 B"
                                  << "a\nb\n";
    QTest::newRow("last line without a break")
        << Answer(Ok, "a\nb") << noErrors << status << "Recived Bytes = 3 B"
        << "a\nb\n";
    QTest::newRow("zero byte ends the text")
        << Answer(Ok, QByteArray("a\nb\0c\n", 6)) << noErrors << status << "Recived Bytes = 6 B"
        << "a\nb\n";
    QTest::newRow("empty body") << Answer(Ok, "") << noErrors << status << "Recived Bytes = 0 B"
                                << "";
    QTest::newRow("52000 bytes in small chunks") << FakeScript {FakeStep::send(Ok + "\r\n"),
        FakeStep::send(QByteArray(52000, 'x'), 997), FakeStep::close()}
                                                 << noErrors << status << "Recived Bytes = 50.78 KB"
                                                 << QString(52000, QLatin1Char('x')) + "\n";
    QTest::newRow("error status with a body")
        << Answer("HTTP/1.1 404 Not Found\r\nServer: squid\r\n", "Not found.\n") << noErrors
        << "HTTP/1.1 404 Not Found"
        << "Recived Bytes = 11 B"
        << "Not found.\n";
    QTest::newRow("closed in the middle of the header")
        << FakeScript {FakeStep::send("HTTP/1.0 200 OK\r\nContent-Ty"), FakeStep::close()}
        << "Socket Error = 71"
        << "No HTTP connection"
        << "Recived Bytes = 0 B"
        << "";
    QTest::newRow("closed without a byte")
        << FakeScript {FakeStep::close()} << noErrors << "Please Wait"
        << "Recived Bytes = 0 B"
        << "";
    QTest::newRow("reset in the middle of the body")
        << FakeScript {FakeStep::send(Ok + "\r\nfirst\nsec"), FakeStep::wait(50ms),
               FakeStep::reset()}
        << "Socket Error = 104"
        << "No HTTP connection"
        << "Recived Bytes = 9 B"
        << "first\nsec\n";
}

void TestRequestCycle::textAnswers()
{
    QFETCH(FakeScript, script);
    QFETCH(QString, panel0);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(QString, text);
    WindowFixture fx;
    fx.controls().Memo1->setPlainText(QStringLiteral("the previous report"));
    FakeProxy proxy(script);
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    pressAndWait(*fx.form);
    QCOMPARE(fx.controls().StBar->panelText(0), panel0);
    QCOMPARE(fx.controls().StBar->panelText(1), panel1);
    QCOMPARE(fx.controls().StBar->panelText(2), panel2);
    QCOMPARE(fx.controls().Memo1->toPlainText(), text); // the lines shown
    QVERIFY(fx.controls().Memo1->hasFocus());
    // The client holds nothing of the answer.
    QVERIFY(fx.controls().Memo1->textBytes().isEmpty()
        || fx.controls().Memo1->textBytes().isDetached());
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestRequestCycle::refusalsDiagnosedAboveThePage_data()
{
    QTest::addColumn<QByteArray>("status"); // the answer to the origin form, after Squid 7's
                                            // refusal of the first; empty: no refusal
    QTest::addColumn<QByteArray>("answer"); // to the first form
    QTest::addColumn<QString>("summary"); // the text's first line; empty: no diagnosis
    QTest::addColumn<QString>("names"); // a line the diagnosis holds

    const QByteArray page = "\r\nContent-Type: text/html\r\n\r\n<p>Squid's page</p>\n";
    QTest::newRow("403") << QByteArray() << "HTTP/1.1 403 Forbidden" + page
                         << "403 Forbidden: the cache manager does not let 127.0.0.1 in"
                         << "acl kelmaro src 127.0.0.1";
    QTest::newRow("407") << QByteArray() << "HTTP/1.1 407 Proxy Authentication Required" + page
                         << "407 Proxy Authentication Required: the proxy wants its users to log "
                            "in first"
                         << "http_access allow kelmaro manager";
    QTest::newRow("400") << QByteArray() << "HTTP/1.1 400 Bad Request" + page << "400 Bad Request"
                         << "GET cache_object://localhost/info with Host: localhost";
    QTest::newRow("400 on both forms")
        << "HTTP/1.1 400 Bad Request" + page
        << QByteArray(CapturedAnswer("squid7/a_cache_object_info.http"))
        << "400 Bad Request on both request forms"
        << "GET /squid-internal-mgr/info with Host: 127.0.0.1:";
    QTest::newRow("404, shown as it came")
        << QByteArray() << "HTTP/1.1 404 Not Found" + page << QString() << QString();
}

// A 403, 407 or 400 shows what it means and what to change above Squid's own page, whose bytes
// are all still there; the status bar shows the answer as it came.
void TestRequestCycle::refusalsDiagnosedAboveThePage()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, summary);
    QFETCH(QString, names);
    WindowFixture fx;
    FakeProxy proxy;
    proxy.setResponder([&](const QByteArray &request) {
        const bool first = request.startsWith("GET cache_object:");
        return FakeScript {
            FakeStep::send(first || status.isEmpty() ? answer : status), FakeStep::close()};
    });
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    fx.controls().ComboBox1->setCurrentText(QStringLiteral("info"));
    pressAndWait(*fx.form);
    const QString text = fx.controls().Memo1->wholeText();
    QVERIFY2(text.endsWith(QStringLiteral("<p>Squid's page</p>\n")), qPrintable(text));
    QCOMPARE(fx.controls().StBar->panelText(2), QStringLiteral("Recived Bytes = 20 B"));
    if (summary.isEmpty()) {
        QCOMPARE(text, QStringLiteral("<p>Squid's page</p>\n"));
        return;
    }
    QCOMPARE(text.section(QStringLiteral("\n"), 0, 0), summary);
    QVERIFY2(text.contains(names), qPrintable(text));
    QVERIFY(fx.controls().StBar->panelText(1).startsWith(QStringLiteral("HTTP/1.1 4")));
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestRequestCycle::refusedConnection()
{
    WindowFixture fx;
    fx.controls().Memo1->setPlainText(QStringLiteral("the previous report"));
    fx.controls().edt_port->setText(QString::number(FakeProxy::unusedPort()));
    pressAndWait(*fx.form);
    QCOMPARE(fx.controls().StBar->panelText(0), QStringLiteral("Socket Error = 111"));
    QCOMPARE(fx.controls().StBar->panelText(1), QStringLiteral("No HTTP connection"));
    QCOMPARE(fx.controls().StBar->panelText(2), QStringLiteral("Recived Bytes = 0 B"));
    QCOMPARE(fx.controls().Memo1->wholeText(), QString());
    // The next request works as before.
    FakeProxy proxy(Answer(Ok, "back\n"));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    pressAndWait(*fx.form);
    QCOMPARE(fx.controls().StBar->panelText(0), QStringLiteral("No Socket Errors"));
    QCOMPARE(fx.controls().Memo1->toPlainText(), QStringLiteral("back\n"));
}

void TestRequestCycle::stalledProxyTimesOut()
{
    WindowFixture fx;
    FakeProxy proxy({FakeStep::send("HTTP/1.0 200 OK\r\n"), FakeStep::stall()});
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    fx.form->findChild<HttpCli *>("HttpCli1")->setIdleTimeout(300ms);
    pressAndWait(*fx.form);
    QCOMPARE(fx.controls().StBar->panelText(0), QStringLiteral("Socket Error = 110"));
    QCOMPARE(fx.controls().StBar->panelText(1), QStringLiteral("No HTTP connection"));
}

// An answer is shown as the report that was asked for, whatever the list says when it comes.
void TestRequestCycle::routedByTheReportAskedFor()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy({FakeStep::send(Ok + "\r\n"), FakeStep::wait(300ms),
        FakeStep::send(OneConnection("0x1", "10.0.0.7:3311", 1000, "2.0")), FakeStep::close()});
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    ui.btn_go->click();
    ui.ComboBox1->setCurrentText(QStringLiteral("info"));
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.SG1Model->marker(), 1);
    QCOMPARE(ui.SG1Model->cell(0, 3), QByteArray("10.0.0.7:3311"));
    QCOMPARE(ui.Memo1->wholeText(), QString());
    QVERIFY(ui.SG1->hasFocus());

    // The other way round: a text report stays text, and the snapshot the next active_requests
    // answer is measured against stays the last one.
    ui.btn_go->click();
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QVERIFY(ui.Memo1->toPlainText().startsWith(QStringLiteral("Connection: 0x1\n")));
    QVERIFY(ui.Memo1->hasFocus());
    QCOMPARE(form.childAt(300, 200)->parentWidget(), ui.Memo1); // in front again
    QCOMPARE(ui.SG1Model->cell(0, 3), QByteArray("10.0.0.7:3311")); // the grid is kept

    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QCOMPARE(ui.SG1Model->cell(0, 3), QByteArray("10.0.0.7:3311"));
    QCOMPARE(ui.SG1Model->cell(6, 3), QByteArray("0.00 B/s")); // measured, not "new"
}

void TestRequestCycle::activeRequestsFillTheGrid()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy(Answer(Ok, OneConnection("0x1", "10.0.0.7:3311", 1000, "2.0")));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    pressAndWait(form);
    QCOMPARE(ui.SG1Model->gridRowCount(), 5);
    QCOMPARE(ui.SG1Model->cell(0, 0), QByteArray("Peer"));
    QCOMPARE(ui.SG1Model->cell(0, 2), QByteArray("     10.0.0.7"));
    QCOMPARE(ui.SG1Model->cell(5, 3), QByteArray("new"));
    QCOMPARE(ui.SG1->model()->rowCount(), 4); // the title row is the header
    QWidget *front = form.childAt(300, 200);
    QVERIFY(front && (front == ui.SG1 || ui.SG1->isAncestorOf(front)));

    // A second snapshot two seconds later: speeds replace "new".
    proxy.setScript(Answer(Ok, OneConnection("0x1", "10.0.0.7:3311", 3048, "4.0")));
    pressAndWait(form);
    QCOMPARE(ui.SG1Model->cell(6, 3), QByteArray("1024.00 B/s"));
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestRequestCycle::analysisErrorEndsInTheBoxAndGoComesBack()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy(Answer(Ok, "Connection: 0x1\n\tFD 1, read 1, wrote 1\n"));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    pressAndWait(form);
    QCOMPARE(fx.boxes.texts(), QStringList {QStringLiteral("List index out of bounds (4)")});
    QCOMPARE(ui.StBar->panelText(2), QStringLiteral("Recived Bytes = 39 B"));
    QCOMPARE(ui.SG1Model->marker(), 1);
    QWidget *front = form.childAt(300, 200);
    QVERIFY(front && (front == ui.Memo1 || ui.Memo1->isAncestorOf(front))); // grid not raised
}

// The answer is made ready off the window's thread; what the user sees of the completion waits
// for it and then comes in one go, in its order: the outcome in panel 0, the view in front, the
// byte count in panel 2, Go enabled. Meanwhile a tick of auto-refresh starts nothing.
void TestRequestCycle::completionStepsComeTogetherInOrder_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("bytes"); // the meter once the answer is in
    QTest::addColumn<QString>("speed"); // and while it is made ready: all of it in that second
    QTest::newRow("text report") << "info" << QByteArray("Squid Object Cache\n")
                                 << "Recived Bytes = 19 B"
                                 << "19.00 B/s";
    QTest::newRow("active_requests")
        << "active_requests" << OneConnection("0x1", "10.0.0.7:3311", 1000, "2.0")
        << "Recived Bytes = 380 B"
        << "380.00 B/s";
}

void TestRequestCycle::completionStepsComeTogetherInOrder()
{
    QFETCH(QString, report);
    QFETCH(QByteArray, body);
    QFETCH(QString, bytes);
    QFETCH(QString, speed);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy(Answer(Ok, body));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.ComboBox1->setCurrentText(report);
    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click();
    // The grid lies in the views with its filter bar, in a pane of their own.
    QWidget *gridView = ui.SG1->parentWidget();
    QWidget *view = report == QLatin1String("info") ? static_cast<QWidget *>(ui.Memo1) : gridView;
    QWidget *other = view == ui.Memo1 ? gridView : static_cast<QWidget *>(ui.Memo1);
    ui.Views->setCurrentWidget(other); // the other view in front until the answer is shown

    QStringList steps;
    const auto note = [&](const QString &step) {
        steps << step + ": " + ui.StBar->panelText(0) + " | " + ui.StBar->panelText(2);
    };
    // Right after the window's own completion handler: nothing shown yet.
    connect(form.findChild<HttpCli *>("HttpCli1"), &HttpCli::requestDone, &form, [&] {
        note(QStringLiteral("completed"));
        ui.tick(); // a tick while the answer is being made ready
    });
    struct Watch : QObject
    {
        std::function<void(QObject *, QEvent *)> seen;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            seen(o, e);
            return false;
        }
    } watch;
    watch.seen = [&](QObject *object, QEvent *event) {
        if (object == view && event->type() == QEvent::ZOrderChange)
            note(QStringLiteral("view in front"));
        if (object == ui.btn_go && event->type() == QEvent::EnabledChange && ui.btn_go->isEnabled())
            note(QStringLiteral("Go enabled"));
    };
    view->installEventFilter(&watch);
    ui.btn_go->installEventFilter(&watch);

    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    const QString meter = bytes + " ; Speed = " + speed;
    QCOMPARE(steps,
        (QStringList {
            "completed: Please Wait | ",
            "view in front: No Socket Errors | " + meter, // the tick's, as during any request
            "Go enabled: No Socket Errors | " + bytes,
        }));
    QCOMPARE(proxy.requests().size(), 1); // the tick came while Go was still disabled
    QVERIFY((view == gridView ? static_cast<QWidget *>(ui.SG1) : view)->hasFocus());
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestRequestCycle::errorBoxesDoNotPileUp()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    FakeProxy proxy(Answer(Ok, "Connection: 0x1\n"));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    int fetchesUnderTheBox = 0;
    fx.boxes.setWhileOpen([&] {
        // The user has not pressed OK yet; refreshes go on and fail again.
        for (int i = 0; i < 3; ++i) {
            ui.btn_go->click();
            QTRY_VERIFY(ui.btn_go->isEnabled());
            ++fetchesUnderTheBox;
        }
    });
    pressAndWait(form);
    QCOMPARE(fetchesUnderTheBox, 3);
    QCOMPARE(proxy.requests().size(), 4);
    QCOMPARE(fx.boxes.texts().size(), 1);
    // Once the box is closed, the next fault shows again.
    fx.boxes.setWhileOpen({});
    pressAndWait(form);
    QCOMPARE(fx.boxes.texts().size(), 2);
}

void TestRequestCycle::textReportCoversTheDetailPanel()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    ui.clickStatusBar(200); // opens the panel with the (empty) header view
    QVERIFY(ui.Panel1->isVisible());
    const QPoint inside(300, 300); // where the panel and the text view overlap
    QWidget *before = form.childAt(inside);
    QVERIFY(before && (before == ui.Panel1 || ui.Panel1->isAncestorOf(before)));
    FakeProxy proxy(Answer(Ok, "x\n"));
    QVERIFY(proxy.listen());
    fx.pointAt(proxy.port());
    pressAndWait(form);
    QWidget *after = form.childAt(inside);
    QVERIFY(after && (after == ui.Memo1 || ui.Memo1->isAncestorOf(after)));
    QVERIFY(ui.Panel1->isVisible());
}

void TestRequestCycle::errorBoxIsModalAndTitledError()
{
    ErrorBox errors; // the real modal box
    QString title, text;
    bool modal = false;
    bool openWhileShown = false;
    qsizetype buttons = 0;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        modal = box->isModal();
        buttons = box->buttons().size();
        openWhileShown = errors.isOpen();
        errors.show(QStringLiteral("a second error")); // dropped: a second box would block here
        box->accept();
    });
    errors.show(QStringLiteral("'x' is not a valid integer value"));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("'x' is not a valid integer value"));
    QVERIFY(modal);
    QCOMPARE(buttons, qsizetype(1));
    QVERIFY(openWhileShown);
    QVERIFY(!errors.isOpen());
}

QTEST_MAIN(TestRequestCycle)
#include "tst_requestcycle.moc"
