// SPDX-License-Identifier: GPL-3.0-or-later
// The turns of auto-refresh: the period box's text and the tick counter, to its far end.
#include "monitor/RefreshSchedule.h"

#include <QTest>

class TestRefreshSchedule : public QObject
{
    Q_OBJECT

private slots:
    void periodText_data();
    void periodText();
    void turnsAtTheCountersFarEnd();
};

void TestRefreshSchedule::periodText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("period");

    QTest::newRow("-3") << QByteArray("-3") << -3;
    QTest::newRow("leading blank") << QByteArray(" 7") << 7;
    QTest::newRow("trailing blank") << QByteArray("7 ") << 5;
    QTest::newRow("letters") << QByteArray("abc") << 5;
    QTest::newRow("empty") << QByteArray("") << 5;
    QTest::newRow("$A") << QByteArray("$A") << 10;
    QTest::newRow("0x7FFFFFFF") << QByteArray("0x7FFFFFFF") << 2147483647;
    QTest::newRow("0x80000000") << QByteArray("0x80000000") << int(0x80000000u);
    QTest::newRow("2147483648") << QByteArray("2147483648") << 5;
    QTest::newRow("0") << QByteArray("0") << 5;
    QTest::newRow("-0") << QByteArray("-0") << 5;
}

void TestRefreshSchedule::periodText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, period);
    RefreshSchedule schedule;
    schedule.setPeriodText(text);
    QCOMPARE(schedule.period(), period);
}

// The counter wraps from the largest to the smallest 32-bit count, and a multiple of the period
// is a turn on either side of the wrap.
void TestRefreshSchedule::turnsAtTheCountersFarEnd()
{
    RefreshSchedule schedule(0x7FFFFFFE);
    schedule.setPeriodText("1");
    QVERIFY(schedule.tick());
    QCOMPARE(schedule.ticks(), 0x7FFFFFFF);
    QVERIFY(schedule.tick());
    QCOMPARE(schedule.ticks(), int(0x80000000u));

    // Every third count: the counter's multiples of 3 on both sides of the wrap.
    RefreshSchedule everyThird(0x7FFFFFFC);
    everyThird.setPeriodText("-3");
    QList<bool> turns;
    for (int i = 0; i < 6; ++i)
        turns << everyThird.tick();
    QCOMPARE(everyThird.ticks(), -2147483646);
    QCOMPARE(turns, (QList<bool> {false, true, false, false, false, true}));
}

QTEST_GUILESS_MAIN(TestRefreshSchedule)
#include "tst_refreshschedule.moc"
