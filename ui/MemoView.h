#pragma once

#include "util/TextList.h"

#include <QPlainTextEdit>

// A read-only text view that counts positions as the report text has them: every line break is
// the two characters CR LF, one character per byte.
class MemoView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoView(QWidget *parent = nullptr);

    // Shows the lines, each followed by a line break.
    void setLines(const TextList &lines);
    void appendLine(const QByteArray &line);

    // The whole text with CR LF line breaks.
    QString wholeText() const;
    // The selection, 0-based, in positions of wholeText().
    void setSelection(qsizetype start, qsizetype length);
    qsizetype selStart() const;
    qsizetype selLength() const;

private:
    qsizetype toCursorPosition(qsizetype textPosition) const;
    qsizetype toTextPosition(qsizetype cursorPosition) const;
};
