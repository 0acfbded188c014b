// SPDX-License-Identifier: GPL-3.0-or-later
// This process's memory and CPU time as Linux reports them, for the measuring tools, and another
// process's memory, for the tests that hold a program to its bounds.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <ctime>
#include <unistd.h>

// Resident memory now and at its peak, in KiB (VmRSS and VmHWM of /proc/<process>/status:
// "self", or a process's id); -1 where the system does not say.
struct MemoryFigures
{
    qint64 rssKiB = -1;
    qint64 peakKiB = -1;
};

inline MemoryFigures ReadMemoryFigures(const QString &process = QStringLiteral("self"))
{
    MemoryFigures figures;
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto value = [&line] {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        };
        if (line.startsWith("VmRSS:"))
            figures.rssKiB = value();
        else if (line.startsWith("VmHWM:"))
            figures.peakKiB = value();
    }
    return figures;
}

// Starts the peak over from the memory resident now. False where the kernel does not allow it.
inline bool ResetPeakMemory(const QString &process = QStringLiteral("self"))
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(process));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The most a program that holds `heldBytes` of answers at once may grow by, in KiB: those bytes
// and the room they grew from (twice them), and 48 MiB for everything else. The sanitizers' own
// come on top: AddressSanitizer's quarantine keeps freed blocks resident a while, and
// ThreadSanitizer's shadow takes some times the memory it watches.
inline qint64 BoundedGrowthKiB(qint64 heldBytes)
{
    qint64 budget = 2 * heldBytes / 1024 + 48 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    budget += 256 * 1024;
#elif defined(__SANITIZE_THREAD__)
    budget *= 4;
#endif
    return budget;
}

// CPU time the whole process has used, user and system, all threads, in seconds.
inline double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time each of this process's threads has used so far, user and system, in seconds, by the
// thread's name (threads of one name added up), as /proc says it: in steps of the system's clock
// tick, a hundredth of a second here, so only sums over many seconds tell much.
inline QMap<QByteArray, double> ThreadCpuSecondsByName()
{
    QMap<QByteArray, double> byName;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "tid (name) state ..." with utime and stime the 14th and 15th fields.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        byName[line.mid(open + 1, close - open - 1)] +=
            (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return byName;
}

inline double MiB(qint64 kib)
{
    return double(kib) / 1024.0;
}
