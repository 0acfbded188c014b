// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The decimal separator of the user's locale (QLocale's default), as one byte.
char DecimalSeparator();

// Holds the locale's decimal separator for the routines below while it lives, so that work
// that formats many numbers asks the locale once.
class DecimalSeparatorScope
{
public:
    DecimalSeparatorScope();
    ~DecimalSeparatorScope();
    DecimalSeparatorScope(const DecimalSeparatorScope &) = delete;
    DecimalSeparatorScope &operator=(const DecimalSeparatorScope &) = delete;

private:
    char m_saved;
};

// A number written with a point, read the same under every locale. Throws the conversion error.
long double DotStrToFloat(const QByteArray &text);
// The same without the error: false where DotStrToFloat throws.
bool TryDotStrToFloat(QByteArrayView text, long double *value);

// Fixed two-decimal notation: no thousands separator, the locale's separator, halves away from
// zero after taking the value to 18 significant digits, never "-0.00".
QByteArray FormatFixed2(long double value);

// "1024 B", "1.00 KB", "4.77 MB": 1 KB is 1024 bytes.
QByteArray FormatSize(qint64 bytes);
// "1024.00 B/s", "1.00 KB/s", "4.77 MB/s".
QByteArray FormatSpeed(long double bytesPerSecond);

// The IPv4 address on a peer line as ten digits, so that text order is address order.
// Throws the integer conversion error when an octet is empty or too large.
QByteArray PeerSortKey(const QByteArray &line);
// The same key as a number (the ten digits are its decimal text), with the same errors.
quint32 PeerSortNumber(QByteArrayView line);

// A whole number as the period box takes it: leading blanks, a sign, decimal digits; or
// "$", "x", "0x" and up to eight hexadecimal digits taken as signed 32 bits. Anything else
// gives `fallback`.
qint32 StrToIntDef(const QByteArray &text, qint32 fallback);

// Strict decimal reading of a whole number (sign allowed), for record fields.
// Throws the integer conversion error.
qint64 StrToInt64(const QByteArray &text);
// The same without the error: false where StrToInt64 throws.
bool TryStrToInt64(QByteArrayView text, qint64 *value);
