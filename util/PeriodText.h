// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// A whole number as the period box takes it: leading blanks, a sign, decimal digits; or "$", "x",
// "0x" and up to eight hexadecimal digits taken as signed 32 bits. Anything else gives `fallback`.
qint32 StrToIntDef(const QByteArray &text, qint32 fallback);
