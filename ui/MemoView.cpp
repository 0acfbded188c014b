// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoView.h"

#include "MemoAccessible.h"
#include "util/ViewText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int Margin = 3; // between the frame and the text
constexpr int TabStop = 8; // columns

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text with every line break (CR LF, LF or CR alone) as one LF.
QString WithLineFeeds(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            bytes += text[i];
        } else {
            bytes += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    return QString::fromLatin1(bytes);
}

} // namespace

MemoView::MemoView(QWidget *parent) : QAbstractScrollArea(parent)
{
    MemoAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setRange(0, 0); // lines wrap to the width
    verticalScrollBar()->setSingleStep(1);
    updateMetrics();
}

void MemoView::setLines(const TextList &lines)
{
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    QByteArray text;
    text.reserve(size);
    for (const QByteArray &line : lines) {
        text += line;
        text += "\r\n";
    }
    setText(std::move(text));
}

void MemoView::setText(QByteArray text)
{
    m_text = std::move(text);
    const qsizetype size = m_lineStarts.build(m_text);
    if (size < m_text.size())
        m_text.truncate(size);
    showNewText();
}

void MemoView::setText(ViewText text)
{
    m_text = std::move(text.text);
    m_lineStarts = std::move(text.lines);
    showNewText();
}

void MemoView::showNewText()
{
    m_anchor = m_cursor = 0;
    textChanged();
    verticalScrollBar()->setValue(0);
}

void MemoView::appendLine(const QByteArray &line)
{
    // A line goes after the last line break, or starts one if the text has none yet.
    if (!m_text.isEmpty() && !m_text.endsWith('\n') && !m_text.endsWith('\r'))
        m_text += "\r\n";
    m_text += line;
    m_text += "\r\n";
    m_lineStarts.extend(m_text);
    textChanged();
}

void MemoView::clear()
{
    setText(QByteArray());
}

ViewText MemoView::takeText()
{
    ViewText shown {std::exchange(m_text, {}), std::exchange(m_lineStarts, {})};
    clear();
    return shown;
}

void MemoView::setPlainText(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    bytes.replace("\r\n", "\n");
    bytes.replace('\n', "\r\n");
    setText(std::move(bytes));
}

QString MemoView::toPlainText() const
{
    return WithLineFeeds(m_text);
}

QString MemoView::selectedText() const
{
    return WithLineFeeds(QByteArrayView(m_text).sliced(selStart(), selLength()));
}

void MemoView::textChanged()
{
    const qsizetype size = m_text.size();
    m_anchor = qBound<qsizetype>(0, m_anchor, size);
    m_cursor = qBound<qsizetype>(0, m_cursor, size);
    updateScrollBar();
    viewport()->update();
}

void MemoView::updateMetrics()
{
    const QFontMetrics metrics(font());
    for (int c = 0; c < 256; ++c)
        m_advances[size_t(c)] = qMax(1, metrics.horizontalAdvance(QChar(c)));
    m_tabWidth = TabStop * metrics.horizontalAdvance(QLatin1Char(' '));
    m_lineHeight = qMax(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    m_wrapWidth = qMax(m_advances[size_t('W')], viewport()->width() - 2 * Margin);
    updateScrollBar();
    viewport()->update();
}

void MemoView::updateScrollBar()
{
    // The last line may come up to the bottom of the view, no further.
    QScrollBar *bar = verticalScrollBar();
    const int page = rowsInView();
    const size_t enough = size_t(page) + 1;
    qsizetype top = lineCount() - 1;
    int rows = int(wrap(top, enough).size());
    while (top > 0) {
        const int above = int(wrap(top - 1, enough).size());
        if (rows + above > page)
            break;
        rows += above;
        --top;
    }
    bar->setPageStep(page);
    bar->setRange(0, int(qMin<qsizetype>(top, std::numeric_limits<int>::max())));
}

qsizetype MemoView::topLine() const
{
    return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, lineCount() - 1);
}

qsizetype MemoView::lineEnd(qsizetype line) const
{
    if (line + 1 >= lineCount())
        return m_text.size();
    // Before the break: one byte, or the two of a CR LF.
    const qsizetype next = lineBegin(line + 1);
    const bool crLf = next >= 2 && m_text[next - 1] == '\n' && m_text[next - 2] == '\r';
    return next - (crLf ? 2 : 1);
}

qsizetype MemoView::lineOf(qsizetype position) const
{
    return m_lineStarts.lineOf(position, m_text);
}

int MemoView::advance(char c, int x) const
{
    if (c == '\t')
        return m_tabWidth - (x % m_tabWidth);
    return m_advances[size_t(static_cast<unsigned char>(c))];
}

std::vector<MemoView::Row> MemoView::wrap(qsizetype line, size_t maxRows) const
{
    std::vector<Row> rows;
    const char *text = m_text.constData();
    const qsizetype end = lineEnd(line);
    qsizetype begin = lineBegin(line);
    while (true) {
        int x = 0;
        qsizetype i = begin;
        qsizetype lastBlank = -1;
        while (i < end) {
            const int w = advance(text[i], x);
            if (x + w > m_wrapWidth && i > begin)
                break;
            if (IsBlank(text[i]))
                lastBlank = i;
            x += w;
            ++i;
        }
        if (i >= end) {
            rows.push_back({begin, end});
            return rows;
        }
        // Break after the last blank of the row; a word longer than the row is cut.
        const qsizetype breakAt = lastBlank >= begin ? lastBlank + 1 : i;
        rows.push_back({begin, breakAt});
        if (rows.size() >= maxRows)
            return rows; // the caller needs no more of a very long line
        begin = breakAt;
    }
}

int MemoView::xOf(const Row &row, qsizetype position) const
{
    int x = 0;
    for (qsizetype i = row.begin; i < position && i < row.end; ++i)
        x += advance(m_text[i], x);
    return x;
}

int MemoView::rowsInView() const
{
    return qMax(1, viewport()->height() / m_lineHeight);
}

void MemoView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette &pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor highlight = pal.color(QPalette::Highlight);
    const QColor highlighted = pal.color(QPalette::HighlightedText);
    const qsizetype selBegin = selStart();
    const qsizetype selEnd = selBegin + selLength();
    const int height = viewport()->height();

    // Draws bytes [from, to) of a row, runs between tabs at a time, from x on.
    const auto drawRun = [&](const Row &row, qsizetype from, qsizetype to, int y) {
        int x = xOf(row, from);
        qsizetype runStart = from;
        int runX = x;
        for (qsizetype i = from; i <= to; ++i) {
            if (i == to || m_text[i] == '\t') {
                if (i > runStart)
                    painter.drawText(Margin + runX, y + m_ascent,
                        QString::fromLatin1(m_text.constData() + runStart, i - runStart));
                if (i == to)
                    break;
                x += advance('\t', x);
                runStart = i + 1;
                runX = x;
            } else {
                x += advance(m_text[i], x);
            }
        }
    };

    int y = Margin;
    for (qsizetype line = topLine(); line < lineCount() && y < height; ++line) {
        const std::vector<Row> rows = wrap(line, size_t(rowsInView()) + 1);
        // A selection that runs on past the line's end also covers its line break.
        const qsizetype lineLimit = line + 1 < lineCount() ? lineBegin(line + 1) : m_text.size();
        for (size_t r = 0; r < rows.size() && y < height; ++r) {
            const Row &row = rows[r];
            const qsizetype rowLimit = r + 1 == rows.size() ? lineLimit : row.end;
            const qsizetype from = qMax(selBegin, row.begin);
            const qsizetype to = qMin(selEnd, rowLimit);
            painter.setPen(text);
            drawRun(row, row.begin, row.end, y);
            if (from < to) {
                const int x0 = xOf(row, from);
                int x1 = xOf(row, qMin(to, row.end));
                if (to > row.end)
                    x1 += m_advances[size_t(' ')];
                painter.fillRect(QRect(Margin + x0, y, x1 - x0, m_lineHeight), highlight);
                painter.setPen(highlighted);
                drawRun(row, from, qMin(to, row.end), y);
            }
            y += m_lineHeight;
        }
    }
    if (hasFocus() && m_caretShown) {
        const QRect caret = characterRect(m_cursor);
        if (!caret.isEmpty())
            painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), text);
    }
}

qsizetype MemoView::positionAt(const QPoint &point) const
{
    // A point above or below the view counts as on its first or last row.
    const int pointY = qBound(0, point.y(), viewport()->height() - 1);
    int y = Margin;
    for (qsizetype line = topLine(); line < lineCount(); ++line) {
        RowPlace place {line, wrap(line, size_t(rowsInView()) + 1), 0};
        for (; place.index < place.rows.size(); ++place.index) {
            if (pointY < y + m_lineHeight)
                return positionInRow(place, point.x() - Margin);
            y += m_lineHeight;
        }
    }
    return m_text.size();
}

QRect MemoView::characterRect(qsizetype position) const
{
    const qsizetype line = lineOf(position);
    const qsizetype top = topLine();
    if (line < top)
        return {};
    const size_t enough = size_t(rowsInView()) + 1;
    int y = Margin;
    for (qsizetype l = top; l < line; ++l) {
        y += int(wrap(l, enough).size()) * m_lineHeight;
        if (y >= viewport()->height())
            return {};
    }
    const std::vector<Row> rows = wrap(line, enough);
    size_t index = 0;
    while (index + 1 < rows.size() && position >= rows[index].end)
        ++index;
    const Row &row = rows[index];
    if (position > row.end)
        return {}; // in a part of a very long line that lies below the view
    y += int(index) * m_lineHeight;
    if (y >= viewport()->height())
        return {};
    const int x = xOf(row, position);
    const int width = position < row.end ? advance(m_text[position], x) : m_advances[size_t(' ')];
    return {Margin + x, y, width, m_lineHeight};
}

void MemoView::ensureVisible(qsizetype position)
{
    const qsizetype line = lineOf(position);
    const qsizetype top = topLine();
    if (line >= top) {
        // Visible when its line ends above the bottom of the view.
        int rows = 0;
        for (qsizetype l = top; l <= line && rows <= rowsInView(); ++l)
            rows += int(wrap(l, size_t(rowsInView()) + 1).size());
        if (rows <= rowsInView())
            return;
    }
    // Put the line about a third down the view.
    qsizetype newTop = line;
    const size_t enough = size_t(rowsInView()) + 1;
    int rows = int(wrap(line, enough).size());
    while (newTop > 0) {
        const int above = int(wrap(newTop - 1, enough).size());
        if (rows + above > rowsInView() / 3)
            break;
        rows += above;
        --newTop;
    }
    verticalScrollBar()->setValue(int(newTop));
}

void MemoView::setSelection(qsizetype start, qsizetype length)
{
    const qsizetype size = m_text.size();
    const qsizetype oldAnchor = m_anchor, oldCursor = m_cursor;
    m_anchor = qBound<qsizetype>(0, start, size);
    m_cursor = qBound<qsizetype>(0, start + length, size);
    m_goalX = -1;
    ensureVisible(selStart());
    selectionChanged(oldAnchor, oldCursor);
}

void MemoView::moveCursor(qsizetype position, bool keepAnchor)
{
    const qsizetype oldAnchor = m_anchor, oldCursor = m_cursor;
    m_cursor = qBound<qsizetype>(0, position, m_text.size());
    if (!keepAnchor)
        m_anchor = m_cursor;
    selectionChanged(oldAnchor, oldCursor);
}

void MemoView::copy() const
{
    if (selLength() > 0)
        QGuiApplication::clipboard()->setText(selectedText());
}

void MemoView::selectAll()
{
    const qsizetype oldAnchor = m_anchor, oldCursor = m_cursor;
    m_anchor = 0;
    m_cursor = m_text.size();
    selectionChanged(oldAnchor, oldCursor);
}

void MemoView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateMetrics();
}

void MemoView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void MemoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_goalX = -1;
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    m_selecting = true;
}

void MemoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    // Dragging past the top or the bottom scrolls.
    if (pos.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    moveCursor(positionAt(pos), true);
}

void MemoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_selecting = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (selLength() > 0 && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void MemoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Selects the word under the mouse.
    const qsizetype at = positionAt(event->position().toPoint());
    const qsizetype line = lineOf(at);
    qsizetype begin = at, end = at;
    while (begin > lineBegin(line) && !IsBlank(m_text[begin - 1]))
        --begin;
    while (end < lineEnd(line) && !IsBlank(m_text[end]))
        ++end;
    const qsizetype oldAnchor = m_anchor, oldCursor = m_cursor;
    m_anchor = begin;
    m_cursor = end;
    m_goalX = -1;
    selectionChanged(oldAnchor, oldCursor);
}

void MemoView::scrollContentsBy(int, int)
{
    viewport()->update();
}
