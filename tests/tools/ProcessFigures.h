// SPDX-License-Identifier: GPL-3.0-or-later
// This process's memory and CPU time as Linux reports them, for the measuring tools.
#pragma once

#include <QByteArray>
#include <QFile>
#include <ctime>

// Resident memory now and at its peak, in KiB (VmRSS and VmHWM of /proc/self/status); -1 where
// the system does not say.
struct MemoryFigures
{
    qint64 rssKiB = -1;
    qint64 peakKiB = -1;
};

inline MemoryFigures ReadMemoryFigures()
{
    MemoryFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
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
inline bool ResetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// CPU time the whole process has used, user and system, all threads, in seconds.
inline double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double MiB(qint64 kib)
{
    return double(kib) / 1024.0;
}
