// SPDX-License-Identifier: GPL-3.0-or-later
// Analysis jobs on the shared pool: what comes back, errors handed back as texts, the owner's
// event loop free while a large report is analysed, each owner's jobs in order, several owners
// on few threads, an owner that goes while its job runs, and a value let go of on a worker.
#include "MadeUpBlocks.h"
#include "monitor/PreparedAnswer.h"
#include "session/AnalysisPool.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

// An active_requests report of `count` connections in today's layout, spread over 100 clients.
QByteArray ManyConnections(int count, const char *seconds = "2.5")
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += Report(CurrentBlock("0x" + n, "read 10, wrote " + n,
            "10.0." + QByteArray::number(i % 100) + ".1:" + QByteArray::number(1000 + i),
            "http://a/" + n, seconds));
    }
    return body;
}

// Runs `work` on `queue` and waits for its result.
PreparedAnswer Run(AnalysisQueue<PreparedAnswer> &queue, std::function<PreparedAnswer()> work)
{
    std::optional<PreparedAnswer> result;
    queue.run(std::move(work), [&result](PreparedAnswer answer) { result = std::move(answer); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        return {};
    return std::move(*result);
}

} // namespace

class TestAnalysisQueue : public QObject
{
    Q_OBJECT

private slots:
    void answersComeBack();
    void errorsComeBackAsTexts();
    void ownerStaysFreeWhileAnalysing();
    void jobsOfOneOwnerStayInOrder();
    void ownersShareFewThreads();
    void ownerGoneWhileItsJobRuns();
    void valueLetGoOnAWorker();
};

void TestAnalysisQueue::answersComeBack()
{
    QObject owner;
    AnalysisQueue<PreparedAnswer> queue(AnalysisPool::shared(), &owner);
    QVERIFY(!queue.busy());
    PreparedAnswer answer = Run(queue, [] { return PrepareText("a\nb"); });
    QVERIFY(!queue.busy());
    const ViewText &text = std::get<TextAnswer>(answer.made).text;
    QCOMPARE(text.text, QByteArray("a\nb\n"));
    QCOMPARE(text.lines.count(), 3);

    // Two refreshes: the second is measured against the first one's snapshot.
    answer = Run(queue, [] { return PrepareGrid(ManyConnections(3), {}, {}, false); });
    QVERIFY(answer.error.isEmpty());
    QVERIFY(answer.snapshot());
    const GridAnswer *grid = &std::get<GridAnswer>(answer.made);
    QCOMPARE(RowText(grid->table, 0), QByteArray("Peer|URL|UL|DL|Sec. ago|UL Speed|DL Speed"));
    QCOMPARE(grid->table.cellText(5, 3), QByteArray("new"));
    QCOMPARE(grid->speeds.keys.size(), 3); // what each client moved, for the speed history

    // The user's choices go with the job.
    AnalysisOptions filtered;
    filtered.filter = QStringLiteral("10.0.1.");
    answer = Run(queue, [previous = *answer.snapshot(), filtered] {
        return PrepareGrid(ManyConnections(3, "3.5"), previous, filtered, true);
    });
    QVERIFY(answer.error.isEmpty());
    grid = &std::get<GridAnswer>(answer.made);
    QCOMPARE(grid->table.cellText(0, 3), QByteArray("10.0.1.1:1001"));
    QCOMPARE(grid->table.cellText(5, 3), QByteArray("0.00 B/s"));
    QCOMPARE(grid->table.shownConnections(), 1);
    QCOMPARE(answer.snapshot()->size(), 3);

    // As numbers, measured against the same snapshot.
    answer = Run(queue, [previous = *answer.snapshot()] {
        return PrepareReadings(ManyConnections(3, "4.5"), previous);
    });
    const ConnectionReadings &readings = std::get<ConnectionReadings>(answer.made);
    QCOMPARE(readings.connections.size(), size_t(3));
    QVERIFY(!readings.connections[1].isNew);
    QVERIFY(answer.snapshot());
}

// The analysis's error comes back as its text, with the short grid it leaves and no snapshot;
// the titles stay as the grid had them.
void TestAnalysisQueue::errorsComeBackAsTexts()
{
    QObject owner;
    AnalysisQueue<PreparedAnswer> queue(AnalysisPool::shared(), &owner);
    for (bool titles : {false, true}) {
        const PreparedAnswer answer = Run(queue, [titles] {
            return PrepareGrid("Connection: 0x1\n\tFD 1, read 1, wrote 1\n", {}, {}, titles);
        });
        QCOMPARE(answer.error, QStringLiteral("List index out of bounds (4)"));
        QVERIFY(!answer.snapshot());
        const ConnectionsTable &table = std::get<GridAnswer>(answer.made).table;
        QCOMPARE(table.rowCount(), 5);
        QCOMPARE(table.hasTitles(), titles);
    }
}

// While a report of 100,000 connections is analysed, the owner's thread goes on with its events.
void TestAnalysisQueue::ownerStaysFreeWhileAnalysing()
{
    QObject owner;
    AnalysisQueue<PreparedAnswer> queue(AnalysisPool::shared(), &owner);
    QByteArray body = ManyConnections(100000);
    int ticks = 0;
    int ticksWhenDone = -1;
    int rows = 0;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start();
    queue.run(
        [body = std::move(body)]() mutable { return PrepareGrid(std::move(body), {}, {}, false); },
        [&](PreparedAnswer answer) {
            ticksWhenDone = ticks;
            rows = std::get<GridAnswer>(answer.made).table.rowCount();
        });
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhenDone >= 0, 60000);
    QVERIFY2(ticksWhenDone > 0, "the owner's events waited for the analysis");
    QCOMPARE(rows, 2 + 100 * 2 + 100000);
}

// A long job given first still comes back first, on a pool with threads to spare, and the jobs
// after it start only once it has ended.
void TestAnalysisQueue::jobsOfOneOwnerStayInOrder()
{
    AnalysisPool pool(2);
    QObject owner;
    AnalysisQueue<int> queue(pool, &owner);
    QSemaphore firstMayEnd;
    std::atomic<bool> firstEnded = false;
    std::atomic<int> startedEarly = 0;
    QList<int> order;
    queue.run(
        [&] {
            firstMayEnd.acquire();
            firstEnded = true;
            return 1;
        },
        [&order](int n) { order << n; });
    for (int n : {2, 3}) {
        queue.run(
            [&, n] {
                if (!firstEnded)
                    ++startedEarly;
                return n;
            },
            [&order](int result) { order << result; });
    }
    QVERIFY(queue.busy());
    firstMayEnd.release();
    QTRY_COMPARE(order, (QList<int> {1, 2, 3}));
    QCOMPARE(startedEarly.load(), 0);
    QVERIFY(!queue.busy());
}

// Five owners on a pool of two threads: never more than two jobs at once, every result home.
void TestAnalysisQueue::ownersShareFewThreads()
{
    AnalysisPool pool(2);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    QList<int> results;
    std::vector<std::unique_ptr<QObject>> owners;
    std::vector<std::unique_ptr<AnalysisQueue<int>>> queues;
    for (int i = 0; i < 5; ++i) {
        owners.push_back(std::make_unique<QObject>());
        queues.push_back(std::make_unique<AnalysisQueue<int>>(pool, owners.back().get()));
        for (int k = 0; k < 3; ++k) {
            queues.back()->run(
                [&, i] {
                    const int now = ++running;
                    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) { }
                    PrepareGrid(ManyConnections(2000), {}, {}, false);
                    --running;
                    return i;
                },
                [&results](int n) { results << n; });
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 15, 60000);
    QVERIFY(most <= 2);
    std::sort(results.begin(), results.end());
    QCOMPARE(results, (QList<int> {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
}

// An owner that goes while its job runs never hears of the job again; the job ends on its own.
void TestAnalysisQueue::ownerGoneWhileItsJobRuns()
{
    AnalysisPool pool(1);
    QSemaphore jobStarted, jobMayEnd;
    bool delivered = false;
    {
        QObject owner;
        AnalysisQueue<int> queue(pool, &owner);
        queue.run(
            [&] {
                jobStarted.release();
                jobMayEnd.acquire();
                return 1;
            },
            [&delivered](int) { delivered = true; });
        jobStarted.acquire();
    }
    jobMayEnd.release();
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!delivered);

    // Its result on the way, the queue goes and its owner stays: the result is dropped.
    QObject owner;
    auto queue = std::make_unique<AnalysisQueue<int>>(pool, &owner);
    queue->run([] { return 2; }, [&delivered](int) { delivered = true; });
    pool.waitForDone();
    queue.reset();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!delivered);
}

void TestAnalysisQueue::valueLetGoOnAWorker()
{
    AnalysisPool pool(1);
    // A promise rather than a QSemaphore: the race checker sees through the standard library's
    // hand-over, not through Qt's own.
    std::promise<std::thread::id> goneOn;
    std::future<std::thread::id> gone = goneOn.get_future();
    auto value = std::shared_ptr<int>(new int(1), [&goneOn](const int *p) {
        delete p;
        goneOn.set_value(std::this_thread::get_id());
    });
    LetGoOnPool(pool, std::move(value));
    QCOMPARE(gone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    QVERIFY(gone.get() != std::this_thread::get_id());
}

QTEST_GUILESS_MAIN(TestAnalysisQueue)
#include "tst_analysisqueue.moc"
