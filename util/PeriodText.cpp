// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeriodText.h"

#include <cctype>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ';
}

} // namespace

qint32 StrToIntDef(const QByteArray &text, qint32 fallback)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i == n)
        return fallback;

    // Hexadecimal: "$", "x", "X", "0x" or "0X", no sign.
    qsizetype hexStart = -1;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;
    if (hexStart >= 0) {
        if (hexStart == n)
            return fallback;
        quint32 value = 0;
        int significant = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int digit = QByteArray("0123456789abcdef").indexOf(char(text[k] | 0x20));
            if (digit < 0 || !std::isxdigit((unsigned char)text[k]))
                return fallback;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return fallback;
            value = value * 16 + quint32(digit);
        }
        return qint32(value);
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    if (i == n)
        return fallback;
    qint64 value = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            return fallback;
        value = value * 10 + (text[i] - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return fallback;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return fallback;
    return qint32(value);
}
