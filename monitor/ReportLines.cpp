// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportLines.h"

QByteArrayView FieldOf(QByteArrayView text, int number, char delimiter)
{
    if (number < 1)
        return {};
    qsizetype begin = 0;
    for (int field = 1; field < number; ++field) {
        const qsizetype next = text.indexOf(delimiter, begin);
        if (next < 0)
            return {};
        begin = next + 1;
    }
    const qsizetype end = text.indexOf(delimiter, begin);
    return text.sliced(begin, (end < 0 ? text.size() : end) - begin);
}
