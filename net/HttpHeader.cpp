// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpHeader.h"

int StatusCodeOf(QByteArrayView statusLine)
{
    const qsizetype space = statusLine.indexOf(' ');
    if (!statusLine.startsWith("HTTP/") || space < 0 || statusLine.size() < space + 4)
        return 0;
    int code = 0;
    for (qsizetype i = space + 1; i < space + 4; ++i) {
        const char c = statusLine[i];
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    if (statusLine.size() > space + 4 && statusLine[space + 4] != ' ')
        return 0;
    return code;
}

QList<QByteArray> HeaderFieldValues(const QList<QByteArray> &header, QByteArrayView name)
{
    QList<QByteArray> values;
    for (qsizetype i = 1; i < header.size(); ++i) {
        const QByteArray &line = header[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0
            && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values.append(line.mid(colon + 1).trimmed());
    }
    return values;
}
