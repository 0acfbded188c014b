// SPDX-License-Identifier: GPL-3.0-or-later
// The text view's caret: its moves by key, its blink, and what assistive technology hears of it
// and of the selection.
#include "MemoView.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <limits>

namespace {

constexpr size_t AllRows = std::numeric_limits<size_t>::max();

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

MemoView::RowPlace MemoView::placeOf(qsizetype position) const
{
    RowPlace place {lineOf(position), {}, 0};
    place.rows = wrap(place.line, AllRows);
    // A position where one row ends and the next begins shows at the start of the next.
    while (place.index + 1 < place.rows.size() && position >= place.rows[place.index].end)
        ++place.index;
    return place;
}

MemoView::RowPlace MemoView::rowsAway(qsizetype position, int steps, bool *reached) const
{
    RowPlace place = placeOf(position);
    *reached = true;
    for (; steps > 0; --steps) {
        if (!place.last()) {
            ++place.index;
        } else if (place.line + 1 < lineCount()) {
            place = {place.line + 1, wrap(place.line + 1, AllRows), 0};
        } else {
            *reached = false;
            break;
        }
    }
    for (; steps < 0; ++steps) {
        if (place.index > 0) {
            --place.index;
        } else if (place.line > 0) {
            place.rows = wrap(place.line - 1, AllRows);
            place = {place.line - 1, std::move(place.rows), 0};
            place.index = place.rows.size() - 1;
        } else {
            *reached = false;
            break;
        }
    }
    return place;
}

qsizetype MemoView::positionInRow(const RowPlace &place, int x) const
{
    const Row &row = place.row();
    const QByteArray &text = textBytes();
    // The end of a row that wraps is the start of the next: the caret stays before it.
    const qsizetype limit = place.last() || row.end == row.begin ? row.end : row.end - 1;
    int at = 0;
    for (qsizetype i = row.begin; i < limit; ++i) {
        const int w = advance(text[i], at);
        if (x < at + w / 2)
            return i;
        at += w;
    }
    return limit;
}

int MemoView::screenRowOf(qsizetype position) const
{
    const RowPlace place = placeOf(position);
    const qsizetype top = topLine();
    if (place.line < top) {
        int rows = int(place.rows.size()) - int(place.index);
        for (qsizetype line = place.line + 1; line < top && rows <= rowsInView(); ++line)
            rows += int(wrap(line, size_t(rowsInView()) + 1).size());
        return -rows;
    }
    int rows = int(place.index);
    for (qsizetype line = top; line < place.line && rows <= rowsInView(); ++line)
        rows += int(wrap(line, size_t(rowsInView()) + 1).size());
    return rows;
}

std::pair<qsizetype, qsizetype> MemoView::rowBounds(qsizetype position) const
{
    const RowPlace place = placeOf(qBound<qsizetype>(0, position, textBytes().size()));
    const Row &row = place.row();
    const bool breakFollows = place.last() && place.line + 1 < lineCount();
    return {row.begin, breakFollows ? lineBegin(place.line + 1) : row.end};
}

std::pair<qsizetype, qsizetype> MemoView::linesAround(qsizetype position) const
{
    const qsizetype line = lineOf(qBound<qsizetype>(0, position, textBytes().size()));
    const qsizetype begin = lineBegin(qMax<qsizetype>(line - 1, 0));
    return {begin, line + 2 < lineCount() ? lineBegin(line + 2) : textBytes().size()};
}

qsizetype MemoView::moved(Move move, bool *scrolledByPage)
{
    const QByteArray &text = textBytes();
    const qsizetype size = text.size();
    const qsizetype at = m_cursor;
    *scrolledByPage = false;
    switch (move) {
    case Move::NextChar: {
        const qsizetype line = lineOf(at);
        return at == lineEnd(line) && line + 1 < lineCount() ? lineBegin(line + 1)
                                                             : qMin(at + 1, size);
    }
    case Move::PreviousChar: {
        const qsizetype line = lineOf(at);
        return at == lineBegin(line) && line > 0 ? lineEnd(line - 1) : qMax<qsizetype>(at - 1, 0);
    }
    case Move::NextWord: {
        qsizetype i = at;
        while (i < size && !IsSpace(text[i]))
            ++i;
        while (i < size && IsSpace(text[i]))
            ++i;
        return i;
    }
    case Move::PreviousWord: {
        qsizetype i = at;
        while (i > 0 && IsSpace(text[i - 1]))
            --i;
        while (i > 0 && !IsSpace(text[i - 1]))
            --i;
        return i;
    }
    case Move::StartOfRow:
        return placeOf(at).row().begin;
    case Move::EndOfRow: {
        const RowPlace place = placeOf(at);
        return positionInRow(place, std::numeric_limits<int>::max());
    }
    case Move::StartOfText:
        return 0;
    case Move::EndOfText:
        return size;
    case Move::NextRow:
    case Move::PreviousRow:
    case Move::NextPage:
    case Move::PreviousPage: {
        const bool page = move == Move::NextPage || move == Move::PreviousPage;
        const int rows = page ? qMax(1, rowsInView() - 1) : 1;
        const bool down = move == Move::NextRow || move == Move::NextPage;
        if (m_goalX < 0)
            m_goalX = xOf(placeOf(at).row(), at);
        bool reached;
        const RowPlace place = rowsAway(at, down ? rows : -rows, &reached);
        if (!reached && !page)
            return down ? size : 0; // past the last row: to the end, as editors do
        *scrolledByPage = page;
        return positionInRow(place, m_goalX);
    }
    }
    return at;
}

void MemoView::scrollCaretToRow(int screenRow)
{
    // The top line that puts the caret's row at `screenRow`, or as near below it as whole lines
    // allow.
    const RowPlace place = placeOf(m_cursor);
    qsizetype top = place.line;
    int above = screenRow - int(place.index);
    while (above > 0 && top > 0) {
        above -= int(wrap(top - 1, size_t(rowsInView()) + 1).size());
        if (above < 0)
            break;
        --top;
    }
    verticalScrollBar()->setValue(int(qMin<qsizetype>(top, std::numeric_limits<int>::max())));
}

void MemoView::ensureCaretVisible()
{
    const int row = screenRowOf(m_cursor);
    if (row < 0)
        scrollCaretToRow(0);
    else if (row >= rowsInView())
        scrollCaretToRow(rowsInView() - 1);
}

bool MemoView::handleMoveKey(QKeyEvent *event)
{
    // clang-format off
    static const struct { QKeySequence::StandardKey move, select; Move to; } keys[] = {
        { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar },
        { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar },
        { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord },
        { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord },
        { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextRow },
        { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousRow },
        { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfRow },
        { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfRow },
        { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Move::StartOfText },
        { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfText },
        { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage },
        { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage },
    };
    // clang-format on
    for (const auto &key : keys) {
        const bool select = event->matches(key.select);
        if (!select && !event->matches(key.move))
            continue;
        const bool vertical = key.to == Move::NextRow || key.to == Move::PreviousRow
            || key.to == Move::NextPage || key.to == Move::PreviousPage;
        if (!vertical)
            m_goalX = -1;
        if (!select && selLength() > 0
            && (key.to == Move::NextChar || key.to == Move::PreviousChar)) {
            // An arrow without Shift drops the selection at the end it points to.
            moveCursor(key.to == Move::NextChar ? selStart() + selLength() : selStart(), false);
        } else {
            const int screenRow = screenRowOf(m_cursor);
            bool page = false;
            moveCursor(moved(key.to, &page), select);
            if (page && screenRow >= 0 && screenRow < rowsInView())
                scrollCaretToRow(screenRow); // the view turns a page with the caret
        }
        ensureCaretVisible();
        return true;
    }
    return false;
}

void MemoView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (handleMoveKey(event)) {
    } else if (event->key() == Qt::Key_Down && event->modifiers() == Qt::ControlModifier) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); // the view alone scrolls
    } else if (event->key() == Qt::Key_Up && event->modifiers() == Qt::ControlModifier) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MemoView::setCursorPosition(qsizetype position)
{
    m_goalX = -1;
    moveCursor(position, false);
    ensureCaretVisible();
}

void MemoView::selectionChanged(qsizetype oldAnchor, qsizetype oldCursor)
{
    restartBlink();
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    if (m_cursor != oldCursor) {
        QAccessibleTextCursorEvent moved(this, int(m_cursor));
        QAccessible::updateAccessibility(&moved);
    }
    const auto span = [](qsizetype a, qsizetype b) {
        return std::pair(qMin(a, b), qMax(a, b));
    };
    const bool hadNone = oldAnchor == oldCursor;
    if (!(hadNone && selLength() == 0) && span(m_anchor, m_cursor) != span(oldAnchor, oldCursor)) {
        // No selection is reported as an empty one at the caret.
        QAccessibleTextSelectionEvent selected(
            this, int(selStart()), int(selStart() + selLength()));
        selected.setCursorPosition(int(m_cursor));
        QAccessible::updateAccessibility(&selected);
    }
}

void MemoView::restartBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void MemoView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void MemoView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

void MemoView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    viewport()->update(characterRect(m_cursor).adjusted(-1, 0, 1, 0));
}
