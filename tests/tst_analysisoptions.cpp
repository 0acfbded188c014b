// SPDX-License-Identifier: GPL-3.0-or-later
// The connections grid ordered, grouped by user and filtered, the speeds it hands the history,
// the addresses its group headers name, and what a click on a column title makes of the order.
#include "MadeUpBlocks.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ClientAddress.h"
#include "util/Errors.h"

#include <QLocale>
#include <QTest>

namespace {

using Rows = QList<QByteArray>;
using Order = AnalysisOptions::Order;
using Grouping = AnalysisOptions::Grouping;

const QByteArray Titles = "Peer|URL|UL|DL|Sec. ago|UL Speed|DL Speed";
const QByteArray EmptyRow = "||||||";

// Seven connections of four clients and four users, two seconds apart. Between the two reports:
//   10.0.0.1:1001 alice  up 10 B/s, down 1000 B/s     10.0.0.1:1002 -  new
//   10.0.0.2:2001 Bob    down 2000 B/s                10.0.0.3:3001 alice  the same as 2001
//   192.168.0.9:4001 -   no change                    192.168.0.9:4002 carol  new
//   192.168.0.9:4003 (no username line)  down -500 B/s, its bytes written fell
// so that every order puts them differently, with ties between 2001 and 3001.
QByteArray FirstReport()
{
    return Report({
        ClassicBlock("0xd3", "read 30, wrote 530", "192.168.0.9:4003", "/epsilon?x=1", "6.000000"),
        CurrentBlock("0xb1", "read 300, wrote 1000", "10.0.0.2:2001", "/beta", "49.000000", "Bob"),
        CurrentBlock("0xa1", "read 80, wrote 3000", "10.0.0.1:1001", "/zeta", "8.000000", "alice"),
        CurrentBlock(
            "0xc1", "read 300, wrote 1000", "10.0.0.3:3001", "/gamma", "49.000000", "alice"),
        CurrentBlock("0xd1", "read 10, wrote 4000", "192.168.0.9:4001", "/delta", "4.000000", "-"),
    });
}

QByteArray SecondReport()
{
    return Report({
        ClassicBlock("0xd3", "read 30, wrote 30", "192.168.0.9:4003", "/epsilon?x=1", "7.000000"),
        CurrentBlock("0xb1", "read 300, wrote 3000", "10.0.0.2:2001", "/beta", "50.000000", "Bob"),
        CurrentBlock("0xa2", "read 900, wrote 100", "10.0.0.1:1002", "/Alpha", "1.000000", "-"),
        CurrentBlock(
            "0xc1", "read 300, wrote 3000", "10.0.0.3:3001", "/gamma", "50.000000", "alice"),
        CurrentBlock("0xd1", "read 10, wrote 4000", "192.168.0.9:4001", "/delta", "5.000000", "-"),
        CurrentBlock(
            "0xa1", "read 100, wrote 5000", "10.0.0.1:1001", "/zeta", "10.000000", "alice"),
        CurrentBlock(
            "0xd2", "read 20, wrote 20", "192.168.0.9:4002", "/Delta2", "6.000000", "carol"),
    });
}

AnalysisOptions Options(Order order, Qt::SortOrder direction,
    Grouping grouping = Grouping::ClientAddress, const QString &filter = {})
{
    AnalysisOptions options;
    options.order = order;
    options.direction = direction;
    options.grouping = grouping;
    options.filter = filter;
    return options;
}

AnalysisOptions Filtered(const QString &filter, Grouping grouping = Grouping::ClientAddress)
{
    return Options(Order::ClientAddress, Qt::AscendingOrder, grouping, filter);
}

// The grid's layout in short: each group's name with the ports of its connections in their
// order, "10.0.0.1(1002 1001) 10.0.0.2(2001)".
QByteArray Layout(const ConnectionsTable &table)
{
    QByteArray layout;
    for (int row = 2; row < table.rowCount(); ++row) {
        const QByteArray peer = table.cellText(0, row);
        switch (table.kind(row)) {
        case RowKind::GroupHeader:
            layout += (layout.isEmpty() ? "" : " ") + peer.mid(5) + '(';
            break;
        case RowKind::Connection:
            layout += (layout.endsWith('(') ? "" : " ") + peer.mid(peer.lastIndexOf(':') + 1);
            break;
        case RowKind::Subtotal:
            layout += ')';
            break;
        default:
            layout += '?';
        }
    }
    return layout;
}

struct Refresh
{
    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    SpeedFeed speeds;
    QString error;
};

Refresh Analyse(
    const QByteArray &report, const ConnectionSnapshot &previous, const AnalysisOptions &options)
{
    Refresh refresh;
    try {
        refresh.snapshot =
            FillActiveRequests(refresh.table, report, previous, options, &refresh.speeds);
    } catch (const Error &e) {
        refresh.error = e.message();
    }
    return refresh;
}

// The second report measured against the first, both with `options`.
Refresh SecondRefresh(const AnalysisOptions &options)
{
    const Refresh first = Analyse(FirstReport(), {}, options);
    return Analyse(SecondReport(), first.snapshot, options);
}

// A feed's keys as "name speed bytes", sorted.
QStringList Keys(const SpeedFeed &feed)
{
    QStringList keys;
    for (const SpeedHistory::KeySample &k : feed.keys)
        keys.append(QStringLiteral("%1 %2 %3").arg(k.key).arg(k.downloadSpeed).arg(k.bytesMoved));
    keys.sort();
    return keys;
}

} // namespace

class TestAnalysisOptions : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    void orders_data();
    void orders();
    void rowsMoveWithTheirValues();
    void groupsByUser();
    void filters_data();
    void filters();
    void hiddenConnectionsAreStillMeasured();
    void errorsWhateverTheOptions_data();
    void errorsWhateverTheOptions();
    void speedsForTheHistory();
    void columnClicks();
    void groupAddresses();
    void clientIps_data();
    void clientIps();
};

void TestAnalysisOptions::orders_data()
{
    QTest::addColumn<AnalysisOptions>("options");
    QTest::addColumn<QByteArray>("layout");

    const auto row = [](const char *tag, Order order, Qt::SortOrder direction, Grouping grouping,
                         const char *layout) {
        QTest::newRow(tag) << Options(order, direction, grouping) << QByteArray(layout);
    };
    const Grouping client = Grouping::ClientAddress;
    const Grouping user = Grouping::UserName;
    const Qt::SortOrder up = Qt::AscendingOrder;
    const Qt::SortOrder down = Qt::DescendingOrder;
    // clang-format off
    row("client address", Order::ClientAddress, up, client,
        "10.0.0.1(1001 1002) 10.0.0.2(2001) 10.0.0.3(3001) 192.168.0.9(4001 4002 4003)");
    row("client address reversed", Order::ClientAddress, down, client,
        "192.168.0.9(4003 4002 4001) 10.0.0.3(3001) 10.0.0.2(2001) 10.0.0.1(1002 1001)");
    // Groups by their subtotal, largest first; 2001 and 3001 tie and keep the address order.
    row("uploaded", Order::Uploaded, down, client,
        "10.0.0.1(1002 1001) 10.0.0.2(2001) 10.0.0.3(3001) 192.168.0.9(4003 4002 4001)");
    row("uploaded, smallest first", Order::Uploaded, up, client,
        "192.168.0.9(4001 4002 4003) 10.0.0.2(2001) 10.0.0.3(3001) 10.0.0.1(1001 1002)");
    row("downloaded", Order::Downloaded, down, client,
        "10.0.0.1(1001 1002) 192.168.0.9(4001 4003 4002) 10.0.0.2(2001) 10.0.0.3(3001)");
    // A new connection comes after every measured one whichever the direction; so does a group
    // with nothing measured, in user grouping (carol).
    row("download speed", Order::DownloadSpeed, down, client,
        "10.0.0.2(2001) 10.0.0.3(3001) 10.0.0.1(1001 1002) 192.168.0.9(4001 4003 4002)");
    row("download speed, slowest first", Order::DownloadSpeed, up, client,
        "192.168.0.9(4003 4001 4002) 10.0.0.1(1001 1002) 10.0.0.2(2001) 10.0.0.3(3001)");
    row("upload speed", Order::UploadSpeed, down, client,
        "10.0.0.1(1001 1002) 10.0.0.2(2001) 10.0.0.3(3001) 192.168.0.9(4001 4003 4002)");
    row("connections", Order::Connections, down, client,
        "192.168.0.9(4001 4002 4003) 10.0.0.1(1001 1002) 10.0.0.2(2001) 10.0.0.3(3001)");
    row("connections, fewest first", Order::Connections, up, client,
        "10.0.0.2(2001) 10.0.0.3(3001) 10.0.0.1(1001 1002) 192.168.0.9(4001 4002 4003)");
    // A group goes where its first connection goes.
    row("seconds ago", Order::SecondsAgo, down, client,
        "10.0.0.2(2001) 10.0.0.3(3001) 10.0.0.1(1001 1002) 192.168.0.9(4003 4002 4001)");
    row("seconds ago, newest first", Order::SecondsAgo, up, client,
        "10.0.0.1(1002 1001) 192.168.0.9(4001 4002 4003) 10.0.0.2(2001) 10.0.0.3(3001)");
    // Letter case ignored: /delta, /Delta2, /epsilon?x=1 (in byte order /Delta2 would come first).
    row("url", Order::Url, up, client,
        "10.0.0.1(1002 1001) 10.0.0.2(2001) 192.168.0.9(4001 4002 4003) 10.0.0.3(3001)");
    row("url reversed", Order::Url, down, client,
        "10.0.0.1(1001 1002) 10.0.0.3(3001) 192.168.0.9(4003 4002 4001) 10.0.0.2(2001)");
    // Users by name with letter case ignored (in byte order Bob would come before alice).
    row("users by name", Order::ClientAddress, up, user,
        "(no user)(1002 4001 4003) alice(1001 3001) Bob(2001) carol(4002)");
    row("users by download speed", Order::DownloadSpeed, down, user,
        "alice(3001 1001) Bob(2001) (no user)(4001 4003 1002) carol(4002)");
    row("users by connections", Order::Connections, up, user,
        "Bob(2001) carol(4002) alice(1001 3001) (no user)(1002 4001 4003)");
    // clang-format on
}

void TestAnalysisOptions::orders()
{
    QFETCH(AnalysisOptions, options);
    QFETCH(QByteArray, layout);

    const Refresh second = SecondRefresh(options);
    QCOMPARE(second.error, QString());
    QCOMPARE(Layout(second.table), layout);
    // Whatever the order, the grand total is the default grid's, to the last digit.
    QCOMPARE(RowText(second.table, 1), RowText(SecondRefresh(AnalysisOptions()).table, 1));
    QCOMPARE(second.table.shownConnections(), 7);
    QCOMPARE(second.table.reportConnections(), 7);
}

// The rows carry their texts and the subtotals their group's sums, wherever they move.
void TestAnalysisOptions::rowsMoveWithTheirValues()
{
    const Refresh second = SecondRefresh(Options(Order::DownloadSpeed, Qt::AscendingOrder));
    QCOMPARE(RowTexts(second.table),
        Rows({
            Titles,
            "||1.62 KB|14.79 KB||10.00 B/s|4.39 KB/s",
            "     192.168.0.9||||||",
            "192.168.0.9:4003|/epsilon?x=1|30 B|30 B|7.00|0.00 B/s|-500.00 B/s",
            "192.168.0.9:4001|/delta|10 B|3.91 KB|5.00|0.00 B/s|0.00 B/s",
            "192.168.0.9:4002|/Delta2|20 B|20 B|6.00|new|new",
            "||60 B|3.96 KB||0.00 B/s|-500.00 B/s",
            "     10.0.0.1||||||",
            "10.0.0.1:1001|/zeta|100 B|4.88 KB|10.00|10.00 B/s|1000.00 B/s",
            "10.0.0.1:1002|/Alpha|900 B|100 B|1.00|new|new",
            "||1000 B|4.98 KB||10.00 B/s|1000.00 B/s",
            "     10.0.0.2||||||",
            "10.0.0.2:2001|/beta|300 B|2.93 KB|50.00|0.00 B/s|1.95 KB/s",
            "||300 B|2.93 KB||0.00 B/s|1.95 KB/s",
            "     10.0.0.3||||||",
            "10.0.0.3:3001|/gamma|300 B|2.93 KB|50.00|0.00 B/s|1.95 KB/s",
            "||300 B|2.93 KB||0.00 B/s|1.95 KB/s",
        }));
}

// One group per user however many addresses it comes from; "-" and a block without a username
// line are "(no user)".
void TestAnalysisOptions::groupsByUser()
{
    const Refresh second = SecondRefresh(Filtered({}, Grouping::UserName));
    QCOMPARE(second.table.grouping(), Grouping::UserName);
    QCOMPARE(RowTexts(second.table),
        Rows({
            Titles,
            "||1.62 KB|14.79 KB||10.00 B/s|4.39 KB/s",
            "     (no user)||||||",
            "10.0.0.1:1002|/Alpha|900 B|100 B|1.00|new|new",
            "192.168.0.9:4001|/delta|10 B|3.91 KB|5.00|0.00 B/s|0.00 B/s",
            "192.168.0.9:4003|/epsilon?x=1|30 B|30 B|7.00|0.00 B/s|-500.00 B/s",
            "||940 B|4.03 KB||0.00 B/s|-500.00 B/s",
            "     alice||||||",
            "10.0.0.1:1001|/zeta|100 B|4.88 KB|10.00|10.00 B/s|1000.00 B/s",
            "10.0.0.3:3001|/gamma|300 B|2.93 KB|50.00|0.00 B/s|1.95 KB/s",
            "||400 B|7.81 KB||10.00 B/s|2.93 KB/s",
            "     Bob||||||",
            "10.0.0.2:2001|/beta|300 B|2.93 KB|50.00|0.00 B/s|1.95 KB/s",
            "||300 B|2.93 KB||0.00 B/s|1.95 KB/s",
            "     carol||||||",
            "192.168.0.9:4002|/Delta2|20 B|20 B|6.00|new|new",
            "||20 B|20 B||0.00 B/s|0.00 B/s",
        }));
}

void TestAnalysisOptions::filters_data()
{
    QTest::addColumn<AnalysisOptions>("options");
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("shown");

    QTest::newRow("peer") << Filtered("192.168") << QByteArray("192.168.0.9(4001 4002 4003)") << 3;
    QTest::newRow("port") << Filtered(":100") << QByteArray("10.0.0.1(1001 1002)") << 2;
    QTest::newRow("user, letter case ignored")
        << Filtered("ALICE") << QByteArray("10.0.0.1(1001) 10.0.0.3(3001)") << 2;
    QTest::newRow("user, grouped by user")
        << Filtered("alice", Grouping::UserName) << QByteArray("alice(1001 3001)") << 2;
    QTest::newRow("url, letter case ignored")
        << Filtered("DELTA") << QByteArray("192.168.0.9(4001 4002)") << 2;
    QTest::newRow("with an order")
        << Options(Order::DownloadSpeed, Qt::DescendingOrder, Grouping::ClientAddress, "10.0.0.")
        << QByteArray("10.0.0.2(2001) 10.0.0.3(3001) 10.0.0.1(1001 1002)") << 4;
    QTest::newRow("nothing") << Filtered("zzz") << QByteArray() << 0;
    // Not "?" for a character Latin-1 lacks: /epsilon?x=1 holds one.
    QTest::newRow("a character outside Latin-1") << Filtered("€") << QByteArray() << 0;
}

void TestAnalysisOptions::filters()
{
    QFETCH(AnalysisOptions, options);
    QFETCH(QByteArray, layout);
    QFETCH(int, shown);

    const Refresh second = SecondRefresh(options);
    QCOMPARE(second.error, QString());
    QCOMPARE(Layout(second.table), layout);
    QCOMPARE(second.table.shownConnections(), shown);
    QCOMPARE(second.table.reportConnections(), 7);
    QCOMPARE(second.snapshot.size(), 7);
    if (shown == 0)
        QCOMPARE(RowTexts(second.table), Rows({Titles, "||0 B|0 B||0.00 B/s|0.00 B/s"}));

    // The subtotals and the grand total are over what is shown.
    if (options == Filtered("DELTA")) {
        QCOMPARE(RowTexts(second.table),
            Rows({
                Titles,
                "||30 B|3.93 KB||0.00 B/s|0.00 B/s",
                "     192.168.0.9||||||",
                "192.168.0.9:4001|/delta|10 B|3.91 KB|5.00|0.00 B/s|0.00 B/s",
                "192.168.0.9:4002|/Delta2|20 B|20 B|6.00|new|new",
                "||30 B|3.93 KB||0.00 B/s|0.00 B/s",
            }));
    }
}

// A connection the filter hid in one refresh is in the snapshot all the same, and the next
// refresh measures it.
void TestAnalysisOptions::hiddenConnectionsAreStillMeasured()
{
    const Refresh first = Analyse(FirstReport(), {}, Filtered("192.168"));
    QCOMPARE(first.table.shownConnections(), 2);
    QCOMPARE(first.snapshot.size(), 5);
    QCOMPARE(first.snapshot.report(), FirstReport());

    const Refresh second = Analyse(SecondReport(), first.snapshot, Filtered("zeta"));
    QCOMPARE(RowTexts(second.table),
        Rows({
            Titles,
            "||100 B|4.88 KB||10.00 B/s|1000.00 B/s",
            "     10.0.0.1||||||",
            "10.0.0.1:1001|/zeta|100 B|4.88 KB|10.00|10.00 B/s|1000.00 B/s",
            "||100 B|4.88 KB||10.00 B/s|1000.00 B/s",
        }));
}

void TestAnalysisOptions::errorsWhateverTheOptions_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<AnalysisOptions>("options");
    QTest::addColumn<QString>("message");

    const TextList good = CurrentBlock("0x1", "read 1, wrote 1", "192.168.1.20:1", "/good", "1.0");
    QTest::newRow("a connection the filter hides")
        << Report({good, CurrentBlock("0x2", "read x, wrote 1", "10.0.0.7:1", "/bad", "1.0")})
        << Filtered("good") << "'x' is not a valid integer value";
    // The first in address order names its text, whatever the order (later sorts first here).
    QTest::newRow("of two, the first in address order")
        << Report({CurrentBlock("0x3", "read 1, wrote 1", "192.168.1.20:2", "/b", "later"),
               CurrentBlock("0x4", "read 1, wrote y", "10.0.0.7:1", "/a", "1.0")})
        << Options(Order::SecondsAgo, Qt::AscendingOrder) << "'y' is not a valid integer value";
    QTest::newRow("a block cut short, grouped by user")
        << JoinLines(good + good.mid(0, 3)) << Filtered({}, Grouping::UserName)
        << "List index out of bounds (20)";
}

// The error the default grid would show; the grid short, its rows empty but for the titles; the
// snapshot kept for the next report; no speeds, no counts.
void TestAnalysisOptions::errorsWhateverTheOptions()
{
    QFETCH(QByteArray, report);
    QFETCH(AnalysisOptions, options);
    QFETCH(QString, message);

    const Refresh earlier = Analyse(FirstReport(), {}, options);
    QCOMPARE(earlier.error, QString());
    QCOMPARE(Analyse(report, earlier.snapshot, AnalysisOptions()).error, message);

    Refresh refresh = Analyse(FirstReport(), {}, options);
    try {
        refresh.snapshot =
            FillActiveRequests(refresh.table, report, refresh.snapshot, options, &refresh.speeds);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(RowTexts(refresh.table), Rows({Titles, EmptyRow, EmptyRow, EmptyRow, EmptyRow}));
    QCOMPARE(refresh.snapshot.report(), FirstReport());
    QCOMPARE(refresh.table.shownConnections(), 0);
    QCOMPARE(refresh.table.reportConnections(), 0);
    QVERIFY(refresh.speeds.keys.isEmpty());
    QCOMPARE(refresh.speeds.totalDownload, 0.0);
}

// Per group of the grouping in use: its download speed and the bytes it moved since the last
// refresh, over every connection whatever the filter; the totals over all connections.
void TestAnalysisOptions::speedsForTheHistory()
{
    // Against nothing, every connection is new: no speeds, and all its bytes moved.
    const Refresh first = Analyse(FirstReport(), {}, AnalysisOptions());
    QCOMPARE(first.speeds.totalDownload, 0.0);
    QCOMPARE(first.speeds.totalUpload, 0.0);
    QCOMPARE(Keys(first.speeds),
        QStringList(
            {"10.0.0.1 0 3080", "10.0.0.2 0 1300", "10.0.0.3 0 1300", "192.168.0.9 0 4570"}));

    // 1001 moved 2020 bytes and 1002 (new) 1000; 4001 none, 4002 (new) 40, 4003 none: its
    // bytes fell by 500.
    const QStringList byClient = {
        "10.0.0.1 1000 3020", "10.0.0.2 2000 2000", "10.0.0.3 2000 2000", "192.168.0.9 -500 40"};
    const QStringList byUser = {
        "(no user) -500 1000", "Bob 2000 2000", "alice 3000 4020", "carol 0 40"};
    const struct
    {
        AnalysisOptions options;
        QStringList keys;
    } cases[] = {
        {AnalysisOptions(), byClient},
        {Options(Order::DownloadSpeed, Qt::DescendingOrder, Grouping::ClientAddress, "zzz"),
            byClient},
        {Filtered({}, Grouping::UserName), byUser},
        {Options(Order::Url, Qt::AscendingOrder, Grouping::UserName, "carol"), byUser},
    };
    for (const auto &c : cases) {
        const Refresh second = Analyse(SecondReport(), first.snapshot, c.options);
        QCOMPARE(second.error, QString());
        QCOMPARE(second.speeds.totalDownload, 4500.0);
        QCOMPARE(second.speeds.totalUpload, 10.0);
        QCOMPARE(Keys(second.speeds), c.keys);
    }

    // What the history makes of them.
    SpeedHistory history;
    first.speeds.addTo(history, 1000);
    Analyse(SecondReport(), first.snapshot, AnalysisOptions()).speeds.addTo(history, 3000);
    QCOMPARE(history.topKeys(), QStringList({"10.0.0.1", "192.168.0.9", "10.0.0.2", "10.0.0.3"}));
    QCOMPARE(history.bytesMoved(QStringLiteral("10.0.0.1")), 3080 + 3020);
    QCOMPARE(history.totalDownload().last(), QPointF(3000, 4500));
}

// A click on a column title orders by it the way its first click goes; the next click on it
// reverses; the order of a column is the one its title names.
void TestAnalysisOptions::columnClicks()
{
    struct Step
    {
        int column;
        Order order;
        Qt::SortOrder direction;
    };
    const Step steps[] = {
        {0, Order::ClientAddress, Qt::DescendingOrder}, // the default is ordered by Peer
        {0, Order::ClientAddress, Qt::AscendingOrder},
        {6, Order::DownloadSpeed, Qt::DescendingOrder},
        {6, Order::DownloadSpeed, Qt::AscendingOrder}, {5, Order::UploadSpeed, Qt::DescendingOrder},
        {1, Order::Url, Qt::AscendingOrder}, {1, Order::Url, Qt::DescendingOrder},
        {2, Order::Uploaded, Qt::DescendingOrder}, {3, Order::Downloaded, Qt::DescendingOrder},
        {4, Order::SecondsAgo, Qt::DescendingOrder},
        {7, Order::Proxy, Qt::AscendingOrder}, // a merged grid's
        {8, Order::Proxy, Qt::AscendingOrder}, // no such column
    };
    AnalysisOptions options;
    options.grouping = Grouping::UserName;
    options.filter = QStringLiteral("x");
    for (const Step &step : steps) {
        options = options.clickedColumn(step.column);
        QCOMPARE(options.order, step.order);
        QCOMPARE(options.direction, step.direction);
    }
    QCOMPARE(options.grouping, Grouping::UserName);
    QCOMPARE(options.filter, QStringLiteral("x"));
    for (int column = 0; column <= ConnectionsTable::ProxyColumn; ++column)
        QCOMPARE(OrderColumn(ColumnOrder(column)), column);
    QCOMPARE(OrderColumn(Order::Connections), -1);
    QCOMPARE(AnalysisOptions().orderedBy(Order::Connections).direction, Qt::DescendingOrder);
}

// Group headers of clients name the client's address as numbers; users have none.
void TestAnalysisOptions::groupAddresses()
{
    const QByteArray report = Report({
        CurrentBlock("0x1", "read 1, wrote 1", "10.0.0.7:1", "/a", "1.0"),
        CurrentBlock("0x2", "read 1, wrote 1", "[2001:db8::7]:2", "/b", "1.0"),
        CurrentBlock("0x3", "read 1, wrote 1", "[fe80::1%eth0]:3", "/c", "1.0"),
    });
    ClientIp v4;
    v4.ipv4 = 0x0A000007;
    ClientIp v6;
    v6.family = ClientIp::Family::IPv6;
    v6.ipv6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    const QList<std::optional<ClientIp>> expected = {v4, v6, std::nullopt};

    for (const AnalysisOptions &options : {AnalysisOptions(), Filtered("/")}) {
        const Refresh refresh = Analyse(report, {}, options);
        QList<std::optional<ClientIp>> addresses;
        for (int row = 0; row <= refresh.table.rowCount(); ++row) {
            if (row >= 1 && row < refresh.table.rowCount()
                && refresh.table.kind(row) == RowKind::GroupHeader)
                addresses.append(refresh.table.groupAddress(row));
            else
                QVERIFY(!refresh.table.groupAddress(row));
        }
        QCOMPARE(addresses, expected);
    }
    const Refresh byUser = Analyse(report, {}, Filtered({}, Grouping::UserName));
    QCOMPARE(byUser.table.kind(2), RowKind::GroupHeader);
    QVERIFY(!byUser.table.groupAddress(2));
}

void TestAnalysisOptions::clientIps_data()
{
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<bool>("isAddress");

    QTest::newRow("address and port") << QByteArray("10.0.0.7:3311") << true;
    QTest::newRow("leading zeros") << QByteArray("010.000.0.7:1") << true;
    QTest::newRow("an octet over 255") << QByteArray("10.0.0.263:1") << false;
    QTest::newRow("three octets") << QByteArray("10.0.7:11") << false;
    QTest::newRow("five octets") << QByteArray("10.0.0.0.7:1") << false;
    QTest::newRow("four digits") << QByteArray("0010.0.0.7:1") << false;
    QTest::newRow("a point at the end") << QByteArray("10.0.0.7.:1") << false;
    QTest::newRow("a letter") << QByteArray("10.0.0.7a:1") << false;
}

// An IPv4 key is taken for the address only where the peer writes it plainly: 10.0.0.263 has
// the key of 10.0.1.7, which is not its address.
void TestAnalysisOptions::clientIps()
{
    QFETCH(QByteArray, peer);
    QFETCH(bool, isAddress);

    const QByteArray line = "\tremote: " + peer;
    const ClientKeyValue key = ClientKeyOf(line, PeerOf(line));
    const std::optional<ClientIp> ip = ClientIpOf(key.family, key.high, key.low, PeerOf(line));
    QCOMPARE(ip.has_value(), isAddress);
    if (isAddress)
        QCOMPARE(ip->ipv4, 0x0A000007u);
}

QTEST_GUILESS_MAIN(TestAnalysisOptions)
#include "tst_analysisoptions.moc"
