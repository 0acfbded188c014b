// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamToLines.h"

#include <cstring>

namespace {

using LineBreaks::HasBreak;
using LineBreaks::IsBreak;

// Just past the last CR or LF in [begin, p), or begin.
const char *FindBreakBackward(const char *begin, const char *p)
{
    while (p - begin >= 8) {
        quint64 word;
        std::memcpy(&word, p - 8, 8);
        if (HasBreak(word))
            break;
        p -= 8;
    }
    while (p > begin && !IsBreak(p[-1]))
        --p;
    return p;
}

} // namespace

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

ViewText StreamToText(QByteArray body)
{
    ViewText view;
    const qsizetype size = ReportText(body).size();

    // First the size the text will have, and where its lines will begin: every line gets a CR LF,
    // which is one byte more for a LF or a CR alone and two for a last line without a break.
    qsizetype grown = 0;
    view.lines.clear();
    {
        LineReader reader(QByteArrayView(body.constData(), size));
        LineSpan line;
        while (reader.next(line)) {
            grown += 2 - (line.next - line.end);
            view.lines.add(line.next + grown);
        }
    }

    // Then the bytes move up to their places, from the end so that none is written over before it
    // was moved.
    const qsizetype total = size + grown;
    body.resize(total);
    char *data = body.data();
    const char *read = data + size;
    char *write = data + total;
    while (read > data) {
        if (IsBreak(read[-1])) {
            --read;
            if (*read == '\n' && read > data && read[-1] == '\r')
                --read;
        }
        const char *lineBegin = FindBreakBackward(data, read);
        *--write = '\n';
        *--write = '\r';
        const qsizetype length = read - lineBegin;
        write -= length;
        if (write != lineBegin)
            std::memmove(write, lineBegin, size_t(length));
        read = lineBegin;
    }
    Q_ASSERT(write == data);
    view.text = std::move(body);
    return view;
}
