// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportFigures.h"

#include <QList>

namespace {

// The text after `label` on the first line that holds it, blanks and tabs trimmed; none when
// no line does.
std::optional<QByteArrayView> After(const QList<QByteArrayView> &lines, QByteArrayView label)
{
    for (QByteArrayView line : lines) {
        const qsizetype at = line.indexOf(label);
        if (at >= 0)
            return line.sliced(at + label.size()).trimmed();
    }
    return std::nullopt;
}

// The number a text begins with ("4.110 seconds": 4.110); none when it begins with none.
std::optional<double> LeadingNumber(QByteArrayView text)
{
    qsizetype end = 0;
    while (end < text.size()
        && (QChar::isDigit(text[end]) || text[end] == '.' || (end == 0 && text[end] == '-')))
        ++end;
    bool ok = false;
    const double value = text.first(end).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QList<QByteArrayView> LinesOf(QByteArrayView body)
{
    QList<QByteArrayView> lines;
    qsizetype begin = 0;
    while (begin < body.size()) {
        qsizetype end = body.indexOf('\n', begin);
        if (end < 0)
            end = body.size();
        QByteArrayView line = body.sliced(begin, end - begin);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
        begin = end + 1;
    }
    return lines;
}

} // namespace

InfoFigures ReadInfo(QByteArrayView body)
{
    const QList<QByteArrayView> lines = LinesOf(body);
    InfoFigures figures;
    if (const auto version = After(lines, "Squid Object Cache: Version "))
        figures.version = version->toByteArray();
    if (const auto uptime = After(lines, "UP Time:"))
        figures.uptimeSeconds = LeadingNumber(*uptime);
    if (const auto clients = After(lines, "Number of clients accessing cache:")) {
        if (const auto n = LeadingNumber(*clients))
            figures.clients = qint64(*n);
    }
    if (const auto requests = After(lines, "Number of HTTP requests received:")) {
        if (const auto n = LeadingNumber(*requests))
            figures.httpRequests = qint64(*n);
    }
    if (const auto rate = After(lines, "Average HTTP requests per minute since start:"))
        figures.requestsPerMinute = LeadingNumber(*rate);
    if (const auto hits = After(lines, "Hits as % of all requests:")) {
        // "5min: 12.5%, 60min: 3.0%"
        if (hits->startsWith("5min:")) {
            if (const auto percent = LeadingNumber(hits->sliced(5).trimmed()))
                figures.hitRatio5min = *percent / 100;
        }
    }
    return figures;
}

CounterValues ReadCounters(QByteArrayView body)
{
    CounterValues values;
    for (QByteArrayView line : LinesOf(body)) {
        const qsizetype equals = line.indexOf(" = ");
        if (equals <= 0)
            continue;
        const QByteArrayView name = line.first(equals).trimmed();
        const QByteArrayView text = line.sliced(equals + 3).trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && !name.isEmpty() && !name.contains(' '))
            values.insert(name.toByteArray(), value);
    }
    return values;
}
