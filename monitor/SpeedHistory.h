// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

// The transfer speeds of the last 15 minutes, fed once per refresh, for the speed history chart.
//
// Each refresh adds one point: its time (milliseconds since the epoch), the total download and
// upload speed, and for each client (or user) key its download speed and the bytes it moved since
// the previous refresh. From these the history answers
//   - the total download and upload series: one point per refresh, oldest first, x the time and
//     y the speed in bytes per second;
//   - the top keys: the five keys that moved the most bytes within the window, most first, a
//     tie going to the key that sorts first as text; only keys that moved something count;
//   - a key's download series: one point per refresh, the same times as the totals, 0 where the
//     key was absent.
//
// The window is the 15 minutes up to the latest point: a point older than that falls out when
// the next one is added. Points live in a ring of Capacity refreshes. The auto-refresh period is
// at least one second, so 15 minutes hold at most 901 of them (both ends counted); when refreshes
// come closer (a Go pressed between two ticks, a tick a little early) the oldest point makes room
// early, and the chart then spans slightly less than 15 minutes, never more memory.
//
// A key costs nothing in a refresh where both its speed and its bytes are 0: per refresh only the
// keys with a speed or bytes are kept (16 bytes each), and a key is forgotten once its last such
// refresh has left the window. So 10,000 clients of whom a hundred move data cost a hundred
// samples a refresh, not 10,000 rings of 901 points. Speeds of keys are kept as float (7 digits,
// more than a chart shows); the totals and the byte counts exactly.
//
// Input the history does not take as given: a time earlier than the latest point's (the clock was
// set back) starts the history afresh; negative byte counts count as 0; a key named twice in one
// refresh counts once with its speeds and bytes added up. Nothing here throws. Qt Core only, not
// thread-safe: one thread feeds and reads it.
class SpeedHistory
{
public:
    static constexpr qint64 WindowMs = qint64(15) * 60 * 1000;
    static constexpr qint64 ShortestPeriodMs = 1000; // the auto-refresh period's least value
    static constexpr int Capacity = int(WindowMs / ShortestPeriodMs) + 1;
    static constexpr int TopCount = 5;

    struct KeySample
    {
        QString key;
        double downloadSpeed = 0; // bytes per second
        qint64 bytesMoved = 0; // since the previous refresh
    };

    SpeedHistory();

    void add(qint64 timeMs, double totalDownload, double totalUpload, const QList<KeySample> &keys);
    void clear();

    bool isEmpty() const { return m_count == 0; }
    int size() const { return m_count; } // refreshes within the window
    qint64 latestTime() const; // of the latest point; 0 when empty

    QList<QPointF> totalDownload() const;
    QList<QPointF> totalUpload() const;
    QStringList topKeys() const { return m_top; }
    // Bytes the key moved within the window; 0 for a key the history does not know.
    qint64 bytesMoved(const QString &key) const;
    // The key's download speed at every refresh within the window; all 0 for an unknown key.
    QList<QPointF> download(const QString &key) const;

private:
    struct Sample
    {
        quint32 keyId;
        float speed;
        qint64 bytes;
    };
    struct Slot
    {
        qint64 time = 0;
        double download = 0;
        double upload = 0;
        std::vector<Sample> samples; // ordered by keyId
    };
    struct KeyState
    {
        QString key;
        qint64 bytes = 0; // within the window
        int slotCount = 0; // slots holding a sample of the key; 0: the id is free
    };

    const Slot &slotAt(int i) const; // i from 0 (oldest) to size() - 1
    void dropOldest();
    quint32 idFor(const QString &key);
    void rankTop();

    std::vector<Slot> m_ring; // Capacity slots once the first point came
    int m_first = 0;
    int m_count = 0;
    std::vector<KeyState> m_keys; // by id
    std::vector<quint32> m_freeIds;
    QHash<QString, quint32> m_ids;
    QStringList m_top;
};
