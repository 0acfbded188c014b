// SPDX-License-Identifier: GPL-3.0-or-later
// A QApplication that watches its own event loop, the window's thread's: it times every event it
// hands out there and tells an observer after each one, so that a measuring tool sees when a view
// has painted, when the last byte of an answer came in, and which event held the loop up the
// longest.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <functional>

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

class ProbeApplication : public QApplication
{
public:
    ProbeApplication(int &argc, char **argv);

    // Runs after every event has been handled, nested ones included, with the receiver (which may
    // be gone by then: compare it, do not use it) and the event's type.
    std::function<void(QObject *receiver, QEvent::Type type)> afterEvent;

    // Nanoseconds since the application was made.
    qint64 now() const { return m_clock.nsecsElapsed(); }

    // When the outermost event now being handled began: on the clock, and in the thread's CPU
    // time (seconds).
    qint64 eventStartNs() const { return m_eventStartNs; }
    double eventStartCpu() const { return m_eventStartCpu; }

    // The longest event handled from the outermost loop since the last reset, and what it was;
    // and the most CPU time the thread spent in one such event (on a busy machine an event can
    // take longer than its work, while the thread waits for a core).
    void resetLongest();
    qint64 longestNs() const { return m_longestNs; }
    QByteArray longestWhat() const { return m_longestWhat; }
    qint64 mostCpuNs() const { return m_mostCpuNs; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    QElapsedTimer m_clock;
    int m_depth = 0;
    qint64 m_eventStartNs = 0;
    double m_eventStartCpu = 0;
    qint64 m_longestNs = 0;
    QByteArray m_longestWhat;
    qint64 m_mostCpuNs = 0;
};
