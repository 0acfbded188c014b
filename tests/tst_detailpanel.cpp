// SPDX-License-Identifier: GPL-3.0-or-later
// The connections grid's colours and the floating detail panel: a connection's block and link,
// the response header view, closing and dragging.
#include "FakeProxy.h"
#include "MadeUpBlocks.h"
#include "WindowFixture.h"
#include "net/HttpCli.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "ui/DragPanel.h"
#include "ui/LinkLabel.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"
#include "ui/UrlOpener.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

TextList Block(const QByteArray &id, const QByteArray &peer, const QByteArray &uri)
{
    return CurrentBlock(id, "read 142, wrote 9000", peer, uri, "3.5");
}

const QByteArray Header = "HTTP/1.0 200 OK\r\nServer: squid/5.7\r\nContent-Type: text/plain\r\n"
                          "Connection: close\r\n\r\n";

// Two clients: 10.0.0.7 with two connections, 192.168.1.20 with one.
const QByteArray Blocks = Report({Block("0x1", "10.0.0.7:3311", "10.0.0.80:443"),
    Block("0x2", "10.0.0.7:3312", "http://example.org/logo.png"),
    Block("0x3", "192.168.1.20:1061", "http://example.org/a&b")});

} // namespace

class TestDetailPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void colours_data();
    void colours();
    void cellTextBreaksOnlyAtBlanks_data();
    void cellTextBreaksOnlyAtBlanks();
    void doubleClickShowsTheBlock();
    void doubleClickOnOtherRowsDoesNothing_data();
    void doubleClickOnOtherRowsDoesNothing();
    void linkOpensTheAddress();
    void linkOpensItsTextAsShown_data();
    void linkOpensItsTextAsShown();
    void linkForTheKeyboardAndScreenReaders();
    void closeAndDrag();
    void headerViewBounds_data();
    void headerViewBounds();
    void headerViewLines();
    void capturedWorkersThroughTheWindow_data();
    void capturedWorkersThroughTheWindow();

private:
    // The window after one active_requests answer with Blocks.
    void fetchReport();
    // The window after an active_requests answer whose one connection asks for `uri`.
    void fetchOneConnection(const QByteArray &uri);
    QRect cellRect(int column, int gridRow) const
    {
        const FormControls ui = m_fx->controls();
        return ui.SG1->visualRect(ui.SG1Model->index(gridRow - 1, column));
    }

    std::unique_ptr<WindowFixture> m_fx;
    std::unique_ptr<FakeProxy> m_proxy;
};

void TestDetailPanel::init()
{
    m_fx = std::make_unique<WindowFixture>();
    m_proxy = std::make_unique<FakeProxy>(
        FakeScript {FakeStep::send(Header + Blocks), FakeStep::close()});
    QVERIFY(m_proxy->listen());
    m_fx->controls().edt_proxy->setText(QStringLiteral("127.0.0.1"));
    m_fx->controls().edt_port->setText(m_proxy->portText());
}

void TestDetailPanel::cleanup()
{
    m_fx.reset();
    m_proxy.reset();
}

void TestDetailPanel::fetchReport()
{
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
    QVERIFY(m_fx->boxes.texts().isEmpty());
    // Rows: 1 total, 2 group 10.0.0.7, 3-4 its connections, 5 subtotal, 6 group, 7, 8 subtotal.
    QCOMPARE(ui.SG1Model->gridRowCount(), 9);
}

void TestDetailPanel::fetchOneConnection(const QByteArray &uri)
{
    const FormControls ui = m_fx->controls();
    m_proxy->setScript(
        {FakeStep::send(Header + Report(Block("0x1", "10.0.0.7:3311", uri))), FakeStep::close()});
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    ui.btn_go->click();
    QTRY_VERIFY(ui.btn_go->isEnabled());
}

void TestDetailPanel::colours_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<QColor>("colour");

    const QColor white(255, 255, 255), yellow(255, 255, 0), aqua(0, 255, 255), green(192, 220, 192);
    QTest::newRow("grand total, column 0") << 0 << 1 << white;
    QTest::newRow("grand total, sizes") << 2 << 1 << green;
    QTest::newRow("grand total, empty column 4") << 4 << 1 << green;
    QTest::newRow("group header, address") << 0 << 2 << aqua;
    QTest::newRow("group header, other columns") << 3 << 2 << white;
    QTest::newRow("record row") << 0 << 3 << white;
    QTest::newRow("record row, speeds") << 6 << 3 << white;
    QTest::newRow("subtotal, column 1") << 1 << 5 << white;
    QTest::newRow("subtotal, sizes") << 2 << 5 << yellow;
    QTest::newRow("subtotal, empty column 4") << 4 << 5 << yellow;
}

void TestDetailPanel::colours()
{
    QFETCH(int, column);
    QFETCH(int, gridRow);
    QFETCH(QColor, colour);
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    ui.SG1->setCurrentIndex(ui.SG1Model->index(gridRow - 1, column)); // not marked
    const QImage image = ui.SG1->viewport()->grab().toImage();
    const QRect cell = cellRect(column, gridRow);
    // Inside the 2-pixel margin, where no text is drawn.
    QCOMPARE(QColor(image.pixel(cell.left() + 1, cell.top() + 1)), colour);
    QCOMPARE(QColor(image.pixel(cell.right() - 1, cell.bottom() - 1)), colour);
}

// What a record row's URL cell shows, against the expected line drawn alone in the same place:
// one line, broken only at blanks, a word too wide cut at the right margin.
void TestDetailPanel::cellTextBreaksOnlyAtBlanks_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QString>("shown");

    const QByteArray deb =
        "http://mirror.example.org/debian/pool/main/k/kelmaro/kelmaro_0.1.0_amd64.deb";
    QTest::newRow("cut at the margin, not after a slash") << deb << QString::fromLatin1(deb);
    QTest::newRow("nor after a hyphen")
        << QByteArray("http://deb-mirror.example-provider.org/very-long-name-of-a-package.deb")
        << "http://deb-mirror.example-provider.org/very-long-name-of-a-package.deb";
    QTest::newRow("a blank before a word too wide") << "GET " + deb << "GET";
    QTest::newRow("a word too wide, then a blank") << deb + " tail" << QString::fromLatin1(deb);
    QTest::newRow("words that fit") << QByteArray("alpha beta") << "alpha beta";
}

void TestDetailPanel::cellTextBreaksOnlyAtBlanks()
{
    QFETCH(QByteArray, uri);
    QFETCH(QString, shown);
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    fetchOneConnection(uri);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ui.SG1Model->cell(1, 3), uri); // grid row 3: the connection
    ui.SG1->setCurrentIndex(ui.SG1Model->index(0, 0));

    const QImage image = ui.SG1->viewport()->grab().toImage();
    const QRect cell = cellRect(1, 3);
    QImage expected(cell.size(), image.format());
    expected.fill(Qt::white);
    const QRect inner = expected.rect().adjusted(2, 2, -2, -2);
    QPainter painter(&expected);
    painter.setFont(ui.SG1->font());
    painter.setClipRect(inner);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, shown);
    painter.end();
    QCOMPARE(image.copy(cell.adjusted(2, 2, -2, -2)), expected.copy(inner));
}

void TestDetailPanel::doubleClickShowsTheBlock()
{
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    QCOMPARE(ui.SG1Model->cell(0, 7), QByteArray("192.168.1.20:1061"));
    QTest::mouseDClick(ui.SG1->viewport(), Qt::LeftButton, {}, cellRect(1, 7).center());
    QVERIFY(ui.Panel1->isVisible());
    QCOMPARE(ui.Panel1->pos(), QPoint(111, 69));
    QVERIFY(ui.Label4->isVisible());
    QCOMPARE(ui.Label4->text(), QStringLiteral("http://example.org/a&b"));
    const QStringList lines = ui.Memo2->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("Connection: 0x3"));
    QCOMPARE(lines.at(4), QStringLiteral("\tremote: 192.168.1.20:1061"));
    QCOMPARE(lines.at(14), QStringLiteral("delay_pool 0"));
    QCOMPARE(lines.size(), 16); // 15 lines and the break after the last
    QVERIFY(ui.Memo2->hasFocus());
    QWidget *front = form.childAt(ui.Panel1->geometry().center());
    QVERIFY(front && ui.Panel1->isAncestorOf(front));
}

void TestDetailPanel::doubleClickOnOtherRowsDoesNothing_data()
{
    QTest::addColumn<int>("gridRow");
    QTest::newRow("grand total") << 1;
    QTest::newRow("group header") << 2;
    QTest::newRow("subtotal") << 5;
}

void TestDetailPanel::doubleClickOnOtherRowsDoesNothing()
{
    QFETCH(int, gridRow);
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    QTest::mouseDClick(ui.SG1->viewport(), Qt::LeftButton, {}, cellRect(0, gridRow).center());
    QVERIFY(!ui.Panel1->isVisible());
    QCOMPARE(ui.Memo2->toPlainText(), QStringLiteral("Memo2"));
    QVERIFY(m_fx->boxes.texts().isEmpty());
}

void TestDetailPanel::linkOpensTheAddress()
{
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    ui.SG1->setCurrentIndex(ui.SG1Model->index(2, 0)); // grid row 3: 10.0.0.7:3311
    ui.doubleClickCurrentRow();
    QCOMPARE(ui.Label4->text(), QStringLiteral("10.0.0.80:443"));
    QTest::mouseClick(ui.Label4, Qt::LeftButton);
    QCOMPARE(ui.Label4->text(), QStringLiteral("https://10.0.0.80:443"));
    QTest::mouseClick(ui.Label4, Qt::LeftButton);
    QCOMPARE(m_fx->openedUrls, (QStringList {"https://10.0.0.80:443", "https://10.0.0.80:443"}));
    QTest::mouseClick(ui.Label4, Qt::RightButton);
    QCOMPARE(m_fx->openedUrls.size(), 2);

    // The text goes to the browser as written.
    ui.SG1->setCurrentIndex(ui.SG1Model->index(6, 0)); // grid row 7
    ui.doubleClickCurrentRow();
    QTest::mouseClick(ui.Label4, Qt::LeftButton);
    QCOMPARE(m_fx->openedUrls.last(), QStringLiteral("http://example.org/a&b"));
}

// Whichever way the link is activated, the opener gets its text as shown, with its scheme
// prefix; only characters that no URL holds are percent-encoded.
void TestDetailPanel::linkOpensItsTextAsShown_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QString>("opened");

    QTest::newRow("letter case kept")
        << QByteArray("HTTPS://Example.COM/A") << "HTTPS://Example.COM/A";
    QTest::newRow("stray percent kept") << QByteArray("http://h/%zz?q=%") << "http://h/%zz?q=%";
    QTest::newRow("host and port get https")
        << QByteArray("Example.COM:443") << "https://Example.COM:443";
    QTest::newRow("sub-delimiters kept")
        << QByteArray("http://h/a&b;c=$d(e)'f'*!,+") << "http://h/a&b;c=$d(e)'f'*!,+";
    QTest::newRow("blank and quotes encoded")
        << QByteArray("http://h/a b\"c`d`<e>") << "http://h/a%20b%22c%60d%60%3Ce%3E";
    QTest::newRow("bytes beyond ASCII encoded")
        << QByteArray("http://h/caf\xe9") << "http://h/caf%E9";
}

void TestDetailPanel::linkOpensItsTextAsShown()
{
    QFETCH(QByteArray, uri);
    QFETCH(QString, opened);
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    fetchOneConnection(uri);
    if (QTest::currentTestFailed())
        return;
    ui.SG1->setCurrentIndex(ui.SG1Model->index(2, 0)); // grid row 3: the connection
    ui.doubleClickCurrentRow();
    QCOMPARE(ui.Label4->text(), QString::fromLatin1(uri));

    QTest::mouseClick(ui.Label4, Qt::LeftButton);
    QCOMPARE(ui.Label4->text().right(uri.size()), QString::fromLatin1(uri));
    ui.Label4->setFocus();
    QTest::keyClick(ui.Label4, Qt::Key_Return);
    QTest::keyClick(ui.Label4, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(ui.Label4, Qt::Key_Space);
    QTest::keyClick(ui.Label4, Qt::Key_A); // not an activation
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(ui.Label4);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(m_fx->openedUrls, QStringList(5, opened));
}

// The link is read as a link whose name is the address, is reached with Tab from the text above
// it, and keeps out of the way while hidden.
void TestDetailPanel::linkForTheKeyboardAndScreenReaders()
{
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    QTest::mouseDClick(ui.SG1->viewport(), Qt::LeftButton, {}, cellRect(1, 4).center());
    QVERIFY(ui.Memo2->hasFocus());

    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(ui.Panel1);
    QAccessibleInterface *link = nullptr;
    for (int i = 0; i < panel->childCount(); ++i) {
        if (panel->child(i)->role() == QAccessible::Link)
            link = panel->child(i);
    }
    QVERIFY(link);
    QCOMPARE(link->object(), ui.Label4);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("http://example.org/logo.png"));
    QVERIFY(link->state().focusable);
    QVERIFY(
        link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QTest::keyClick(ui.Memo2, Qt::Key_Tab);
    QVERIFY(ui.Label4->hasFocus());
    QVERIFY(link->state().focused);
    QTest::keyClick(ui.Label4, Qt::Key_Tab);
    QVERIFY(ui.Button1->hasFocus());
    QTest::keyClick(ui.Button1, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(ui.Label4->hasFocus());
    QTest::keyClick(ui.Label4, Qt::Key_Space);
    QCOMPARE(m_fx->openedUrls, QStringList {"http://example.org/logo.png"});

    // The header view hides the link: Tab goes from the text to the close button.
    QTest::mouseRelease(ui.StBar, Qt::LeftButton, {}, QPoint(200, 9));
    QVERIFY(ui.Memo2->hasFocus());
    QTest::keyClick(ui.Memo2, Qt::Key_Tab);
    QVERIFY(ui.Button1->hasFocus());
}

void TestDetailPanel::closeAndDrag()
{
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    ui.SG1->setCurrentIndex(ui.SG1Model->index(2, 0));
    ui.doubleClickCurrentRow();
    QVERIFY(ui.Panel1->isVisible());

    // Right button: nothing moves. Left button held on the panel's own surface: it follows.
    const QPoint grip(300, 10); // between the link and the close button
    QCOMPARE(ui.Panel1->childAt(grip), nullptr);
    QTest::mousePress(ui.Panel1, Qt::RightButton, {}, grip);
    QTest::mouseMove(ui.Panel1, grip + QPoint(40, 30));
    QTest::mouseRelease(ui.Panel1, Qt::RightButton, {}, grip + QPoint(40, 30));
    QCOMPARE(ui.Panel1->pos(), QPoint(111, 69));
    QTest::mousePress(ui.Panel1, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(40, 30)),
        QPointF(ui.Panel1->mapToGlobal(grip + QPoint(40, 30))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(ui.Panel1, &move);
    QTest::mouseRelease(ui.Panel1, Qt::LeftButton, {}, grip + QPoint(40, 30));
    QCOMPARE(ui.Panel1->pos(), QPoint(151, 99));

    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    QVERIFY(!ui.Panel1->isVisible());
    // Shown again, it is back at its place.
    ui.doubleClickCurrentRow();
    QCOMPARE(ui.Panel1->pos(), QPoint(111, 69));
}

void TestDetailPanel::headerViewBounds_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");

    QTest::newRow("160, end of panel 0") << 160 << Qt::LeftButton << false;
    QTest::newRow("161") << 161 << Qt::LeftButton << true;
    QTest::newRow("359") << 359 << Qt::LeftButton << true;
    QTest::newRow("360, start of panel 2") << 360 << Qt::LeftButton << false;
    QTest::newRow("panel 0") << 50 << Qt::LeftButton << false;
    QTest::newRow("panel 2") << 500 << Qt::LeftButton << false;
    QTest::newRow("right button") << 200 << Qt::RightButton << true;
    QTest::newRow("middle button") << 200 << Qt::MiddleButton << true;
}

void TestDetailPanel::headerViewBounds()
{
    QFETCH(int, x);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    QTest::mouseRelease(ui.StBar, button, {}, QPoint(x, 9));
    QCOMPARE(ui.Panel1->isVisible(), opens);
    // Before any request the header is empty; the design text is gone.
    QCOMPARE(ui.Memo2->toPlainText(), opens ? QString() : QStringLiteral("Memo2"));
}

void TestDetailPanel::headerViewLines()
{
    fetchReport();
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    ui.SG1->setCurrentIndex(ui.SG1Model->index(2, 0));
    ui.doubleClickCurrentRow(); // the panel shows a connection first
    ui.Panel1->move(200, 200);
    QTest::mouseRelease(ui.StBar, Qt::LeftButton, {}, QPoint(200, 9));
    QCOMPARE(ui.Memo2->toPlainText(),
        QStringLiteral("HTTP/1.0 200 OK\nServer: squid/5.7\nContent-Type: text/plain\n"
                       "Connection: close\n"));
    QVERIFY(!ui.Label4->isVisible());
    QCOMPARE(ui.Panel1->pos(), QPoint(111, 69));
    QVERIFY(ui.Memo2->hasFocus());
    // A double-click on a connection shows the link again.
    ui.doubleClickCurrentRow();
    QVERIFY(ui.Label4->isVisible());
}

// Real answers of Squid with workers, replayed by the proxy as they came: two refreshes two
// seconds apart give every download its speed, measured in its own worker, and a double-click
// shows a connection's block as Squid wrote it, without its worker's frame.
void TestDetailPanel::capturedWorkersThroughTheWindow_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("Squid 7 one process, by kid0") << "squid7/e_active_requests";
    QTest::newRow("Squid 7 two workers") << "squid7/g_smp_active_requests";
    QTest::newRow("Squid 5 two workers") << "squid5/g_smp_active_requests";
}

void TestDetailPanel::capturedWorkersThroughTheWindow()
{
    QFETCH(QString, prefix);
    TForm1 &form = *m_fx->form;
    const FormControls ui(form);
    FakeProxy proxy;
    QVERIFY(proxy.listen());
    ui.edt_port->setText(proxy.portText());
    ui.ComboBox1->setCurrentText(QStringLiteral("active_requests"));
    for (const char *snapshot : {"_1.http", "_2.http"}) {
        const QByteArray answer = ReportFixture("captures/" + prefix + snapshot);
        QVERIFY(!answer.isEmpty());
        proxy.setScript({FakeStep::send(answer), FakeStep::close()});
        ui.btn_go->click();
        QTRY_VERIFY(ui.btn_go->isEnabled());
    }
    QVERIFY2(m_fx->boxes.texts().isEmpty(), qPrintable(m_fx->boxes.texts().join('\n')));

    const ConnectionsModel &grid = *ui.SG1Model;
    int downloads = 0;
    int lastDownload = 0;
    for (int row = 2; row < grid.gridRowCount(); ++row) {
        if (!grid.cell(1, row).contains("/big"))
            continue;
        QVERIFY2(grid.cell(6, row).endsWith(" KB/s"), grid.cell(6, row).constData());
        ++downloads;
        lastDownload = row;
    }
    QCOMPARE(downloads, 4);

    ui.SG1->setCurrentIndex(grid.index(lastDownload - 1, 0));
    ui.doubleClickCurrentRow();
    QVERIFY(ui.Panel1->isVisible());
    const QStringList lines = ui.Memo2->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 15);
    QVERIFY(lines.first().startsWith(QLatin1String("Connection: 0x")));
    QCOMPARE(lines.at(4), "\tremote: " + QString::fromLatin1(grid.cell(0, lastDownload)));
    QCOMPARE(lines.last(), QStringLiteral("delay_pool 0"));
    QCOMPARE(ui.Label4->text(), QString::fromLatin1(grid.cell(1, lastDownload)));
}

QTEST_MAIN(TestDetailPanel)
#include "tst_detailpanel.moc"
