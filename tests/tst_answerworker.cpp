// SPDX-License-Identifier: GPL-3.0-or-later
// The worker that makes answers ready off the window's thread: what comes back, errors handed
// back as texts, the owner's event loop free while a large report is analysed, and a worker that
// goes while a job is under way.
#include "ReportFixture.h"
#include "monitor/AnswerWorker.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// An active_requests report of `count` connections in today's layout, spread over 100 clients.
QByteArray Report(int count, const char *seconds = "2.5")
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "Connection: 0x" + n + "\n\tFD 1, read 10, wrote " + n
                + "\n\tFD desc: x\n\tin: buf 0x1\n\tremote: 10.0." + QByteArray::number(i % 100)
                + ".1:" + QByteArray::number(1000 + i)
                + "\n\tlocal: 127.0.0.1:3128\n\tnrequests: 1\nuri http://a/" + n
                + "\nlogType TCP_MISS\nout.offset 0\nreq_sz 1\nentry 0x1\nstart 1.0 (" + seconds
                + " seconds ago)\nusername -\n\n";
    }
    return body;
}

PreparedAnswer Run(AnswerWorker &worker, AnswerJob job)
{
    QSignalSpy finished(&worker, &AnswerWorker::finished);
    worker.start(std::move(job));
    if (!finished.wait(60000))
        return {};
    return worker.take();
}

} // namespace

class TestAnswerWorker : public QObject
{
    Q_OBJECT

private slots:
    void answersComeBack();
    void errorsComeBackAsTexts();
    void ownerStaysFreeWhileAnalysing();
    void goesWhileBusy();
};

void TestAnswerWorker::answersComeBack()
{
    AnswerWorker worker;
    QVERIFY(!worker.busy());
    AnswerJob text;
    text.body = "a\nb";
    PreparedAnswer answer = Run(worker, std::move(text));
    QVERIFY(!worker.busy());
    QCOMPARE(answer.kind, AnswerJob::Kind::Text);
    QCOMPARE(answer.text.text, QByteArray("a\r\nb\r\n"));
    QCOMPARE(answer.text.lines.count(), 3);

    // Two refreshes: the second is measured against the first one's snapshot.
    AnswerJob first;
    first.kind = AnswerJob::Kind::ActiveRequests;
    first.body = Report(3);
    answer = Run(worker, std::move(first));
    QVERIFY(answer.error.isEmpty());
    QVERIFY(answer.snapshot);
    QCOMPARE(RowText(answer.table, 0), QByteArray("Peer|URL|UL|DL|Sec. ago|UL Speed|DL Speed"));
    QCOMPARE(answer.table.cellText(5, 3), QByteArray("new"));
    QCOMPARE(answer.speeds.keys.size(), 3); // what each client moved, for the speed history

    // The user's choices go with the job.
    AnswerJob second;
    second.kind = AnswerJob::Kind::ActiveRequests;
    second.body = Report(3, "3.5");
    second.previous = *answer.snapshot;
    second.titles = true;
    second.options.filter = QStringLiteral("10.0.1.");
    answer = Run(worker, std::move(second));
    QVERIFY(answer.error.isEmpty());
    QCOMPARE(answer.table.cellText(0, 3), QByteArray("10.0.1.1:1001"));
    QCOMPARE(answer.table.cellText(5, 3), QByteArray("0.00 B/s"));
    QCOMPARE(answer.table.shownConnections(), 1);
    QCOMPARE(answer.snapshot->size(), 3);
}

// The analysis's error comes back as its text, with the short grid it leaves and no snapshot;
// the titles stay as the grid had them.
void TestAnswerWorker::errorsComeBackAsTexts()
{
    AnswerWorker worker;
    for (bool titles : { false, true }) {
        AnswerJob job;
        job.kind = AnswerJob::Kind::ActiveRequests;
        job.body = "Connection: 0x1\n\tFD 1, read 1, wrote 1\n";
        job.titles = titles;
        const PreparedAnswer answer = Run(worker, std::move(job));
        QCOMPARE(answer.error, QStringLiteral("List index out of bounds (4)"));
        QVERIFY(!answer.snapshot);
        QCOMPARE(answer.table.rowCount(), 5);
        QCOMPARE(answer.table.hasTitles(), titles);
    }
}

// While a report of 100,000 connections is analysed, the owner's thread goes on with its events.
void TestAnswerWorker::ownerStaysFreeWhileAnalysing()
{
    AnswerWorker worker;
    AnswerJob job;
    job.kind = AnswerJob::Kind::ActiveRequests;
    job.body = Report(100000);
    int ticks = 0;
    int ticksWhenDone = -1;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    connect(&worker, &AnswerWorker::finished, this, [&] { ticksWhenDone = ticks; });
    tick.start();
    worker.start(std::move(job));
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhenDone >= 0, 60000);
    QVERIFY2(ticksWhenDone > 0, "the owner's events waited for the analysis");
    QCOMPARE(worker.take().table.rowCount(), 2 + 100 * 2 + 100000);
}

void TestAnswerWorker::goesWhileBusy()
{
    auto worker = std::make_unique<AnswerWorker>();
    AnswerJob job;
    job.kind = AnswerJob::Kind::ActiveRequests;
    job.body = Report(20000);
    worker->start(std::move(job));
    worker.reset(); // waits for the job, drops its result
    QTest::qWait(10); // nothing from it comes late
}

QTEST_GUILESS_MAIN(TestAnswerWorker)
#include "tst_answerworker.moc"
