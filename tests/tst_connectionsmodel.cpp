// The grid's table model as views see it: consistent signals while refreshes grow and shrink it,
// and a current row and scroll position that survive a refresh; and its cell texts, kept in one
// shared buffer, against a plain grid through long runs of writes.
#include "TableGrid.h"
#include "monitor/ActiveRequests.h"
#include "ui/ConnectionsModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

// An active_requests report of `count` connections from one client, in today's layout.
TextList Report(int count)
{
    TextList lines;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lines << "Connection: 0x" + n << "\tFD 1, read 10, wrote " + n << "\tFD desc: x"
              << "\tin: buf 0x1" << "\tremote: 10.0.0.1:" + QByteArray::number(1000 + i)
              << "\tlocal: 127.0.0.1:3128" << "\tnrequests: 1" << "uri http://a/" + n
              << "logType TCP_MISS" << "out.offset 0" << "req_sz 1" << "entry 0x1"
              << "start 1.0 (2.5 seconds ago)" << "username -" << "";
    }
    return lines;
}

} // namespace

class TestConnectionsModel : public QObject
{
    Q_OBJECT

private slots:
    void refreshesKeepTheModelConsistent();
    void currentRowAndScrollSurviveARefresh();
    void cellTextsSurviveRewrites_data();
    void cellTextsSurviveRewrites();
};

void TestConnectionsModel::refreshesKeepTheModelConsistent()
{
    ConnectionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    RecordLists lists;
    for (int count : { 3, 40, 1, 0, 40, 40 }) {
        const ConnectionsBatch batch(model);
        FillActiveRequests(model, Report(count), lists);
    }
    QCOMPARE(model.rowCount(), 2 + 2 + 40); // total, group, 40 connections, subtotal
    QCOMPARE(model.rowCount(QModelIndex()), model.rowCount() - 1); // the title row is the header
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Peer"));
    QCOMPARE(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("10.0.0.1:1000"));

    // A failed analysis leaves the five rows it promises, and the view hears of it.
    {
        const ConnectionsBatch batch(model);
        QVERIFY_THROWS_EXCEPTION(Error, FillActiveRequests(model, { "Connection: 0x1" }, lists));
    }
    QCOMPARE(model.rowCount(QModelIndex()), 4);
}

void TestConnectionsModel::currentRowAndScrollSurviveARefresh()
{
    ConnectionsModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RecordLists lists;
    {
        const ConnectionsBatch batch(model);
        FillActiveRequests(model, Report(200), lists);
    }
    view.setCurrentIndex(model.index(120, 0));
    view.scrollTo(model.index(120, 0));
    const int scrolled = view.verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    {
        const ConnectionsBatch batch(model);
        FillActiveRequests(model, Report(210), lists);
    }
    QCOMPARE(view.currentIndex().row(), 120);
    QCOMPARE(view.verticalScrollBar()->value(), scrolled);
}


void TestConnectionsModel::cellTextsSurviveRewrites_data()
{
    QTest::addColumn<int>("longestText");
    // Short texts as in a real grid, and long ones that make the buffer compact again and again.
    QTest::newRow("cell-sized texts") << 40;
    QTest::newRow("texts of kilobytes") << 9000;
}

void TestConnectionsModel::cellTextsSurviveRewrites()
{
    QFETCH(int, longestText);
    ConnectionsModel model;
    TableGrid expected(model.rowCount());
    QRandomGenerator random(20261215);
    for (int step = 0; step < 20000; ++step) {
        const int rows = model.rowCount();
        const int pick = random.bounded(100);
        if (pick < 2) {
            const int count = 1 + random.bounded(60);
            model.setRowCount(count);
            expected.setRowCount(count);
        } else if (pick < 5) {
            const int row = random.bounded(rows);
            model.clearRow(row);
            expected.clearRow(row);
        } else {
            const int row = random.bounded(rows);
            const int column = random.bounded(ConnectionsModel::Columns);
            const QByteArray text(random.bounded(longestText + 1), char('a' + step % 26));
            model.setCell(column, row, text);
            expected.setCell(column, row, text);
        }
        if (step % 1000 == 999 || step == 19999) {
            QCOMPARE(model.rowCount(), expected.rowCount());
            for (int row = 0; row < expected.rowCount(); ++row)
                for (int column = 0; column < ConnectionsModel::Columns; ++column)
                    QCOMPARE(model.cell(column, row), expected.cell(column, row));
        }
    }
}

QTEST_MAIN(TestConnectionsModel)
#include "tst_connectionsmodel.moc"
