// SPDX-License-Identifier: GPL-3.0-or-later
// The "Speed history" window, offscreen: the chart's lines after a sequence of refreshes, its
// speed axis, the PNG of "Save image…", and what a screen reader is told.
#include "ErrorBoxSpy.h"
#include "monitor/SpeedHistory.h"
#include "ui/SaveFileDialog.h"
#include "ui/SpeedHistoryWindow.h"

#include <QAccessible>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QImageReader>
#include <QLineSeries>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 T0 = 1700000000000; // any wall-clock time, in milliseconds
constexpr double KB = 1024;
constexpr double MB = 1048576;

// The chart's lines by name, each as its points.
QMap<QString, QList<QPointF>> Lines(const SpeedHistoryWindow &window)
{
    QMap<QString, QList<QPointF>> lines;
    for (QAbstractSeries *series : window.chart()->series())
        lines.insert(series->name(), static_cast<QLineSeries *>(series)->points());
    return lines;
}

QList<double> Ys(const QList<QPointF> &points)
{
    QList<double> ys;
    for (const QPointF &p : points)
        ys.append(p.y());
    return ys;
}

QCategoryAxis *SpeedAxis(const SpeedHistoryWindow &window)
{
    return qobject_cast<QCategoryAxis *>(window.chart()->axes(Qt::Vertical).value(0));
}

QDateTimeAxis *TimeAxis(const SpeedHistoryWindow &window)
{
    return qobject_cast<QDateTimeAxis *>(window.chart()->axes(Qt::Horizontal).value(0));
}

// The window over `history`, its errors recorded, its save dialog answering `saveAnswer` and
// recording the filters it was given.
struct ChartWindow
{
    explicit ChartWindow(const SpeedHistory &history)
        : window(history, errors.box(),
            [this](QWidget *, const QString &, const QString &, const QString &filter) {
                filters.append(filter);
                return saveAnswer;
            })
    { }

    ErrorBoxSpy errors;
    QString saveAnswer;
    QStringList filters;
    SpeedHistoryWindow window;
};

} // namespace

class TestSpeedHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void lines();
    void speedAxis_data();
    void speedAxis();
    void saveImage();
    void saveImageFails();
    void description();
};

void TestSpeedHistoryWindow::lines()
{
    SpeedHistory history;
    ChartWindow w(history);
    SpeedHistoryWindow &window = w.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Speed history"));
    QCOMPARE(Lines(window).keys(), (QStringList {"Total download", "Total upload"}));
    QVERIFY(window.chart()->legend()->isVisible());

    // Six clients; "f" moved the least and is left out.
    history.add(T0, 6000, 600,
        {{"a", 1000, 6000}, {"b", 2000, 5000}, {"c", 500, 4000}, {"d", 250, 3000}, {"e", 125, 2000},
            {"f", 2125, 1000}});
    history.add(T0 + 5000, 3000, 300, {{"a", 3000, 15000}});
    window.historyChanged();
    auto lines = Lines(window);
    QCOMPARE(
        lines.keys(), (QStringList {"Total download", "Total upload", "a", "b", "c", "d", "e"}));
    QCOMPARE(Ys(lines["Total download"]), (QList<double> {6000, 3000}));
    QCOMPARE(Ys(lines["Total upload"]), (QList<double> {600, 300}));
    QCOMPARE(lines["Total download"][1].x(), double(T0 + 5000));
    QCOMPARE(Ys(lines["a"]), (QList<double> {1000, 3000}));
    QCOMPARE(Ys(lines["b"]), (QList<double> {2000, 0}));
    QCOMPARE(lines["e"][0].x(), double(T0));

    // Traffic moves to "f": it takes the line of "e", which it pushed out; the others keep theirs.
    QLineSeries *lineOfE = nullptr;
    QMap<QString, QColor> colours;
    for (QAbstractSeries *s : window.chart()->series()) {
        colours[s->name()] = static_cast<QLineSeries *>(s)->color();
        if (s->name() == "e")
            lineOfE = static_cast<QLineSeries *>(s);
    }
    history.add(T0 + 10000, 5000, 0, {{"f", 5000, 20000}});
    window.historyChanged();
    lines = Lines(window);
    QCOMPARE(
        lines.keys(), (QStringList {"Total download", "Total upload", "a", "b", "c", "d", "f"}));
    QCOMPARE(lineOfE->name(), QStringLiteral("f"));
    QCOMPARE(Ys(lines["f"]), (QList<double> {2125, 0, 5000}));
    for (QAbstractSeries *s : window.chart()->series()) {
        if (s->name() != "f")
            QCOMPARE(static_cast<QLineSeries *>(s)->color(), colours[s->name()]);
    }

    // Closed, the window still follows. Shown again 15 minutes later, the first two refreshes
    // have left the chart, and with them "a" to "d", whose bytes were all moved then.
    window.close();
    for (int i = 1; i <= 180; ++i)
        history.add(T0 + 10000 + i * 5000, 100, 10, {{"g", 100, 500}});
    window.historyChanged();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    lines = Lines(window);
    QCOMPARE(lines.keys(), (QStringList {"Total download", "Total upload", "f", "g"}));
    QCOMPARE(lines["Total download"].size(), 181);
    const qint64 latest = T0 + 10000 + 180 * 5000;
    QCOMPARE(lines["Total download"].first().x(), double(latest - 900000));
    QCOMPARE(lines["Total download"].last().x(), double(latest));
    QCOMPARE(Ys(lines["f"]).first(), 5000.0);
    QCOMPARE(Ys(lines["g"]).last(), 100.0);
    QCOMPARE(TimeAxis(window)->min().toMSecsSinceEpoch(), latest - 900000);
    QCOMPARE(TimeAxis(window)->max().toMSecsSinceEpoch(), latest);
}

void TestSpeedHistoryWindow::speedAxis_data()
{
    QTest::addColumn<double>("highest");
    QTest::addColumn<QString>("labels"); // the ticks' labels from 0 up, joined by "|"

    // clang-format off
    QTest::newRow("idle")
            << 0.0 << "0.00 B/s|256.00 B/s|512.00 B/s|768.00 B/s|1024.00 B/s";
    QTest::newRow("a few bytes: as idle")
            << 900.0 << "0.00 B/s|256.00 B/s|512.00 B/s|768.00 B/s|1024.00 B/s";
    QTest::newRow("a little over a kilobyte")
            << 1.1 * KB << "0.00 B/s|256.00 B/s|512.00 B/s|768.00 B/s|1024.00 B/s|1.25 KB/s";
    QTest::newRow("kilobytes")
            << 2.6 * KB << "0.00 B/s|1024.00 B/s|2.00 KB/s|3.00 KB/s";
    QTest::newRow("hundreds of kilobytes")
            << 1000 * KB << "0.00 B/s|200.00 KB/s|400.00 KB/s|600.00 KB/s|800.00 KB/s|1000.00 KB/s";
    QTest::newRow("just under a megabyte")
            << 1010 * KB << "0.00 B/s|256.00 KB/s|512.00 KB/s|768.00 KB/s|1024.00 KB/s";
    QTest::newRow("quarter megabytes")
            << 1.2 * MB << "0.00 B/s|256.00 KB/s|512.00 KB/s|768.00 KB/s|1024.00 KB/s|1.25 MB/s";
    QTest::newRow("tens of megabytes")
            << 42 * MB << "0.00 B/s|10.00 MB/s|20.00 MB/s|30.00 MB/s|40.00 MB/s|50.00 MB/s";
    // clang-format on
}

void TestSpeedHistoryWindow::speedAxis()
{
    QFETCH(double, highest);
    QFETCH(QString, labels);

    SpeedHistory history;
    ChartWindow w(history);
    SpeedHistoryWindow &window = w.window;
    window.show();
    // The highest value is a client's, between two lower totals.
    history.add(T0, highest / 2, 0, {{"a", highest, 1}});
    window.historyChanged();
    QCategoryAxis *axis = SpeedAxis(window);
    QVERIFY(axis);
    QCOMPARE(axis->categoriesLabels().join(u'|'), labels);
    QCOMPARE(axis->min(), 0.0);
    QCOMPARE(axis->max(), axis->endValue(axis->categoriesLabels().last()));
    QVERIFY(axis->max() >= highest);
}

void TestSpeedHistoryWindow::saveImage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("history.png");

    SpeedHistory history;
    history.add(T0, 2 * MB, 64 * KB, {{"10.0.0.7", 2 * MB, 10000000}});
    history.add(T0 + 5000, 1 * MB, 32 * KB, {{"10.0.0.7", 1 * MB, 5000000}});
    ChartWindow w(history);
    SpeedHistoryWindow &window = w.window;
    window.resize(640, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A right click, or the Menu key (the desktop turns it into this event), on the chart: its
    // own menu with "Save image…".
    QChartView *view = window.chartView();
    const QPoint at(100, 100);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, view->mapToGlobal(at));
    auto *menu = window.findChild<QMenu *>("speedChartMenu");
    QVERIFY(menu);
    using Event = std::pair<QWidget *, QContextMenuEvent *>;
    for (auto [widget, event] : {Event(view->viewport(), &rightClick), Event(view, &menuKey)}) {
        QApplication::sendEvent(widget, event);
        QTRY_VERIFY(menu->isVisible());
        menu->close();
    }
    QCOMPARE(menu->actions().size(), 1);
    QAction *save = menu->actions().first();
    QCOMPARE(save->text(), QStringLiteral("Save image…"));

    save->trigger(); // the dialog cancelled
    QCOMPARE(w.filters, QStringList {"PNG images (*.png)"});
    QVERIFY(!QFile::exists(path));

    w.saveAnswer = path;
    save->trigger();
    QCOMPARE(w.errors.texts(), QStringList());
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(640, 400) * window.devicePixelRatio()); // the whole window
    // The chart itself: the total download's colour is in the picture.
    const QColor downloadColour =
        static_cast<QLineSeries *>(window.chart()->series().first())->color();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = image.pixelColor(x, y) == downloadColour;
    }
    QVERIFY(drawn);
}

void TestSpeedHistoryWindow::saveImageFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("missing folder/history.png");
    SpeedHistory history;
    ChartWindow w(history);
    SpeedHistoryWindow &window = w.window;
    window.show();

    w.saveAnswer = path;
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    const QStringList errors = w.errors.texts();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith("Cannot save " + path + ": "), qPrintable(errors[0]));
    QVERIFY(!QFile::exists(path));
}

void TestSpeedHistoryWindow::description()
{
    SpeedHistory history;
    ChartWindow w(history);
    SpeedHistoryWindow &window = w.window;
    window.show();
    QAccessibleInterface *chart = QAccessible::queryAccessibleInterface(window.chartView());
    QVERIFY(chart);
    QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("Speed history chart"));
    QCOMPARE(chart->text(QAccessible::Description), QStringLiteral("No speeds yet."));

    history.add(
        T0, 1.5 * MB, 12 * KB, {{"10.0.0.7", 1.2 * MB, 30 * 1048576}, {"10.0.0.9", 512, 2048}});
    history.add(T0 + 5000, 1.25 * MB, 0, {{"10.0.0.7", 1.25 * MB, 5 * 1048576}});
    window.historyChanged();
    QCOMPARE(chart->text(QAccessible::Description),
        QStringLiteral("At the last refresh: download 1.25 MB/s, upload 0.00 B/s. Most data "
                       "in the last 15 minutes: 10.0.0.7 moved 35.00 MB, now 1.25 MB/s; "
                       "10.0.0.9 moved 2.00 KB, now 0.00 B/s."));

    history.add(T0 + 10000, 0, 0, {});
    history.add(T0 + 10000 + 900001, 100, 10, {});
    window.historyChanged();
    QCOMPARE(chart->text(QAccessible::Description),
        QStringLiteral("At the last refresh: download 100.00 B/s, upload 10.00 B/s."));
}

QTEST_MAIN(TestSpeedHistoryWindow)
#include "tst_speedhistorywindow.moc"
