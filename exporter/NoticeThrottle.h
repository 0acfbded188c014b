// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>

// At most one line a minute in the log about one kind of event, however often it happens: what
// a peer sends must not flood the log.
class NoticeThrottle
{
public:
    static constexpr qint64 EveryMs = 60'000;

    // One more event: true when a line is due now. `held` then says how many events since the
    // last line went untold, this one included.
    bool due(int *held)
    {
        ++m_held;
        if (m_told.isValid() && m_told.elapsed() < EveryMs)
            return false;
        *held = m_held;
        m_held = 0;
        m_told.start();
        return true;
    }

private:
    QElapsedTimer m_told;
    int m_held = 0;
};
