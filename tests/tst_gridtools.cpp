// SPDX-License-Identifier: GPL-3.0-or-later
// The connections grid's tools in the live window, driven as a user drives them: the context menu
// with its orders and groupings, the column titles, the filter bar, host names, the speed history,
// copying and saving as CSV, and the choices kept for the next run.
#include "ErrorBoxSpy.h"
#include "FakeProxy.h"
#include "FormControls.h"
#include "MadeUpBlocks.h"
#include "monitor/SpeedHistory.h"
#include "net/ReverseResolver.h"
#include "session/WindowSession.h"
#include "ui/ConnectionsModel.h"
#include "ui/GridTools.h"
#include "ui/SaveFileDialog.h"
#include "ui/SpeedHistoryWindow.h"
#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QByteArray Header = "HTTP/1.0 200 OK\r\nServer: squid/5.7\r\nContent-Type: text/plain\r\n"
                          "Connection: close\r\n\r\n";

// Three clients two seconds apart, laid out so that every order puts them differently:
//   10.0.0.1:1001 alice  500000 B up, 300000 B down, no speed
//   10.0.0.2:2001 bob    21000 B up at 10000 B/s, 401000 B down at 200000 B/s
//   10.0.0.3:3001 -      90010 B up at 45000 B/s          10.0.0.3:3002 alice  down at 1000 B/s
// Orders of the groups, largest first: download speed 2 3 1, upload speed 3 2 1, downloaded 2 1 3,
// uploaded 1 3 2, connections 3 1 2.
QByteArray Snapshot(bool second)
{
    auto v = [second](const char *first, const char *then) {
        return QByteArray(second ? then : first);
    };
    return Report({
        CurrentBlock("0xa1", "read 500000, wrote 300000", "10.0.0.1:1001", "http://a.example/one",
            v("10.000000", "12.000000"), "alice"),
        CurrentBlock("0xb1", "read " + v("1000", "21000") + ", wrote " + v("1000", "401000"),
            "10.0.0.2:2001", "http://b.example/two", v("10.000000", "12.000000"), "bob"),
        CurrentBlock("0xc1", "read " + v("10", "90010") + ", wrote 10", "10.0.0.3:3001",
            "http://c.example/three", v("10.000000", "12.000000"), "-"),
        CurrentBlock("0xc2", "read 10, wrote " + v("10", "2010"), "10.0.0.3:3002",
            "http://c.example/four", v("10.000000", "12.000000"), "alice"),
    });
}

// For the exports: a URL with commas and quotes, one a spreadsheet would run as a formula, and
// a connection that is new in the second report.
QByteArray ExportSnapshot(bool second)
{
    auto v = [second](const char *first, const char *then) {
        return QByteArray(second ? then : first);
    };
    QByteArray blocks = Report({
        CurrentBlock("0xa1", "read 100, wrote " + v("1000", "5096"), "10.0.0.1:1001",
            "http://a.example/search?q=\"red, green\"&x=1", v("10.000000", "12.000000"), "alice"),
    });
    return second ? blocks
            + Report(CurrentBlock(
                "0xb1", "read 0, wrote 0", "10.0.0.2:2001", "=cmd|' /C calc'!A0", "3.500000"))
                  : blocks;
}

// Refresh `k` (1 and up) of seven clients 10.0.1.1 to 10.0.1.7, two seconds apart: client i has
// written i * 1000 * k bytes, so from the second refresh on it downloads at 500 * i bytes per
// second and moves i * 1000 bytes per refresh.
QByteArray HistoryReport(int k)
{
    QByteArray body;
    for (int i = 1; i <= 7; ++i) {
        body += Report(CurrentBlock("0x" + QByteArray::number(i),
            "read 0, wrote " + QByteArray::number(i * 1000 * k),
            "10.0.1." + QByteArray::number(i) + ":5000", "http://h.example/",
            QByteArray::number(10 + 2 * k) + ".000000"));
    }
    return body;
}

// A resolver that answers each address after its own pause, with its own name ("" fails), and
// never for an address it was not given.
class ScriptedResolver : public ReverseResolver
{
public:
    struct Answer
    {
        std::chrono::milliseconds pause;
        QString name;
    };
    explicit ScriptedResolver(QHash<QString, Answer> answers) : m_answers(std::move(answers)) { }

    void lookUp(
        const QHostAddress &address, QObject *context, ReverseResolver::Answer answer) override
    {
        const auto found = m_answers.constFind(address.toString());
        if (found == m_answers.constEnd())
            return;
        QTimer::singleShot(found->pause, context, [answer, name = found->name] { answer(name); });
    }

private:
    QHash<QString, Answer> m_answers;
};

// RFC 4180 records, for reading back what "Save as CSV…" wrote.
QList<QStringList> ParseCsv(const QString &text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << std::exchange(field, QString());
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << std::exchange(field, QString());
            records << std::exchange(record, QStringList());
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// The window as it starts, pointed at a fake proxy that answers each request with the next of
// `reports` (the last one again once they run out), its heartbeat stopped. Its save dialog
// answers `saveAnswer` and records what it was asked in `saveAsked`.
class LiveWindow
{
public:
    explicit LiveWindow(QList<QByteArray> reports, WindowServices services = {})
        : m_reports(std::move(reports))
    {
        m_savedDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        m_proxy.setResponder([this](const QByteArray &) {
            const QByteArray body = m_reports[qMin(m_served++, int(m_reports.size()) - 1)];
            return FakeScript {FakeStep::send(Header + body), FakeStep::close()};
        });
        if (!m_proxy.listen())
            qFatal("no loopback port");
        services.askSaveFile = [this](QWidget *, const QString &, const QString &suggested,
                                   const QString &filter) {
            saveAsked << suggested << filter;
            return saveAnswer;
        };
        form = std::make_unique<TForm1>(boxes.box(), nullptr, services);
        child<QTimer>("Timer1")->stop();
        child<QLineEdit>("edt_proxy")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("edt_port")->setText(m_proxy.portText());
        child<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("active_requests"));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("window not exposed");
    }
    ~LiveWindow()
    {
        form.reset();
        QDir::setCurrent(m_savedDir);
    }

    template<class T> T *child(const char *name) const
    {
        T *found = form->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QTableView *grid() const { return child<QTableView>("SG1"); }
    const ConnectionsModel &model() const
    {
        return *qobject_cast<const ConnectionsModel *>(grid()->model());
    }
    QAbstractButton *go() const { return child<QAbstractButton>("btn_go"); }
    WindowSession *session() const { return child<WindowSession>("Session"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Presses Go and waits for the grid.
    bool refresh()
    {
        go()->click();
        return QTest::qWaitFor([this] { return go()->isEnabled(); }, 5000);
    }

    // The menu item at `path` ("Order by/Download speed"), found by its texts.
    QAction *item(const QString &path) const
    {
        QMenu *menu = child<QMenu>("GridMenu");
        const QStringList steps = path.split(u'/');
        QAction *found = nullptr;
        for (const QString &step : steps) {
            found = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->text() == step)
                    found = action;
            }
            if (!found)
                qFatal("no menu item %s", qPrintable(path));
            if (found->menu())
                menu = found->menu();
        }
        return found;
    }
    // Chooses a menu item and waits for the grid to be re-arranged.
    bool choose(const QString &path)
    {
        item(path)->trigger();
        return QTest::qWaitFor([this] { return !session()->rearranging(); }, 5000);
    }

    // The first column of the group header and connection rows, blanks trimmed.
    QStringList groupsAndPeers() const
    {
        QStringList texts;
        const ConnectionsModel &m = model();
        for (int row = 0; row < m.rowCount({}); ++row) {
            const auto kind =
                RowKind(m.data(m.index(row, 0), ConnectionsModel::RowKindRole).toInt());
            if (kind == RowKind::GroupHeader || kind == RowKind::Connection)
                texts << m.data(m.index(row, 0), Qt::DisplayRole).toString().trimmed();
        }
        return texts;
    }
    QString cell(int gridRow, int column) const
    {
        return model().data(model().index(gridRow - 1, column), Qt::DisplayRole).toString();
    }

    ErrorBoxSpy boxes;
    QString saveAnswer;
    QStringList saveAsked;
    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir m_dir;
    QString m_savedDir;
    FakeProxy m_proxy;
    QList<QByteArray> m_reports;
    int m_served = 0;
};

// Counts the times a widget is disabled.
class DisablingCount : public QObject
{
public:
    explicit DisablingCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
            ++count;
        return false;
    }
};

const QStringList AddressOrder {"10.0.0.1", "10.0.0.1:1001", "10.0.0.2", "10.0.0.2:2001",
    "10.0.0.3", "10.0.0.3:3001", "10.0.0.3:3002"};

} // namespace

class TestGridTools : public QObject
{
    Q_OBJECT

public:
    explicit TestGridTools(QString configHome) : m_configHome(std::move(configHome)) { }

private slots:
    void cleanup();

    void orderFromMenu_data();
    void orderFromMenu();
    void orderFromTitles();
    void rearrangingChangesOnlyTheRows();
    void groupByUser();
    void menuFromKeyboard();
    void choicesKeptForTheNextRun();
    void filter_data();
    void filter();
    void filterBarFromTheKeyboard();
    void copyTable();
    void speedHistory();
    void hostNames();
    void saveAsCsv();

private:
    QString m_configHome;
};

void TestGridTools::cleanup()
{
    QFile::remove(m_configHome + QStringLiteral("/Kelmaro/Kelmaro.conf"));
}

void TestGridTools::orderFromMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("indicator"); // the column with the sort indicator, -1 for none

    QTest::newRow("client address") << "Client address" << AddressOrder << -1;
    QTest::newRow("download speed")
        << "Download speed"
        << QStringList {"10.0.0.2", "10.0.0.2:2001", "10.0.0.3", "10.0.0.3:3002", "10.0.0.3:3001",
               "10.0.0.1", "10.0.0.1:1001"}
        << 6;
    QTest::newRow("upload speed") << "Upload speed"
                                  << QStringList {"10.0.0.3", "10.0.0.3:3001", "10.0.0.3:3002",
                                         "10.0.0.2", "10.0.0.2:2001", "10.0.0.1", "10.0.0.1:1001"}
                                  << 5;
    QTest::newRow("downloaded") << "Downloaded"
                                << QStringList {"10.0.0.2", "10.0.0.2:2001", "10.0.0.1",
                                       "10.0.0.1:1001", "10.0.0.3", "10.0.0.3:3002",
                                       "10.0.0.3:3001"}
                                << 3;
    QTest::newRow("uploaded") << "Uploaded"
                              << QStringList {"10.0.0.1", "10.0.0.1:1001", "10.0.0.3",
                                     "10.0.0.3:3001", "10.0.0.3:3002", "10.0.0.2", "10.0.0.2:2001"}
                              << 2;
    QTest::newRow("connections") << "Connections"
                                 << QStringList {"10.0.0.3", "10.0.0.3:3001", "10.0.0.3:3002",
                                        "10.0.0.1", "10.0.0.1:1001", "10.0.0.2", "10.0.0.2:2001"}
                                 << -1;
}

// Each order re-arranges the grid at once from the report already shown, keeping its speeds, and
// marks the choice in the menu and the title.
void TestGridTools::orderFromMenu()
{
    QFETCH(QString, item);
    QFETCH(QStringList, rows);
    QFETCH(int, indicator);

    LiveWindow w({Snapshot(false), Snapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    QCOMPARE(w.groupsAndPeers(), AddressOrder);
    QHeaderView *titles = w.grid()->horizontalHeader();
    QVERIFY(!titles->isSortIndicatorShown());
    const QString totalDownload = w.cell(1, 6);

    QSignalSpy requests(w.go(), &QAbstractButton::clicked);
    QVERIFY(w.choose(QStringLiteral("Order by/") + item));
    QTRY_COMPARE(w.groupsAndPeers(), rows);
    QCOMPARE(requests.size(), 0); // no new request: the same report, arranged again
    QCOMPARE(w.model().data(w.model().index(0, 0), ConnectionsModel::RowKindRole).toInt(),
        int(RowKind::GrandTotal));
    QCOMPARE(w.cell(1, 6), totalDownload);
    QVERIFY(w.item(QStringLiteral("Order by/") + item)->isChecked());
    QCOMPARE(titles->isSortIndicatorShown(), indicator >= 0);
    if (indicator >= 0) {
        QCOMPARE(titles->sortIndicatorSection(), indicator);
        QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    QVERIFY(w.boxes.texts().isEmpty());
}

// A click on a column title orders by it, a second click the other way; the address order
// takes the indicator away again.
void TestGridTools::orderFromTitles()
{
    LiveWindow w({Snapshot(false), Snapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    QHeaderView *titles = w.grid()->horizontalHeader();
    const auto clickTitle = [&](int column) {
        const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
            titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
    };

    clickTitle(6);
    QTRY_COMPARE(w.groupsAndPeers(),
        (QStringList {"10.0.0.2", "10.0.0.2:2001", "10.0.0.3", "10.0.0.3:3002", "10.0.0.3:3001",
            "10.0.0.1", "10.0.0.1:1001"}));
    QVERIFY(titles->isSortIndicatorShown());
    QCOMPARE(titles->sortIndicatorSection(), 6);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(w.item(QStringLiteral("Order by/Download speed"))->isChecked());

    QTRY_VERIFY(w.go()->isEnabled());
    clickTitle(6);
    QTRY_COMPARE(w.groupsAndPeers(),
        (QStringList {"10.0.0.1", "10.0.0.1:1001", "10.0.0.3", "10.0.0.3:3001", "10.0.0.3:3002",
            "10.0.0.2", "10.0.0.2:2001"}));
    QCOMPARE(titles->sortIndicatorOrder(), Qt::AscendingOrder);

    QTRY_VERIFY(w.go()->isEnabled());
    QVERIFY(w.choose(QStringLiteral("Order by/Client address")));
    QTRY_COMPARE(w.groupsAndPeers(), AddressOrder);
    QVERIFY(!titles->isSortIndicatorShown());
}

// Grouped by user name: one group per user however many addresses it spans, "-" as "(no user)",
// with subtotals; ordered by download speed, the users by theirs.
// A re-arrangement changes the rows and nothing else: not the status bar nor the meter's count,
// not Go, not the detail panel over the grid nor where the keyboard is.
void TestGridTools::rearrangingChangesOnlyTheRows()
{
    LiveWindow w({Snapshot(false), Snapshot(true)});
    const FormControls ui(*w.form);
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    ui.tick(); // shows the answer's whole count as what arrived
    ui.tick();
    const QString meter = ui.StBar->panelText(2);
    QVERIFY2(meter.endsWith(QStringLiteral("Speed = 0.00 B/s")), qPrintable(meter));
    w.grid()->setCurrentIndex(w.model().index(2, 0)); // a connection row
    ui.doubleClickCurrentRow();
    QTRY_VERIFY(ui.Panel1->isVisible());
    QTRY_VERIFY(ui.Memo2->hasFocus());
    const QStringList panels {ui.StBar->panelText(0), ui.StBar->panelText(1)};
    DisablingCount goDisabled(ui.btn_go);

    QVERIFY(w.choose(QStringLiteral("Order by/Download speed")));
    QCOMPARE(w.groupsAndPeers().first(), QStringLiteral("10.0.0.2"));
    QCOMPARE(goDisabled.count, 0);
    QCOMPARE((QStringList {ui.StBar->panelText(0), ui.StBar->panelText(1)}), panels);
    QCOMPARE(ui.StBar->panelText(2), meter);
    ui.tick();
    QCOMPARE(ui.StBar->panelText(2), meter); // nothing arrived, nothing counted
    QVERIFY(ui.Panel1->isVisible());
    QWidget *front = w.form->childAt(ui.Panel1->geometry().center());
    QVERIFY(front && ui.Panel1->isAncestorOf(front));
    QVERIFY(ui.Memo2->hasFocus());
    QVERIFY(w.boxes.texts().isEmpty());
}

void TestGridTools::groupByUser()
{
    LiveWindow w({Snapshot(false), Snapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    QVERIFY(w.choose(QStringLiteral("Group by/User name")));
    QTRY_COMPARE(w.groupsAndPeers(),
        (QStringList {"(no user)", "10.0.0.3:3001", "alice", "10.0.0.1:1001", "10.0.0.3:3002",
            "bob", "10.0.0.2:2001"}));
    QVERIFY(w.item(QStringLiteral("Group by/User name"))->isChecked());
    // alice's subtotal: both her connections, from two addresses.
    QCOMPARE(w.cell(8, 3), QStringLiteral("294.93 KB")); // 302010 B
    QCOMPARE(w.cell(8, 6), QStringLiteral("1000.00 B/s"));

    QVERIFY(w.choose(QStringLiteral("Order by/Download speed")));
    QTRY_COMPARE(w.groupsAndPeers(),
        (QStringList {"bob", "10.0.0.2:2001", "alice", "10.0.0.3:3002", "10.0.0.1:1001",
            "(no user)", "10.0.0.3:3001"}));
    QVERIFY(w.choose(QStringLiteral("Group by/Client address")));
    QTRY_COMPARE(w.groupsAndPeers().first(), QStringLiteral("10.0.0.2"));
    QVERIFY(w.boxes.texts().isEmpty());
}

// The menu comes with a right click, the Menu key and Shift+F10, and has exactly its items.
void TestGridTools::menuFromKeyboard()
{
    LiveWindow w({Snapshot(false)});
    QVERIFY(w.refresh());
    auto *menu = w.child<QMenu>("GridMenu");
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    QCOMPARE(texts,
        (QStringList {"Order by", "Group by", "Filter…", "Show host names", "Speed history…",
            "Copy table", "Save as CSV…"}));
    QVERIFY(w.item(QStringLiteral("Show host names"))->isCheckable());
    QVERIFY(w.item(QStringLiteral("Order by/Client address"))->isChecked());
    QVERIFY(w.item(QStringLiteral("Group by/Client address"))->isChecked());

    QTableView *grid = w.grid();
    const QPoint at(40, 40);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, grid->mapToGlobal(at));
    for (auto [widget, event] :
        {std::pair<QWidget *, QContextMenuEvent *>(grid->viewport(), &rightClick),
            std::pair<QWidget *, QContextMenuEvent *>(grid, &menuKey)}) {
        QApplication::sendEvent(widget, event);
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
    }
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

// Order, grouping and host names are there again in the next run, kept in the user's own
// configuration folder; the proxy settings file holds only what it always held.
void TestGridTools::choicesKeptForTheNextRun()
{
    WindowServices services;
    services.resolvers = [] {
        return std::make_unique<ScriptedResolver>(QHash<QString, ScriptedResolver::Answer> {});
    };
    QByteArray settingsFile;
    {
        LiveWindow w({Snapshot(false), Snapshot(true)}, services);
        QVERIFY(w.refresh());
        QVERIFY(w.choose(QStringLiteral("Order by/Upload speed")));
        QVERIFY(w.choose(QStringLiteral("Group by/User name")));
        w.item(QStringLiteral("Show host names"))->trigger();
        w.form->close();
        QFile file(w.path(QStringLiteral("Kelmaro.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        settingsFile = file.readAll();
    }
    QVERIFY(QFile::exists(m_configHome + QStringLiteral("/Kelmaro/Kelmaro.conf")));
    QVERIFY(!settingsFile.contains("rder"));
    QVERIFY(!settingsFile.contains("roup"));

    LiveWindow w({Snapshot(false), Snapshot(true)}, services);
    QVERIFY(w.item(QStringLiteral("Order by/Upload speed"))->isChecked());
    QVERIFY(w.item(QStringLiteral("Group by/User name"))->isChecked());
    QVERIFY(w.item(QStringLiteral("Show host names"))->isChecked());
    QCOMPARE(w.grid()->horizontalHeader()->sortIndicatorSection(), 5);
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    // The analyses of the new run take them: users ordered by upload speed.
    QCOMPARE(w.groupsAndPeers(),
        (QStringList {"(no user)", "10.0.0.3:3001", "bob", "10.0.0.2:2001", "alice",
            "10.0.0.1:1001", "10.0.0.3:3002"}));
}

void TestGridTools::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("totalDownload"); // of what is shown

    QTest::newRow("peer") << "10.0.0.3"
                          << QStringList {"10.0.0.3", "10.0.0.3:3001", "10.0.0.3:3002"}
                          << "2 of 4 connections"
                          << "1000.00 B/s";
    QTest::newRow("user, other letter case")
        << "ALICE" << QStringList {"10.0.0.1", "10.0.0.1:1001", "10.0.0.3", "10.0.0.3:3002"}
        << "2 of 4 connections"
        << "1000.00 B/s";
    QTest::newRow("url") << "example/t"
                         << QStringList {"10.0.0.2", "10.0.0.2:2001", "10.0.0.3", "10.0.0.3:3001"}
                         << "2 of 4 connections"
                         << "195.31 KB/s"; // 200000 B/s
    QTest::newRow("nothing") << "no such thing" << QStringList() << "0 of 4 connections"
                             << "0.00 B/s";
}

// The grid shows only the connections whose peer, user name or URL holds the text, totals over
// them, speeds still measured against the whole previous report; the bar counts them.
void TestGridTools::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QString, count);
    QFETCH(QString, totalDownload);

    LiveWindow w({Snapshot(false), Snapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    auto *bar = w.child<QWidget>("FilterBar");
    auto *edit = w.child<QLineEdit>("FilterText");
    QVERIFY(!bar->isVisible());
    w.item(QStringLiteral("Filter…"))->trigger();
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, text);
    QTRY_COMPARE(w.groupsAndPeers(), rows);
    QTRY_VERIFY(w.go()->isEnabled());
    QCOMPARE(w.child<QLabel>("FilterCount")->text(), count);
    QCOMPARE(w.cell(1, 6), totalDownload);
    // The bar sits under the grid, which gives it room.
    QVERIFY(bar->geometry().top() >= w.grid()->geometry().bottom());
    QVERIFY(edit->hasFocus());
    QVERIFY(w.boxes.texts().isEmpty());
}

// Esc clears the filter and closes the bar, handing the keyboard back to the grid; the text is
// not kept; an emptied text shows everything.
void TestGridTools::filterBarFromTheKeyboard()
{
    LiveWindow w({Snapshot(false), Snapshot(true)});
    QVERIFY(w.refresh());
    QTableView *grid = w.grid();
    const int gridHeight = grid->height();
    auto *bar = w.child<QWidget>("FilterBar");
    auto *edit = w.child<QLineEdit>("FilterText");

    w.item(QStringLiteral("Filter…"))->trigger();
    QTRY_VERIFY(edit->hasFocus());
    QTRY_VERIFY(grid->height() < gridHeight);
    QTest::keyClicks(edit, QStringLiteral("bob"));
    QTRY_COMPARE(w.groupsAndPeers(), (QStringList {"10.0.0.2", "10.0.0.2:2001"}));

    // A refresh keeps the filter and the keyboard where they are.
    QTRY_VERIFY(w.go()->isEnabled());
    QVERIFY(w.refresh());
    QCOMPARE(w.groupsAndPeers(), (QStringList {"10.0.0.2", "10.0.0.2:2001"}));
    QTRY_VERIFY(edit->hasFocus());

    // Emptied: everything shows, the bar stays while it has the keyboard.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTRY_COMPARE(w.groupsAndPeers(), AddressOrder);
    QVERIFY(bar->isVisible());

    QTest::keyClicks(edit, QStringLiteral("alice"));
    QTRY_COMPARE(w.groupsAndPeers().size(), 4);
    QTRY_VERIFY(w.go()->isEnabled());

    // A text report over the grid takes the bar along; the next table brings it back, filtered.
    auto *reports = w.child<QComboBox>("ComboBox1");
    reports->setCurrentText(QStringLiteral("info"));
    QVERIFY(w.refresh());
    QVERIFY(!bar->isVisible());
    reports->setCurrentText(QStringLiteral("active_requests"));
    QVERIFY(w.refresh());
    QVERIFY(bar->isVisible());
    QCOMPARE(w.groupsAndPeers().size(), 4);
    QCOMPARE(w.child<QLabel>("FilterCount")->text(), QStringLiteral("2 of 4 connections"));

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(edit->text(), QString());
    QTRY_COMPARE(w.groupsAndPeers(), AddressOrder);
    QTRY_VERIFY(grid->hasFocus());
    QTRY_COMPARE(grid->height(), gridHeight);
    QVERIFY(w.boxes.texts().isEmpty());
}

// The chart after refreshes: totals and the five clients that moved the most, over 15 minutes of
// refreshes; re-arranging adds nothing; closing keeps the history, refreshes while closed too.
void TestGridTools::speedHistory()
{
    const qint64 t0 = 1'797'000'000'000;
    qint64 now = t0;
    WindowServices services;
    services.clock = [&now] {
        return now;
    };
    LiveWindow w(
        {HistoryReport(1), HistoryReport(2), HistoryReport(3), HistoryReport(4)}, services);
    for (int step = 0; step < 3; ++step) {
        now = t0 + step * 5000;
        QVERIFY(w.refresh());
    }
    QVERIFY(w.choose(QStringLiteral("Order by/Download speed"))); // no point of its own

    w.item(QStringLiteral("Speed history…"))->trigger();
    auto *window = w.child<SpeedHistoryWindow>("SpeedHistoryWindow");
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Speed history"));
    const auto series = [window] {
        QHash<QString, QList<QPointF>> lines;
        for (QAbstractSeries *s : window->chart()->series())
            lines.insert(s->name(), static_cast<QLineSeries *>(s)->points());
        return lines;
    };
    auto lines = series();
    QCOMPARE(lines.value("Total download"),
        (QList<QPointF> {{double(t0), 0}, {t0 + 5000.0, 14000}, {t0 + 10000.0, 14000}}));
    QCOMPARE(lines.value("Total upload"),
        (QList<QPointF> {{double(t0), 0}, {t0 + 5000.0, 0}, {t0 + 10000.0, 0}}));
    QStringList clients = lines.keys();
    clients.removeAll("Total download");
    clients.removeAll("Total upload");
    clients.sort();
    QCOMPARE(clients, (QStringList {"10.0.1.3", "10.0.1.4", "10.0.1.5", "10.0.1.6", "10.0.1.7"}));
    QCOMPARE(lines.value("10.0.1.7"),
        (QList<QPointF> {{double(t0), 0}, {t0 + 5000.0, 3500}, {t0 + 10000.0, 3500}}));
    const QString description = w.child<QWidget>("speedChart")->accessibleDescription();
    QVERIFY2(description.contains("13.67 KB/s") // 14000 B/s
            && description.contains("10.0.1.7"),
        qPrintable(description));

    // Closed, the history goes on; 15 minutes after the third refresh, the first two are gone.
    window->close();
    now = t0 + 15 * 60 * 1000 + 7000;
    QVERIFY(w.refresh());
    w.item(QStringLiteral("Speed history…"))->trigger();
    QTRY_VERIFY(window->isVisible());
    lines = series();
    QCOMPARE(lines.value("Total download"),
        (QList<QPointF> {{t0 + 10000.0, 14000}, {double(now), 14000}}));
    QVERIFY(w.boxes.texts().isEmpty());
}

// Group headers show the names a slow resolver finds once they come, redrawn without a new
// analysis; a failed lookup and one that never ends leave the address alone and hold up nothing.
void TestGridTools::hostNames()
{
    WindowServices services;
    services.resolvers = [] {
        return std::make_unique<ScriptedResolver>(QHash<QString, ScriptedResolver::Answer> {
            {"10.0.0.1", {300ms, "alpha.example"}},
            {"10.0.0.2", {0ms, QString()}},
        });
    };
    LiveWindow w({Snapshot(false), Snapshot(true)}, services);
    QVERIFY(w.refresh());
    QSignalSpy analyses(w.session(), &WindowSession::answerReady);
    QSignalSpy rearranged(w.session(), &WindowSession::tableRearranged);
    QSignalSpy changes(&w.model(), &QAbstractItemModel::dataChanged);

    w.item(QStringLiteral("Show host names"))->trigger();
    QCOMPARE(w.groupsAndPeers(), AddressOrder); // nothing known yet
    QVERIFY(w.refresh()); // while the lookups run
    QCOMPARE(analyses.size(), 1);
    changes.clear();
    QTRY_COMPARE(w.groupsAndPeers().first(), QStringLiteral("10.0.0.1 (alpha.example)"));
    QCOMPARE(analyses.size(), 1); // the name came without a new analysis
    QCOMPARE(rearranged.size(), 0);
    QStringList expected = AddressOrder;
    expected[0] = QStringLiteral("10.0.0.1 (alpha.example)");
    QCOMPARE(w.groupsAndPeers(), expected);
    // The view heard of the header's change.
    const auto covers = [](const QList<QVariant> &args) {
        const auto from = args[0].toModelIndex(), to = args[1].toModelIndex();
        return from.column() == 0 && to.column() == 0 && from.row() <= 1 && to.row() >= 1;
    };
    QVERIFY(std::any_of(changes.cbegin(), changes.cend(), covers));

    w.item(QStringLiteral("Show host names"))->trigger();
    QCOMPARE(w.groupsAndPeers(), AddressOrder);
    QVERIFY(w.boxes.texts().isEmpty());
}

// The whole grid as shown, title row first, tab-separated.
void TestGridTools::copyTable()
{
    LiveWindow w({ExportSnapshot(false), ExportSnapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    QGuiApplication::clipboard()->clear();
    w.item(QStringLiteral("Copy table"))->trigger();
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 9); // eight rows, each ending in a line break
    QCOMPARE(lines[0], QStringLiteral("Peer\tURL\tUL\tDL\tSec. ago\tUL Speed\tDL Speed"));
    QCOMPARE(lines[2], QStringLiteral("     10.0.0.1\t\t\t\t\t\t"));
    QCOMPARE(lines[3],
        QStringLiteral("10.0.0.1:1001\thttp://a.example/search?q=\"red, green\"&x=1"
                       "\t100 B\t4.98 KB\t12.00\t0.00 B/s\t2.00 KB/s"));
    QCOMPARE(lines[6].section(u'\t', 5), QStringLiteral("new\tnew"));
    QCOMPARE(lines[8], QString());
}

// "Save as CSV…" writes what the grid shows with numbers as numbers; a spreadsheet reads the
// URLs back whole and runs none of them.
void TestGridTools::saveAsCsv()
{
    LiveWindow w({ExportSnapshot(false), ExportSnapshot(true)});
    QVERIFY(w.refresh());
    QVERIFY(w.refresh());
    const QString path = w.path(QStringLiteral("grid.csv"));
    w.saveAnswer = path;
    w.item(QStringLiteral("Save as CSV…"))->trigger();
    QCOMPARE(w.saveAsked, (QStringList {"connections.csv", "CSV files (*.csv)"}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(file.readAll()));
    const QList<QStringList> expected {
        {"Peer", "URL", "UL", "DL", "Sec. ago", "UL Speed", "DL Speed"},
        {"", "", "100", "5096", "", "0", "2048"},
        {"     10.0.0.1", "", "", "", "", "", ""},
        {"10.0.0.1:1001", "http://a.example/search?q=\"red, green\"&x=1", "100", "5096", "12", "0",
            "2048"},
        {"", "", "100", "5096", "", "0", "2048"},
        {"     10.0.0.2", "", "", "", "", "", ""},
        {"10.0.0.2:2001", "'=cmd|' /C calc'!A0", "0", "0", "3.5", "new", "new"},
        {"", "", "0", "0", "", "0", "0"},
    };
    QCOMPARE(rows, expected);

    // A folder that is not there: the error box names the file, nothing is written.
    QVERIFY(w.boxes.texts().isEmpty());
    const QString nowhere = w.path(QStringLiteral("missing/grid.csv"));
    w.saveAnswer = nowhere;
    w.item(QStringLiteral("Save as CSV…"))->trigger();
    QCOMPARE(w.boxes.texts().size(), 1);
    QVERIFY(w.boxes.texts().first().contains(nowhere));
    QVERIFY(!QFile::exists(nowhere));
}

int main(int argc, char **argv)
{
    // The choices go to a configuration folder of the test's own, never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    TestGridTools test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gridtools.moc"
