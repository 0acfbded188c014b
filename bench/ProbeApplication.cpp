// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeApplication.h"

#include <QMetaEnum>
#include <QThread>
#include <algorithm>
#include <ctime>

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

ProbeApplication::ProbeApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    m_clock.start();
}

void ProbeApplication::resetLongest()
{
    m_longestNs = 0;
    m_longestWhat.clear();
    m_mostCpuNs = 0;
}

bool ProbeApplication::notify(QObject *receiver, QEvent *event)
{
    // Only the window's thread's events are watched; other threads' go on as they come.
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    const QEvent::Type type = event->type();
    const bool outermost = m_depth == 0;
    // Taken before the event: a deferred delete ends the receiver.
    const char *className = outermost ? receiver->metaObject()->className() : nullptr;
    const qint64 start = outermost ? now() : 0;
    if (outermost) {
        m_eventStartNs = start;
        m_eventStartCpu = ThreadCpuSeconds();
    }
    ++m_depth;
    const bool handled = QApplication::notify(receiver, event);
    --m_depth;
    if (outermost) {
        const qint64 took = now() - start;
        m_mostCpuNs = std::max(m_mostCpuNs, qint64((ThreadCpuSeconds() - m_eventStartCpu) * 1e9));
        if (took > m_longestNs) {
            m_longestNs = took;
            const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            m_longestWhat = QByteArray(typeName ? typeName : "event") + " to " + className;
        }
    }
    if (afterEvent)
        afterEvent(receiver, type);
    return handled;
}
