// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The transfer meter of status panel 2: the body bytes received so far, and how many of them
// arrived since the previous tick (negative when a new request has started since then).
QString MeterText(qint32 received, qint32 previous);

// Meter texts for the extreme counts, which between them have every form of text the meter can
// show at its longest: a panel wide enough for each of them, with every digit as wide as the
// widest, shows any meter text whole.
QStringList LongestMeterTexts();
