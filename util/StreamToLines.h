// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TextList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

// How a received body reads as lines. The body counts up to its first zero byte. A line ends at
// CR LF, at LF or at CR; a break at the very end makes no empty last line, and an empty text has
// no lines. Nothing here copies a line: lines are places in the body.

// The part of the body that counts: up to its first zero byte.
QByteArrayView ReportText(QByteArrayView body);

// One line of a text: bytes [begin, end), and where the line after it begins.
struct LineSpan
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;

    QByteArrayView in(QByteArrayView text) const { return text.sliced(begin, end - begin); }
};

namespace LineBreaks {

constexpr quint64 Ones = 0x0101010101010101ull;
constexpr quint64 Highs = 0x8080808080808080ull;

// Whether any byte of the word is a CR or an LF.
inline bool HasBreak(quint64 word)
{
    const quint64 cr = word ^ (Ones * '\r');
    const quint64 lf = word ^ (Ones * '\n');
    return (((cr - Ones) & ~cr) | ((lf - Ones) & ~lf)) & Highs;
}

inline bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The first CR or LF in [p, end), or end. Reports are mostly short lines, so eight bytes are
// looked at a time rather than searching for either byte on its own.
inline const char *FindBreak(const char *p, const char *end)
{
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (HasBreak(word))
            break;
        p += 8;
    }
    while (p < end && !IsBreak(*p))
        ++p;
    return p;
}

// The same, stopping at a zero byte too.
inline const char *FindBreakOrZero(const char *p, const char *end)
{
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (HasBreak(word) || ((word - Ones) & ~word & Highs))
            break;
        p += 8;
    }
    while (p < end && !IsBreak(*p) && *p != 0)
        ++p;
    return p;
}

} // namespace LineBreaks

// The line that begins at `begin`, which must lie before the end of `text`.
inline LineSpan LineFrom(QByteArrayView text, qsizetype begin)
{
    const char *data = text.data();
    const char *end = data + text.size();
    const char *brk = LineBreaks::FindBreak(data + begin, end);
    LineSpan line {begin, brk - data, brk - data};
    if (brk < end) {
        ++line.next;
        if (*brk == '\r' && brk + 1 < end && brk[1] == '\n')
            ++line.next;
    }
    return line;
}

// Reads the lines of a text from its start, one after another, counting them.
class LineReader
{
public:
    explicit LineReader(QByteArrayView text) : m_text(text) { }

    // The next line; false once the text has no more.
    bool next(LineSpan &line)
    {
        if (m_position >= m_text.size())
            return false;
        line = LineFrom(m_text, m_position);
        m_position = line.next;
        ++m_index;
        return true;
    }
    // The number of the line that next() gave last (0-based), -1 before the first.
    qsizetype index() const { return m_index; }
    QByteArrayView text() const { return m_text; }

private:
    QByteArrayView m_text;
    qsizetype m_position = 0;
    qsizetype m_index = -1;
};

// The lines of the body as texts of their own.
TextList StreamToLines(const QByteArray &body);
