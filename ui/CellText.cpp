// SPDX-License-Identifier: GPL-3.0-or-later
#include "CellText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Breaks one line of the text (no line break in it) into rows, at most `maxRows` of them.
void BreakAtBlanks(
    QStringView line, const QFontMetrics &metrics, int width, qsizetype maxRows, QStringList &rows)
{
    const qsizetype size = line.size();
    qsizetype begin = 0;
    do {
        // The first word of the row, with the blanks before it, goes on the row whatever its width.
        qsizetype end = begin;
        while (end < size && IsBlank(line[end]))
            ++end;
        while (end < size && !IsBlank(line[end]))
            ++end;
        // Then every further word that keeps the row within the width.
        while (end < size) {
            qsizetype next = end;
            while (next < size && IsBlank(line[next]))
                ++next;
            if (next == size)
                break; // only blanks are left
            while (next < size && !IsBlank(line[next]))
                ++next;
            if (metrics.horizontalAdvance(line.sliced(begin, next - begin).toString()) > width)
                break;
            end = next;
        }
        rows << line.sliced(begin, end - begin).toString();
        begin = end;
        while (begin < size && IsBlank(line[begin]))
            ++begin;
    } while (begin < size && rows.size() < maxRows);
}

QStringList Lines(const QString &text, const QFontMetrics &metrics, int width, qsizetype maxRows)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList rows;
    for (const QStringView line : QStringView(text).split(lineBreak)) {
        if (rows.size() >= maxRows)
            break;
        BreakAtBlanks(line, metrics, width, maxRows, rows);
    }
    return rows;
}

// Whether the text is one line that needs no breaking: no line break, and no blank after a word
// (a text with no place to break at stands alone, cut at the right margin).
bool OneRow(const QString &text)
{
    bool word = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
        if (IsBlank(c)) {
            if (word)
                return false;
        } else {
            word = true;
        }
    }
    return true;
}

// One row drawn at the top left of `line`, its baseline where a top-aligned layout puts it: a
// grid repaints a few hundred cells every refresh, and a row drawn at a point needs no layout.
void DrawRow(QPainter *painter, const QRect &line, int ascent, const QString &row)
{
    painter->drawText(QPoint(line.left(), line.top() + ascent), row);
}

} // namespace

void DrawCellText(QPainter *painter, const QRect &rect, const QString &text)
{
    const QFontMetrics metrics = painter->fontMetrics();
    const int lineHeight = qMax(1, metrics.height());
    if (OneRow(text)) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        DrawRow(painter, QRect(rect.left(), rect.top(), rect.width(), lineHeight), metrics.ascent(),
            text);
        painter->restore();
        return;
    }
    // Only the lines that begin inside the rectangle can show.
    const qsizetype visible = 1 + qMax(0, rect.height() - 1) / lineHeight;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    QRect line(rect.left(), rect.top(), rect.width(), lineHeight);
    for (const QString &row : Lines(text, metrics, rect.width(), visible)) {
        DrawRow(painter, line, metrics.ascent(), row);
        line.translate(0, lineHeight);
    }
    painter->restore();
}
