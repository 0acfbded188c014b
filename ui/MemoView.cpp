#include "MemoView.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

MemoView::MemoView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
    // Read-only views still take keyboard selection and copying.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void MemoView::setLines(const TextList &lines)
{
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 1;
    QString text;
    text.reserve(size);
    for (const QByteArray &line : lines) {
        text += QLatin1String(line);
        text += QLatin1Char('\n');
    }
    setPlainText(text);
}

void MemoView::appendLine(const QByteArray &line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1(line) + QLatin1Char('\n'));
}

QString MemoView::wholeText() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

qsizetype MemoView::toCursorPosition(qsizetype textPosition) const
{
    // Each block before the position holds one break, which the text counts twice.
    qsizetype consumed = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const qsizetype length = block.length() - 1; // without its break
        if (textPosition <= consumed + length)
            return block.position() + (textPosition - consumed);
        consumed += length + 2;
        if (textPosition < consumed) // between CR and LF
            return block.position() + length;
    }
    return document()->characterCount() - 1;
}

qsizetype MemoView::toTextPosition(qsizetype cursorPosition) const
{
    const QTextBlock block = document()->findBlock(int(cursorPosition));
    return cursorPosition + block.blockNumber();
}

void MemoView::setSelection(qsizetype start, qsizetype length)
{
    const qsizetype from = toCursorPosition(start);
    const qsizetype to = toCursorPosition(start + length);
    QTextCursor cursor(document());
    cursor.setPosition(int(from));
    cursor.setPosition(int(to), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

qsizetype MemoView::selStart() const
{
    return toTextPosition(textCursor().selectionStart());
}

qsizetype MemoView::selLength() const
{
    const QTextCursor cursor = textCursor();
    return toTextPosition(cursor.selectionEnd()) - toTextPosition(cursor.selectionStart());
}
