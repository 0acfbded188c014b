// SPDX-License-Identifier: GPL-3.0-or-later
#include "FetchLimits.h"

#include "session/ProxyPoller.h"
#include "util/UserSettings.h"

#include <QSettings>
#include <algorithm>
#include <unistd.h>

namespace {

// The setting `key` as a whole number more than 0, else `fallback`.
qint64 PositiveValue(const QSettings &settings, const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = settings.value(QLatin1String(key)).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// The setting `key` in seconds, held to what a timer takes, else `fallback`.
std::chrono::seconds SecondsValue(
    const QSettings &settings, const char *key, std::chrono::seconds fallback)
{
    return std::chrono::seconds(
        std::min<qint64>(PositiveValue(settings, key, fallback.count()), qint64(24) * 3600));
}

qint64 PhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

} // namespace

qint64 FetchLimits::defaultWindowAnswer(qint64 physicalMemory)
{
    return physicalMemory > 0 ? std::min(LargestWindowAnswer, physicalMemory / 4)
                              : LargestWindowAnswer;
}

FetchLimits FetchLimits::mainWindow()
{
    const QSettings settings = UserSettings();
    FetchLimits limits;
    limits.maxAnswerBytes =
        PositiveValue(settings, "window/maxAnswerBytes", defaultWindowAnswer(PhysicalMemory()));
    limits.timeLimit = SecondsValue(settings, "window/fetchTimeLimitSeconds", DefaultTimeLimit);
    return limits;
}

FetchLimits FetchLimits::proxiesWindow()
{
    const QSettings settings = UserSettings();
    FetchLimits limits;
    limits.maxAnswerBytes =
        PositiveValue(settings, "proxiesWindow/maxAnswerBytes", ProxyPoller::DefaultMaxAnswerSize);
    limits.timeLimit = SecondsValue(settings, "proxiesWindow/fetchTimeLimitSeconds",
        std::chrono::duration_cast<std::chrono::seconds>(ProxyPoller::DefaultTimeLimit));
    return limits;
}
