// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/LineStarts.h"
#include "util/TextList.h"

struct ViewText;

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <array>
#include <vector>

// A read-only text view for reports of any size. It keeps the text as the report has it, one
// character per byte with its line breaks as they came (CR LF, LF or CR alone), so positions in it
// are the positions the find step counts; it lays out and paints only the lines in view, so a
// report of a gigabyte shows at once. Lines wrap at word boundaries to the view's width. The
// vertical scroll bar moves by whole lines, as a text editor's does.
//
// It has a caret, shown while it has the focus, that the keys move as in a text editor: arrows,
// Home and End (of the row on screen), Page Up and Down, Ctrl with Home and End (of the text) or
// with the arrows (by words, a word being what lies between blanks); Shift with them extends the
// selection from where it began. A double-click selects a word. The caret and the selection are
// reported to assistive technology as they change.
class MemoView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit MemoView(QWidget *parent = nullptr);

    // Shows the lines, each followed by a line break.
    void setLines(const TextList &lines);
    // Shows `text` as it stands, up to a zero byte.
    void setText(QByteArray text);
    // The same with its line starts found already (on another thread, say).
    void setText(ViewText text);
    void appendLine(const QByteArray &line);
    void clear();
    // Empties the view as clear() does and hands over what it showed, for the caller to let go of
    // where that costs the window nothing.
    ViewText takeText();
    // For texts typed in code: "\n" breaks lines.
    void setPlainText(const QString &text);

    // The whole text as shown, one character per byte.
    const QByteArray &textBytes() const { return m_text; }
    QString wholeText() const { return QString::fromLatin1(m_text); }
    // The text with every line break as "\n".
    QString toPlainText() const;
    qsizetype lineCount() const { return m_lineStarts.count(); }

    // The selection, 0-based, in positions of the whole text. Scrolls it into view.
    void setSelection(qsizetype start, qsizetype length);
    qsizetype selStart() const { return qMin(m_anchor, m_cursor); }
    qsizetype selLength() const { return qAbs(m_cursor - m_anchor); }
    QString selectedText() const;

    // The caret, 0-based; the selection runs from where it began to here.
    qsizetype cursorPosition() const { return m_cursor; }
    // Moves the caret there, with no selection, and scrolls it into view.
    void setCursorPosition(qsizetype position);

    // The first line in view.
    qsizetype topLine() const;

    // The place of the character at `position` in the viewport (the caret's row and height); an
    // empty rectangle when that row is not in view.
    QRect characterRect(qsizetype position) const;
    // The position nearest to a point of the viewport.
    qsizetype positionAt(const QPoint &point) const;
    // The row on screen that shows `position`: [begin, end) of the text, the line break included
    // where the row ends its line.
    std::pair<qsizetype, qsizetype> rowBounds(qsizetype position) const;
    // The line that holds `position` with the lines before and after it, line breaks included.
    std::pair<qsizetype, qsizetype> linesAround(qsizetype position) const;

public slots:
    void copy() const;
    void selectAll();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // One visual row: bytes [begin, end) of the text, within one line.
    struct Row
    {
        qsizetype begin;
        qsizetype end;
    };

    void textChanged(); // the text was replaced or grew; its line starts are known
    void showNewText();
    void updateMetrics();
    void updateScrollBar();
    qsizetype lineBegin(qsizetype line) const { return m_lineStarts.begin(line, m_text); }
    qsizetype lineEnd(qsizetype line) const; // without the line break
    qsizetype lineOf(qsizetype position) const;
    // The rows a line takes at the current width, at most `maxRows` of them.
    std::vector<Row> wrap(qsizetype line, size_t maxRows) const;
    int advance(char c, int x) const;
    int xOf(const Row &row, qsizetype position) const;
    void ensureVisible(qsizetype position);
    int rowsInView() const;
    void moveCursor(qsizetype position, bool keepAnchor);

    // The caret's moves (MemoViewCaret.cpp).
    enum class Move {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextRow,
        PreviousRow,
        StartOfRow,
        EndOfRow,
        StartOfText,
        EndOfText,
        NextPage,
        PreviousPage,
    };
    // A row of the text, found by a position in it.
    struct RowPlace
    {
        qsizetype line;
        std::vector<Row> rows; // of the line, up to the one found at least
        size_t index; // of the row found
        const Row &row() const { return rows[index]; }
        bool last() const { return index + 1 == rows.size(); }
    };
    RowPlace placeOf(qsizetype position) const;
    // The row `steps` rows below (or above, when negative) the one that shows `position`, and
    // whether the text had that many rows.
    RowPlace rowsAway(qsizetype position, int steps, bool *reached) const;
    qsizetype positionInRow(const RowPlace &place, int x) const;
    // Rows from the first row in view to the row that shows `position`; negative above the view.
    int screenRowOf(qsizetype position) const;
    qsizetype moved(Move move, bool *scrolledByPage);
    bool handleMoveKey(QKeyEvent *event);
    void scrollCaretToRow(int screenRow);
    void ensureCaretVisible();
    void selectionChanged(qsizetype oldAnchor, qsizetype oldCursor);
    void restartBlink();

    QByteArray m_text;
    LineStarts m_lineStarts;
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_selecting = false;
    int m_goalX = -1; // where Up and Down aim in a row, as the caret had it; -1: from the caret
    bool m_caretShown = true; // the blink's phase
    QBasicTimer m_blink;

    std::array<int, 256> m_advances {};
    int m_lineHeight = 1;
    int m_ascent = 0;
    int m_tabWidth = 8;
    int m_wrapWidth = 1;
};
