// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TextList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first CR or LF in [p, end), or end. Reports are mostly short lines: sixteen bytes are
// looked at a time, for both bytes at once.
inline const char *FindBreak(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (found != 0)
            return p + __builtin_ctz(unsigned(found));
    }
#else
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (HasBreak(word))
            break;
        p += 8;
    }
#endif
    while (p < end && !IsBreak(*p))
        ++p;
    return p;
}

// The same, stopping at a zero byte too.
inline const char *FindBreakOrZero(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                _mm_cmpeq_epi8(bytes, zero)));
        if (found != 0)
            return p + __builtin_ctz(unsigned(found));
    }
#else
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (HasBreak(word) || ((word - Ones) & ~word & Highs))
            break;
        p += 8;
    }
#endif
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
