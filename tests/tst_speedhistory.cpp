// SPDX-License-Identifier: GPL-3.0-or-later
// The speed history behind the chart: the series, the five keys that moved the most bytes, and the
// 15-minute window as refreshes come at varying periods.
#include "monitor/SpeedHistory.h"

#include <QTest>

namespace {

// A refresh script: refreshes separated by ";", each "SECONDS key:bytes key:bytes ...". Every
// key's download speed is its byte count, the totals their sums.
void Play(SpeedHistory &history, const QString &script)
{
    for (const QString &refresh : script.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = refresh.split(u' ', Qt::SkipEmptyParts);
        QList<SpeedHistory::KeySample> keys;
        double total = 0;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QStringList kv = parts[i].split(u':');
            const qint64 bytes = kv[1].toLongLong();
            keys.append({kv[0], double(bytes), bytes});
            total += double(bytes);
        }
        history.add(parts[0].toLongLong() * 1000, total, total / 2, keys);
    }
}

QList<double> Ys(const QList<QPointF> &points)
{
    QList<double> ys;
    for (const QPointF &p : points)
        ys.append(p.y());
    return ys;
}

QList<qint64> Xs(const QList<QPointF> &points)
{
    QList<qint64> xs;
    for (const QPointF &p : points)
        xs.append(qint64(p.x()));
    return xs;
}

} // namespace

class TestSpeedHistory : public QObject
{
    Q_OBJECT

private slots:
    void topKeys_data();
    void topKeys();
    void series();
    void periods_data();
    void periods();
};

void TestSpeedHistory::topKeys_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<QList<qint64>>("bytes");

    using L = QList<qint64>;
    QTest::newRow("fewer than five, most first")
        << "0 a:10 b:30" << QStringList {"b", "a"} << L {30, 10};
    QTest::newRow("only the five largest")
        << "0 a:1 b:7 c:3 d:6 e:2 f:5 g:4" << QStringList {"b", "d", "f", "g", "c"}
        << L {7, 6, 5, 4, 3};
    QTest::newRow("ties go to the first text")
        << "0 c:5 a:5 b:5" << QStringList {"a", "b", "c"} << L {5, 5, 5};
    QTest::newRow("a key that moved nothing is not ranked")
        << "0 a:0 b:5" << QStringList {"b"} << L {5};
    QTest::newRow("bytes add up over refreshes")
        << "0 a:100 b:50; 10 b:80" << QStringList {"b", "a"} << L {130, 100};
    QTest::newRow("traffic moves the ranking") << "0 a:100 b:50 c:10; 5 c:200; 10 b:60"
                                               << QStringList {"c", "b", "a"} << L {210, 110, 100};
    QTest::newRow("exactly 15 minutes old stays")
        << "0 a:1000; 900 b:10" << QStringList {"a", "b"} << L {1000, 10};
    QTest::newRow("older than 15 minutes falls out")
        << "0 a:1000; 600 b:10; 901 b:10" << QStringList {"b"} << L {20};
    QTest::newRow("gone and back within the window")
        << "0 a:100; 10 b:50; 20 a:30" << QStringList {"a", "b"} << L {130, 50};
    QTest::newRow("back after its old bytes left")
        << "0 a:100; 10 b:50; 905 a:30" << QStringList {"b", "a"} << L {50, 30};
    QTest::newRow("forgotten, then back as another key took its place")
        << "0 a:100; 901 b:5; 902 a:7" << QStringList {"a", "b"} << L {7, 5};
    QTest::newRow("negative bytes count as none") << "0 a:-50 b:10" << QStringList {"b"} << L {10};
    QTest::newRow("a key named twice adds up")
        << "0 a:10 b:20 a:15" << QStringList {"a", "b"} << L {25, 20};
    QTest::newRow("clock set back starts afresh")
        << "100 a:50; 50 b:10" << QStringList {"b"} << L {10};
}

void TestSpeedHistory::topKeys()
{
    QFETCH(QString, script);
    QFETCH(QStringList, top);
    QFETCH(QList<qint64>, bytes);

    SpeedHistory history;
    Play(history, script);
    QCOMPARE(history.topKeys(), top);
    QList<qint64> moved;
    for (const QString &key : top)
        moved.append(history.bytesMoved(key));
    QCOMPARE(moved, bytes);
}

void TestSpeedHistory::series()
{
    SpeedHistory history;
    QVERIFY(history.isEmpty());
    QVERIFY(history.totalDownload().isEmpty());

    const qint64 t0 = 1700000000000; // any wall-clock time
    history.add(t0, 3000.5, 120, {{"10.0.0.7", 2500.5, 5000}, {"10.0.0.9", 500, 900}});
    history.add(t0 + 5000, 1024, 64, {{"10.0.0.9", 1024, 4096}});
    history.add(t0 + 6000, 0, 0, {});
    history.add(t0 + 16000, 1048577, 7, {{"10.0.0.7", 1048577, 1048577}});

    const QList<qint64> times {t0, t0 + 5000, t0 + 6000, t0 + 16000};
    QCOMPARE(Xs(history.totalDownload()), times);
    QCOMPARE(Ys(history.totalDownload()), (QList<double> {3000.5, 1024, 0, 1048577}));
    QCOMPARE(Xs(history.totalUpload()), times);
    QCOMPARE(Ys(history.totalUpload()), (QList<double> {120, 64, 0, 7}));
    QCOMPARE(history.latestTime(), t0 + 16000);

    // A key's series shares the totals' times, with 0 where the key was absent.
    QCOMPARE(Xs(history.download("10.0.0.7")), times);
    QCOMPARE(Ys(history.download("10.0.0.7")), (QList<double> {2500.5, 0, 0, 1048577}));
    QCOMPARE(Ys(history.download("10.0.0.9")), (QList<double> {500, 1024, 0, 0}));
    QCOMPARE(Ys(history.download("nobody")), (QList<double> {0, 0, 0, 0}));
    QCOMPARE(history.topKeys(), (QStringList {"10.0.0.7", "10.0.0.9"}));

    history.clear();
    QVERIFY(history.isEmpty());
    QVERIFY(history.topKeys().isEmpty());
    QCOMPARE(history.bytesMoved("10.0.0.7"), 0);
}

void TestSpeedHistory::periods_data()
{
    QTest::addColumn<QList<int>>("periodsMs"); // repeated in turn
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("spanMs"); // latest minus oldest time kept

    QTest::newRow("every second for 20 minutes") << QList<int> {1000} << 1200 << 901 << 900000ll;
    QTest::newRow("every 5 s for 20 minutes") << QList<int> {5000} << 240 << 181 << 900000ll;
    QTest::newRow("every 7 s: the window's edge between points")
        << QList<int> {7000} << 200 << 129 << 896000ll;
    QTest::newRow("1 s and 59 s in turn") << QList<int> {1000, 59000} << 100 << 31 << 900000ll;
    QTest::newRow("Go pressed between ticks: the ring is full early")
        << QList<int> {500} << 2000 << 901 << 450000ll;
    QTest::newRow("a pause longer than the window") << QList<int> {1000, 901000} << 3 << 1 << 0ll;
    QTest::newRow("a few refreshes") << QList<int> {2000} << 3 << 3 << 4000ll;
}

void TestSpeedHistory::periods()
{
    QFETCH(QList<int>, periodsMs);
    QFETCH(int, refreshes);
    QFETCH(int, size);
    QFETCH(qint64, spanMs);

    SpeedHistory history;
    qint64 t = 0;
    for (int i = 0; i < refreshes; ++i) {
        // One client moves a byte per refresh; another only at the first one.
        QList<SpeedHistory::KeySample> keys {{"steady", 1, 1}};
        if (i == 0)
            keys.append({"once", 1, 1000});
        history.add(t, i, 0, keys);
        t += periodsMs[i % periodsMs.size()];
    }
    QCOMPARE(history.size(), size);
    const QList<QPointF> points = history.totalDownload();
    QCOMPARE(points.size(), size);
    QCOMPARE(qint64(points.last().x() - points.first().x()), spanMs);
    QCOMPARE(points.last().y(), double(refreshes - 1)); // the newest is always kept
    QCOMPARE(history.download("steady").size(), size);
    QCOMPARE(history.bytesMoved("steady"), qint64(size));
    QCOMPARE(history.bytesMoved("once"), size == refreshes ? 1000 : 0);
    QCOMPARE(history.topKeys().contains("once"), size == refreshes);
}

QTEST_GUILESS_MAIN(TestSpeedHistory)
#include "tst_speedhistory.moc"
