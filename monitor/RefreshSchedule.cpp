// SPDX-License-Identifier: GPL-3.0-or-later
#include "RefreshSchedule.h"

#include "util/PeriodText.h"

void RefreshSchedule::setPeriodText(const QByteArray &text)
{
    m_period = StrToIntDef(text, DefaultPeriod);
    if (m_period == 0)
        m_period = DefaultPeriod;
}

bool RefreshSchedule::tick()
{
    m_ticks = qint32(quint32(m_ticks) + 1);
    return qint64(m_ticks) % qint64(m_period) == 0;
}
