// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Numbers as the report writes them and as the grid shows them. The decimal separator is the
// locale's (DecimalSeparator.h); a DecimalSeparatorScope around work that formats or reads many
// numbers makes them ask the locale once.

// A number written with a point, read the same under every locale. Throws the conversion error.
long double DotStrToFloat(const QByteArray &text);
// The same without the error: false where DotStrToFloat throws.
bool TryDotStrToFloat(QByteArrayView text, long double *value);

// Fixed two-decimal notation: no thousands separator, the locale's separator, halves away from
// zero after taking the value to 18 significant digits, never "-0.00".
QByteArray FormatFixed2(long double value);

// "1024 B", "1.00 KB", "4.77 MB": 1 KB is 1024 bytes.
QByteArray FormatSize(qint64 bytes);
// A limit as it is set: "256 MiB", "2 GiB", "64 KiB" when it is a whole number of them, else
// "1000000 bytes".
QByteArray FormatLimit(qint64 bytes);
// "1024.00 B/s", "1.00 KB/s", "4.77 MB/s".
QByteArray FormatSpeed(long double bytesPerSecond);

// Strict decimal reading of a whole number (sign allowed), for record fields.
// Throws the integer conversion error.
qint64 StrToInt64(const QByteArray &text);
// The same without the error: false where StrToInt64 throws.
bool TryStrToInt64(QByteArrayView text, qint64 *value);
