// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it starts, lays itself out, reads and writes its settings file.
#include "WindowFixture.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "ui/DragPanel.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"
#include "util/SettingsFile.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace {

// A control's place in the window's terms.
QRect InWindow(const QWidget *control)
{
    return QRect(control->mapTo(control->window(), QPoint()), control->size());
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void startTexts();
    void stacking();
    void centredWhenFirstShown();
    void reportListDropsDownTwentyRows();
    void everyControlHasAnAccessibleName();
    void statusBarInTheAccessibilityTree();
    void statusPanels_data();
    void statusPanels();
    void settingsRead_data();
    void settingsRead();
    void unreadableSettingsStillOpensTheWindow();
    void closeWritesTheFile();
    void caretInProxyDoesNotSurviveARestart();
    void closeWritesThroughASymlink();
    void failedWriteKeepsThePreviousFile();
    void resizeScalesColumns_data();
    void resizeScalesColumns();
    void maximiseAndRestoreKeepTheLayout();
    void resizeSequences_data();
    void resizeSequences();

private:
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // Client widths from `from` to `to`, one pixel at a time, as a drag of the window's edge.
    static QList<int> dragged(int from, int to)
    {
        QList<int> widths;
        for (int w = from; w != to; w += from < to ? 1 : -1)
            widths << w;
        return widths << to;
    }
    static QList<int> columnWidths(const TForm1 &form)
    {
        const FormControls ui(form);
        QList<int> widths;
        for (int c = 0; c < ConnectionsModel::Columns; ++c)
            widths << ui.SG1->columnWidth(c);
        return widths;
    }
};

void TestWindow::controlsAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("edt_proxy") << "edt_proxy" << QRect(8, 8, 121, 21);
    QTest::newRow("edt_port") << "edt_port" << QRect(185, 8, 59, 21);
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(328, 8, 163, 21);
    QTest::newRow("btn_go") << "btn_go" << QRect(497, 8, 47, 22);
    QTest::newRow("ChB_auto") << "ChB_auto" << QRect(501, 10, 14, 17);
    QTest::newRow("edt_auto") << "edt_auto" << QRect(550, 8, 27, 21);
    // The first resize leaves the text view 16 narrower and 60 lower than the client area.
    QTest::newRow("Memo1") << "Memo1" << QRect(9, 37, 736, 452);
    QTest::newRow("SG1 lies exactly over Memo1") << "SG1" << QRect(9, 37, 736, 452);
    QTest::newRow("StBar") << "StBar" << QRect(0, 493, 752, 19);
    QTest::newRow("Panel1") << "Panel1" << QRect(135, 381, 558, 415);
    QTest::newRow("Label4") << "Label4" << QRect(5, 22, 543, 17);
    QTest::newRow("Memo2") << "Memo2" << QRect(2, 40, 550, 369);
    QTest::newRow("Button1") << "Button1" << QRect(533, 5, 16, 16);
}

void TestWindow::controlsAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    WindowFixture fx;
    QCOMPARE(fx.form->size(), QSize(752, 512));
    auto *control = fx.form->findChild<QWidget *>(name);
    QVERIFY(control);
    // The two views lie in their one place; their geometry is given in the window's terms.
    const QWidget *parent = control->parentWidget();
    const QPoint origin = parent == fx.controls().Views ? parent->pos() : QPoint();
    QCOMPARE(control->geometry().translated(origin), geometry);
}

void TestWindow::startTexts()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Tandrel proxy Monitor"));
    QCOMPARE(ui.edt_proxy->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ui.edt_port->text(), QStringLiteral("8080"));
    QCOMPARE(ui.edt_auto->text(), QStringLiteral("5"));
    QCOMPARE(ui.btn_go->text(), QStringLiteral("     Go"));
    QVERIFY(!ui.ChB_auto->isChecked());
    QCOMPARE(ui.ComboBox1->count(), 45);
    QCOMPARE(ui.ComboBox1->currentText(), QStringLiteral("5min"));
    QCOMPARE(ui.ComboBox1->itemText(2), QStringLiteral("active_requests"));
    QVERIFY(!ui.ComboBox1->isEditable());
    QStringList names = TForm1::ReportNames();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, TForm1::ReportNames()); // kept sorted
    QCOMPARE(ui.StBar->panelText(0), QStringLiteral("Socket Results"));
    QCOMPARE(ui.StBar->panelText(1), QStringLiteral("HTTP Header"));
    QCOMPARE(ui.StBar->panelText(2), QString());
    QCOMPARE(ui.Memo1->toPlainText(), QString());
    QVERIFY(!ui.Panel1->isVisible());
    QCOMPARE(columnWidths(form), (QList<int> {129, 231, 69, 72, 60, 73, 72}));
    QCOMPARE(ui.SG1Model->gridRowCount(), 5);
    QCOMPARE(ui.SG1Model->marker(), 0);
}

void TestWindow::stacking()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    // The report text hides the grid; the check box lies over the button's blank caption.
    QWidget *atText = form.childAt(300, 200);
    QVERIFY(atText && (atText == ui.Memo1 || ui.Memo1->isAncestorOf(atText)));
    QCOMPARE(form.childAt(507, 18), ui.ChB_auto);
    QCOMPARE(form.childAt(530, 18), ui.btn_go);
}

void TestWindow::centredWhenFirstShown()
{
    WindowFixture fx;
    const QRect desktop = fx.form->screen()->availableGeometry();
    QVERIFY(desktop.width() > TForm1::DesignWidth && desktop.height() > TForm1::DesignHeight);
    const QPoint offset = fx.form->frameGeometry().center() - desktop.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
        qPrintable(QStringLiteral("%1, %2 from the centre").arg(offset.x()).arg(offset.y())));
}

void TestWindow::reportListDropsDownTwentyRows()
{
    WindowFixture fx;
    QComboBox *list = fx.controls().ComboBox1;
    list->setCurrentIndex(0);
    list->showPopup();
    QAbstractItemView *rows = list->view();
    QTRY_VERIFY(rows->isVisible());
    QCOMPARE(rows->indexAt(QPoint(2, 1)).row(), 0);
    QCOMPARE(rows->indexAt(QPoint(2, rows->viewport()->height() - 2)).row(), 19);
    QVERIFY(rows->verticalScrollBar()->isVisible());
    QCOMPARE(rows->verticalScrollBar()->maximum(), 45 - 20);
    // The rows below come into view with the scroll bar.
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
    QCOMPARE(rows->model()->data(rows->indexAt(QPoint(2, rows->viewport()->height() - 2))),
        QVariant(QStringLiteral("vm_objects")));
    list->hidePopup();
}

void TestWindow::everyControlHasAnAccessibleName()
{
    WindowFixture fx;
    const char *const names[] = {"edt_proxy", "edt_port", "Label1", "Label2", "ComboBox1", "btn_go",
        "Memo1", "SG1", "ChB_auto", "edt_auto", "Label3", "Panel1", "Memo2", "Label4", "Button1",
        "StBar"};
    QList<QWidget *> controls;
    for (const char *name : names)
        controls << fx.form->findChild<QWidget *>(QLatin1String(name));
    // What a screen reader reads as the name (the link's is its text).
    for (QWidget *control : controls) {
        QVERIFY(control);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(
            read && !read->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
    }
    // The text views give their text, and the status panels theirs, to screen readers.
    fx.controls().Memo1->setLines({"Squid Object Cache", "info"});
    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(fx.controls().Memo1);
    QVERIFY(memo && memo->textInterface());
    QCOMPARE(memo->textInterface()->text(0, memo->textInterface()->characterCount()),
        QStringLiteral("Squid Object Cache\r\ninfo\r\n"));
    QVERIFY(memo->state().readOnly);
    QCOMPARE(memo->text(QAccessible::Name), QStringLiteral("Report text"));
    QAccessibleInterface *panel =
        QAccessible::queryAccessibleInterface(fx.controls().StBar->panel(0));
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Socket Results"));
    // Each status panel is a label of its own.
    for (int i = 0; i < StatusPanels::PanelCount; ++i)
        QVERIFY(!fx.controls().StBar->panel(i)->accessibleDescription().isEmpty());
}

void TestWindow::statusBarInTheAccessibilityTree()
{
    WindowFixture fx;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(fx.form.get());
    QAccessibleInterface *bar = nullptr;
    for (int i = 0; i < window->childCount(); ++i) {
        if (window->child(i)->object() == fx.controls().StBar)
            bar = window->child(i);
    }
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::StatusBar);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Status bar"));
    QCOMPARE(bar->childCount(), StatusPanels::PanelCount);
    QCOMPARE(bar->child(1)->text(QAccessible::Name), QStringLiteral("HTTP Header"));
}

// Panels 0 and 1 keep their edges whatever the window's width; the last one starts behind them
// and reaches the right edge, or further where the window is too narrow for the meter.
void TestWindow::statusPanels_data()
{
    QTest::addColumn<int>("clientWidth");

    QTest::newRow("as designed") << 752;
    QTest::newRow("wide") << 1200;
    QTest::newRow("narrow") << 384;
}

void TestWindow::statusPanels()
{
    QFETCH(int, clientWidth);
    WindowFixture fx;
    StatusPanels &bar = *fx.controls().StBar;
    fx.form->resize(clientWidth, 512);
    QCOMPARE(bar.width(), clientWidth);
    QCOMPARE(bar.panelWidth(0), 160);
    QCOMPARE(bar.panelWidth(1), 200);
    QCOMPARE(bar.panel(0)->x(), 0);
    QCOMPARE(bar.panel(1)->x(), 160);
    QCOMPARE(bar.panel(2)->x(), 360);
    QVERIFY(bar.panelWidth(2) >= 280);
    if (clientWidth >= 752)
        QCOMPARE(360 + bar.panelWidth(2), clientWidth);
    else
        QVERIFY(360 + bar.panelWidth(2) > clientWidth);
}

void TestWindow::settingsRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("port");

    QTest::newRow("saved proxy, second line ignored")
        << QByteArray("192.168.0.10^3128^^^^^^\r\nother^1^^^^^^\r\n") << "192.168.0.10"
        << "3128";
    QTest::newRow("empty file empties both") << QByteArray() << ""
                                             << "";
}

void TestWindow::settingsRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, proxy);
    QFETCH(QString, port);
    WindowFixture fx(false);
    QFile file(fx.path(SettingsFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    fx.createWindow();
    QCOMPARE(fx.controls().edt_proxy->text(), proxy);
    QCOMPARE(fx.controls().edt_port->text(), port);
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestWindow::unreadableSettingsStillOpensTheWindow()
{
    WindowFixture fx(false);
    QVERIFY(QDir(fx.path({})).mkdir(SettingsFileName));
    fx.createWindow();
    QCOMPARE(fx.boxes.texts().size(), 1);
    QCOMPARE(fx.controls().edt_proxy->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(fx.controls().edt_port->text(), QStringLiteral("8080"));
    QVERIFY(fx.form->isVisible());
}

void TestWindow::closeWritesTheFile()
{
    WindowFixture fx;
    fx.form->close();
    QCOMPARE(fileBytes(fx.path(SettingsFileName)), QByteArray("127.0.0.1^8080^^^^^^\r\n"));
    QVERIFY(fx.boxes.texts().isEmpty());
}

void TestWindow::caretInProxyDoesNotSurviveARestart()
{
    WindowFixture fx;
    fx.controls().edt_proxy->setText(QStringLiteral("a^b"));
    fx.controls().edt_port->setText(QStringLiteral("3128"));
    fx.form->close();
    fx.createWindow();
    QCOMPARE(fx.controls().edt_proxy->text(), QStringLiteral("a"));
    QCOMPARE(fx.controls().edt_port->text(), QStringLiteral("b"));
}

void TestWindow::closeWritesThroughASymlink()
{
    WindowFixture fx(false);
    QVERIFY(QDir(fx.path({})).mkdir(QStringLiteral("shared")));
    QFile target(fx.path(QStringLiteral("shared/monitor.ini")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("10.1.1.1^3128^^^^^^\r\n");
    target.close();
    QVERIFY(QFile::link(QStringLiteral("shared/monitor.ini"), fx.path(SettingsFileName)));
    fx.createWindow();
    QCOMPARE(fx.controls().edt_proxy->text(), QStringLiteral("10.1.1.1"));
    fx.controls().edt_port->setText(QStringLiteral("8081"));
    fx.form->close();
    QVERIFY(fx.boxes.texts().isEmpty());
    QVERIFY(QFileInfo(fx.path(SettingsFileName)).isSymLink());
    QCOMPARE(fileBytes(target.fileName()), QByteArray("10.1.1.1^8081^^^^^^\r\n"));
}

void TestWindow::failedWriteKeepsThePreviousFile()
{
    // The settings cannot be written when a folder stands where the file would go; the close
    // reports it and goes on, and nothing of the earlier file is lost.
    WindowFixture fx;
    QVERIFY(QDir(fx.path({})).mkdir(SettingsFileName));
    fx.form->close();
    QCOMPARE(fx.boxes.texts().size(), 1);
    QVERIFY(QFileInfo(fx.path(SettingsFileName)).isDir());
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(QDir(fx.path({})).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestWindow::resizeScalesColumns_data()
{
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<QList<int>>("widths");

    QTest::newRow("unchanged") << 752 << QList<int> {129, 231, 69, 72, 60, 73, 72};
    // Half of 736 is 368; halves round to the even neighbour.
    QTest::newRow("halved") << 384 << QList<int> {64, 116, 34, 36, 30, 36, 36};
    QTest::newRow("doubled") << 1488 << QList<int> {258, 462, 138, 144, 120, 146, 144};
}

void TestWindow::resizeScalesColumns()
{
    QFETCH(int, clientWidth);
    QFETCH(QList<int>, widths);
    WindowFixture fx;
    fx.form->resize(clientWidth, 512);
    QCOMPARE(fx.controls().SG1->width(), clientWidth - 16);
    QCOMPARE(columnWidths(*fx.form), widths);
}

void TestWindow::maximiseAndRestoreKeepTheLayout()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    ui.SG1->setColumnWidth(1, 300); // a width the user dragged scales like the others
    form.resize(1000, 700);
    QCOMPARE(InWindow(ui.Memo1), QRect(9, 37, 984, 640));
    QCOMPARE(InWindow(ui.SG1), QRect(9, 37, 984, 640));
    QCOMPARE(ui.StBar->geometry(), QRect(0, 681, 1000, 19));
    QCOMPARE(ui.SG1->columnWidth(1), 401); // 300 * 984 / 736 = 401.09
    form.resize(752, 512);
    QCOMPARE(InWindow(ui.Memo1), QRect(9, 37, 736, 452));
    QCOMPARE(InWindow(ui.SG1), InWindow(ui.Memo1));
    QCOMPARE(ui.SG1->columnWidth(1), 300); // 401 * 736 / 984 = 299.93
    QCOMPARE(ui.StBar->geometry(), QRect(0, 493, 752, 19));
}

// However many resizes come, the widths are those that one resize from the last widths the
// design or the user set would give.
void TestWindow::resizeSequences_data()
{
    QTest::addColumn<QList<int>>("before"); // client widths before the user drags a column
    QTest::addColumn<int>("dragTo"); // the width the user drags column 1 to; 0: no drag
    QTest::addColumn<QList<int>>("after"); // client widths after it
    QTest::addColumn<QList<int>>("widths");

    const QList<int> design {129, 231, 69, 72, 60, 73, 72};
    QTest::newRow("fast shrink, slow grow")
        << QList<int> {300} + dragged(300, 752) << 0 << QList<int> {} << design;
    QTest::newRow("slow shrink, fast grow")
        << dragged(752, 200) + QList<int> {1488} << 0 << QList<int> {}
        << QList<int> {258, 462, 138, 144, 120, 146, 144};
    QTest::newRow("below 16 pixels and back")
        << QList<int> {10, 5, 300, 752} << 0 << QList<int> {} << design;
    // At 984 pixels the widths are 172, 309, 92, 96, 80, 98, 96; then column 1 is dragged.
    QTest::newRow("a column dragged between resizes") << QList<int> {
        1000} << 300 << dragged(1000, 500) << QList<int> {85, 148, 45, 47, 39, 48, 47};
}

void TestWindow::resizeSequences()
{
    QFETCH(QList<int>, before);
    QFETCH(int, dragTo);
    QFETCH(QList<int>, after);
    QFETCH(QList<int>, widths);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    for (int width : before)
        form.resize(width, 512);
    if (dragTo > 0) {
        // Drag the right edge of column 1's title, as the user does.
        QHeaderView *titles = ui.SG1->horizontalHeader();
        const int edge = titles->sectionViewportPosition(1) + titles->sectionSize(1) - 1;
        const QPoint grip(edge, titles->height() / 2);
        QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(titles->viewport(), grip + QPoint(dragTo - titles->sectionSize(1), 0));
        QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {},
            grip + QPoint(dragTo - titles->sectionSize(1), 0));
        QCOMPARE(ui.SG1->columnWidth(1), dragTo);
    }
    for (int width : after)
        form.resize(width, 512);
    QCOMPARE(columnWidths(form), widths);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
