// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamToLines.h"

#include <cstring>

QByteArrayView ReportText(QByteArrayView body)
{
    if (body.isEmpty())
        return body;
    const void *zero = std::memchr(body.data(), 0, size_t(body.size()));
    return zero ? body.first(static_cast<const char *>(zero) - body.data()) : body;
}

TextList StreamToLines(const QByteArray &body)
{
    TextList lines;
    LineReader reader(ReportText(body));
    LineSpan line;
    while (reader.next(line))
        lines.append(line.in(reader.text()).toByteArray());
    return lines;
}
