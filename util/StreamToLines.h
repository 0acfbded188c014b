#pragma once

#include "LineStarts.h"
#include "TextList.h"

#include <QByteArray>
#include <QByteArrayView>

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

// The line that begins at `begin`, which must lie before the end of `text`.
LineSpan LineFrom(QByteArrayView text, qsizetype begin);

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

// What a text view shows of a body: its lines, each followed by CR LF, and where they begin.
struct ViewText
{
    QByteArray text;
    LineStarts lines;
};

// The view's text made in the body's own storage: the body grows by a byte for every LF or CR that
// becomes CR LF and its bytes move up to make room, so no second copy of a large report is made
// (a body whose storage is shared is copied first, as any write to it would). The line index is
// made on the way.
ViewText StreamToText(QByteArray body);
