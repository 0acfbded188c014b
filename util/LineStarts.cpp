// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineStarts.h"

#include "LineBreakScan.h"
#include "StreamToLines.h"

#include <algorithm>

namespace {

// The start of the line after the first break that begins at or after `from` and before `limit`,
// or -1. The LF of a CR LF may lie at `limit`.
qsizetype NextStart(QByteArrayView text, qsizetype from, qsizetype limit)
{
    const char *data = text.data();
    const char *brk = LineBreaks::FindBreak(data + from, data + limit);
    if (brk == data + limit)
        return -1;
    const qsizetype at = brk - data;
    return *brk == '\r' && at + 1 < text.size() && data[at + 1] == '\n' ? at + 2 : at + 1;
}

} // namespace

void LineStarts::clear()
{
    m_marks.assign(1, Mark {0, 0});
    m_count = 1;
    m_last = 0;
}

qsizetype LineStarts::build(QByteArrayView text)
{
    clear();
    return LineBreakScan::ScanLineStarts(
        text.data(), text.size(), [this](qsizetype start) { add(start); });
}

void LineStarts::extend(QByteArrayView text)
{
    if (m_last > 0 && m_last < text.size() && text[m_last - 1] == '\r' && text[m_last] == '\n') {
        if (m_marks.back().line == m_count - 1)
            m_marks.back().offset = m_last + 1;
        ++m_last;
    }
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
