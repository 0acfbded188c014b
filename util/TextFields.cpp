// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFields.h"

QByteArray ExtractField(const QByteArray &text, int first, int count, char delimiter)
{
    if (count <= 0)
        return {};
    const qint64 last = qint64(first) + count - 1;
    qint64 field = 1;
    qsizetype begin = -1;
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (begin < 0 && field >= first && field <= last)
            begin = i;
        if (text[i] == delimiter)
            ++field;
        if (field > last) {
            end = i + 1;
            break;
        }
    }
    if (begin < 0 || end - begin <= 1)
        return {};
    // The closing delimiter (or, without one, the field's own last character) goes.
    return text.mid(begin, end - begin - 1);
}
