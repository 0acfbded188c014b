// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's table model as views see it: consistent signals while refreshes grow and shrink it,
// a current row and scroll position that survive a refresh, and the row kinds the delegate reads.
#include "MadeUpBlocks.h"
#include "monitor/ActiveRequests.h"
#include "ui/ConnectionsModel.h"
#include "util/Errors.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

// An active_requests report of `count` connections from one client, in today's layout.
QByteArray ManyConnections(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += Report(CurrentBlock("0x" + n, "read 10, wrote " + n,
            "10.0.0.1:" + QByteArray::number(1000 + i), "http://a/" + n, "2.5"));
    }
    return body;
}

// One refresh as the window makes it: the analysis into a table of its own, which the model then
// takes whole, also when the analysis failed.
void Refresh(ConnectionsModel &model, const QByteArray &report, ConnectionSnapshot &snapshot)
{
    ConnectionsTable table;
    if (model.table().hasTitles())
        table.setTitles();
    try {
        snapshot = FillActiveRequests(table, report, snapshot);
    } catch (const Error &) {
        model.setTable(std::move(table));
        throw;
    }
    model.setTable(std::move(table));
}

} // namespace

class TestConnectionsModel : public QObject
{
    Q_OBJECT

private slots:
    void refreshesKeepTheModelConsistent();
    void currentRowAndScrollSurviveARefresh();
};

void TestConnectionsModel::refreshesKeepTheModelConsistent()
{
    ConnectionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ConnectionSnapshot snapshot;
    for (int count : {3, 40, 1, 0, 40, 40})
        Refresh(model, ManyConnections(count), snapshot);
    // Total, group, 40 connections, subtotal; the titles are the header, and a grid row more.
    QCOMPARE(model.rowCount(), 1 + 1 + 40 + 1);
    QCOMPARE(model.gridRowCount(), 1 + 1 + 1 + 40 + 1);
    QCOMPARE(
        model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Peer"));
    QCOMPARE(
        model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("10.0.0.1:1000"));
    QCOMPARE(model.data(model.index(2, 6), Qt::DisplayRole).toString(), QStringLiteral("0.00 B/s"));

    // What each row is, for the delegate.
    const auto kind = [&model](int row) {
        return RowKind(model.data(model.index(row, 3), ConnectionsModel::RowKindRole).toInt());
    };
    QCOMPARE(kind(0), RowKind::GrandTotal);
    QCOMPARE(kind(1), RowKind::GroupHeader);
    QCOMPARE(kind(2), RowKind::Connection);
    QCOMPARE(kind(41), RowKind::Connection);
    QCOMPARE(kind(42), RowKind::Subtotal);

    // A failed analysis leaves the five rows it promises, and the view hears of it.
    QVERIFY_THROWS_EXCEPTION(Error, Refresh(model, "Connection: 0x1\n", snapshot));
    QCOMPARE(model.rowCount(QModelIndex()), 4);
    QCOMPARE(kind(0), RowKind::GrandTotal);
    QCOMPARE(kind(3), RowKind::Empty);
    QCOMPARE(
        model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Peer"));
}

void TestConnectionsModel::currentRowAndScrollSurviveARefresh()
{
    ConnectionsModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ConnectionSnapshot snapshot;
    Refresh(model, ManyConnections(200), snapshot);
    view.setCurrentIndex(model.index(120, 0));
    view.scrollTo(model.index(120, 0));
    const int scrolled = view.verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    Refresh(model, ManyConnections(210), snapshot);
    QCOMPARE(view.currentIndex().row(), 120);
    QCOMPARE(view.verticalScrollBar()->value(), scrolled);
}

QTEST_MAIN(TestConnectionsModel)
#include "tst_connectionsmodel.moc"
