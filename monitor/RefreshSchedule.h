// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The turns of auto-refresh. The window's one-second timer counts its ticks from the start, as a
// signed 32-bit counter that wraps around at its end, and a tick whose count is a multiple of the
// period is a turn to fetch (when the box is ticked and no request runs; that is the window's to
// know). A negative period acts as its magnitude: -3 fetches every third tick.
class RefreshSchedule
{
public:
    static constexpr qint32 DefaultPeriod = 5;

    // `ticks` counted already; 0 at the window's start.
    explicit RefreshSchedule(qint32 ticks = 0) : m_ticks(ticks) { }

    // Reads the period box's text as a whole number (StrToIntDef's forms); any other text, and 0,
    // which would make no turn at all, give DefaultPeriod.
    void setPeriodText(const QByteArray &text);
    qint32 period() const { return m_period; }

    // Counts one tick; true when it is a turn.
    bool tick();
    qint32 ticks() const { return m_ticks; }

private:
    qint32 m_ticks;
    qint32 m_period = DefaultPeriod;
};
