// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeriodText.h"

#include "AsciiChars.h"
#include "ValueFormats.h"

#include <limits>

qint32 StrToIntDef(const QByteArray &text, qint32 fallback)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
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
            const int digit = HexDigit(text[k]);
            if (digit < 0)
                return fallback;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return fallback;
            value = value * 16 + quint32(digit);
        }
        return qint32(value);
    }

    // Decimal: the whole-number reader of the value formats, then the range of 32 bits.
    qint64 value = 0;
    if (!TryStrToInt64(QByteArrayView(text).sliced(i), &value)
        || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return fallback;
    return qint32(value);
}
