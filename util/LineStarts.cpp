// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineStarts.h"

#include <algorithm>
#include <cstring>

namespace {

// The start of the line after the first CR LF at or after `from` and before `limit`, or -1.
qsizetype NextStart(QByteArrayView text, qsizetype from, qsizetype limit)
{
    const char *data = text.data();
    while (from + 1 < limit) {
        const void *cr = std::memchr(data + from, '\r', size_t(limit - 1 - from));
        if (!cr)
            return -1;
        const qsizetype at = static_cast<const char *>(cr) - data;
        if (data[at + 1] == '\n')
            return at + 2;
        from = at + 1;
    }
    return -1;
}

} // namespace

void LineStarts::clear()
{
    m_marks.assign(1, Mark {0, 0});
    m_count = 1;
    m_last = 0;
}

void LineStarts::build(QByteArrayView text)
{
    clear();
    scanFrom(text, 0);
}

void LineStarts::extend(QByteArrayView text)
{
    // The last line may have been finished by what was added; its start stays where it was.
    scanFrom(text, m_last);
}

void LineStarts::scanFrom(QByteArrayView text, qsizetype from)
{
    for (qsizetype start = NextStart(text, from, text.size()); start >= 0;
         start = NextStart(text, start, text.size()))
        add(start);
}

qsizetype LineStarts::begin(qsizetype line, QByteArrayView text) const
{
    line = std::clamp<qsizetype>(line, 0, m_count - 1);
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), line,
        [](qsizetype l, const Mark &m) { return l < m.line; });
    const Mark &mark = *(after - 1);
    qsizetype start = mark.offset;
    for (qsizetype l = mark.line; l < line; ++l)
        start = NextStart(text, start, text.size());
    return start;
}

qsizetype LineStarts::lineOf(qsizetype position, QByteArrayView text) const
{
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position,
        [](qsizetype p, const Mark &m) { return p < m.offset; });
    const Mark &mark = *(after - 1);
    qsizetype line = mark.line;
    // Only the breaks whose next line begins at or before the position count.
    const qsizetype limit = std::min(position, text.size());
    for (qsizetype start = NextStart(text, mark.offset, limit);
         start >= 0 && start <= position && line + 1 < m_count;
         start = NextStart(text, start, limit)) {
        ++line;
    }
    return line;
}
