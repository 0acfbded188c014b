// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The byte counters of one proxy's clients (or users, or domains), with their requests where the
// access log counts them, at most `maxSeries` of them with a series of their own and the rest in
// one more, "other". Every count only ever grows.
//
// A key that moves bytes (or makes a request) and has no series gets one while there is room;
// when several ask in one
// poll and there is less room, the ones that moved the most get it. A key that has a series keeps
// it until it has moved nothing for `forgetAfter`; then the series goes (and with it what it
// counted: "other" never takes a series' bytes, so it never jumps). What the keys without a series
// move adds to "other". A key that `admit` turns down never gets a series. Memory is bounded by
// maxSeries whatever the number of keys seen: nothing is kept of a key without a series.
class BoundedSeries
{
public:
    using Clock = std::chrono::steady_clock;
    // What one key moved in one poll (the key a view that need only last the call).
    struct Moved
    {
        QByteArrayView key;
        quint64 uploaded = 0;
        quint64 downloaded = 0;
        quint64 requests = 0; // ended requests, by the access log
        quint64 denied = 0; // of those, the ones the proxy turned down
    };
    struct Series
    {
        std::string label; // the key as a label value (LabelValue.h)
        quint64 uploaded = 0;
        quint64 downloaded = 0;
        quint64 requests = 0;
        quint64 denied = 0;
        Clock::time_point active; // when it last moved a byte or made a request
    };
    using Admit = std::function<bool(QByteArrayView key)>;

    static constexpr const char *Other = "other";

    BoundedSeries(int maxSeries, std::chrono::milliseconds forgetAfter, Admit admit = {});

    // Forgets the series idle for forgetAfter, then adds one poll's bytes; a key may come several
    // times (once per connection). A key whose series was forgotten starts a new one from 0.
    void add(const std::vector<Moved> &moved, Clock::time_point now);

    // Bounds anew, from now on: the series `admit` turns down go, and while there are more than
    // maxSeries, those that moved nothing for longest go (their counts with them, as when they
    // are forgotten).
    void setLimits(int maxSeries, std::chrono::milliseconds forgetAfter, Admit admit);

    const QHash<QByteArray, Series> &series() const { return m_series; }
    const Series &other() const { return m_other; } // its label and time unused
    quint64 otherUploaded() const { return m_other.uploaded; }
    quint64 otherDownloaded() const { return m_other.downloaded; }
    quint64 otherRequests() const { return m_other.requests; }
    quint64 otherDenied() const { return m_other.denied; }
    int maxSeries() const { return m_maxSeries; }

private:
    int m_maxSeries;
    std::chrono::milliseconds m_forgetAfter;
    Admit m_admit;
    QHash<QByteArray, Series> m_series;
    Series m_other; // its label and time unused
};
