#pragma once

#include "util/LineStarts.h"
#include "util/TextList.h"

struct ViewText;

#include <QAbstractScrollArea>

#include <array>
#include <vector>

// A read-only text view for reports of any size. It keeps the text as the report has it, one
// character per byte with every line break as CR LF, so positions in it are the positions the
// find step counts; it lays out and paints only the lines in view, so a report of tens of
// megabytes shows at once. Lines wrap at word boundaries to the view's width. The vertical scroll
// bar moves by whole lines, as a text editor's does.
class MemoView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit MemoView(QWidget *parent = nullptr);

    // Shows the lines, each followed by a line break.
    void setLines(const TextList &lines);
    // Shows `text` as it stands; its line breaks must be CR LF.
    void setText(QByteArray text);
    // The same with its line starts found already (on another thread, say).
    void setText(ViewText text);
    void appendLine(const QByteArray &line);
    void clear();
    // For texts typed in code: "\n" breaks lines.
    void setPlainText(const QString &text);

    // The whole text with CR LF line breaks, one character per byte.
    const QByteArray &textBytes() const { return m_text; }
    QString wholeText() const { return QString::fromLatin1(m_text); }
    // The text with "\n" line breaks.
    QString toPlainText() const;
    qsizetype lineCount() const { return m_lineStarts.count(); }

    // The selection, 0-based, in positions of the whole text. Scrolls it into view.
    void setSelection(qsizetype start, qsizetype length);
    qsizetype selStart() const { return qMin(m_anchor, m_cursor); }
    qsizetype selLength() const { return qAbs(m_cursor - m_anchor); }
    QString selectedText() const;

    // The first line in view.
    qsizetype topLine() const;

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
    qsizetype positionAt(const QPoint &point) const;
    void ensureVisible(qsizetype position);
    int rowsInView() const;
    void moveCursor(qsizetype position, bool keepAnchor);

    QByteArray m_text;
    LineStarts m_lineStarts;
    qsizetype m_anchor = 0;
    qsizetype m_cursor = 0;
    bool m_selecting = false;

    std::array<int, 256> m_advances {};
    int m_lineHeight = 1;
    int m_ascent = 0;
    int m_tabWidth = 8;
    int m_wrapWidth = 1;
};
