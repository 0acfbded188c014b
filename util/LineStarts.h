// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <vector>

// Where the lines of a text begin: line 0 at 0, and a line after every line break, a break being
// CR LF, LF, or CR alone (so a text that ends with a break ends with an empty line, and an empty
// text has one line).
//
// Kept compact whatever the line density: only every 64th line start is stored, and every line
// start that lies 4 KiB or more past the last stored one, with its line number. A line is found
// from the stored start before it by reading at most 63 line breaks within 4 KiB of text, so a
// report of 100 million empty lines costs a few tens of megabytes here, not eight bytes a line.
class LineStarts
{
public:
    static constexpr qsizetype MarkLines = 64;
    static constexpr qsizetype MarkBytes = 4096;

    LineStarts() = default;

    // The starts of the lines of `text`, which ends at its first zero byte; returns its size.
    qsizetype build(QByteArrayView text);
    // `text` has grown at its end since build() or the last extend() with its shorter self; a CR
    // that ended it and the LF now after it are one break.
    void extend(QByteArrayView text);

    // For whoever finds the line starts itself: forget all but line 0, then add the start of every
    // further line in order.
    void clear();
    void add(qsizetype start)
    {
        const Mark &last = m_marks.back();
        if (m_count - last.line >= MarkLines || start - last.offset >= MarkBytes)
            m_marks.push_back({m_count, start});
        m_last = start;
        ++m_count;
    }

    qsizetype count() const { return m_count; }
    // Where line `line` (0 to count() - 1) begins in `text`, the text the starts were taken from.
    qsizetype begin(qsizetype line, QByteArrayView text) const;
    // The line that holds `position` (0 to the text's size): the last one beginning at or before
    // it.
    qsizetype lineOf(qsizetype position, QByteArrayView text) const;

private:
    struct Mark
    {
        qsizetype line;
        qsizetype offset;
    };

    void scanFrom(QByteArrayView text, qsizetype from);

    std::vector<Mark> m_marks {Mark {0, 0}};
    qsizetype m_count = 1;
    qsizetype m_last = 0; // where the last line begins
};
