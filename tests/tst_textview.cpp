// SPDX-License-Identifier: GPL-3.0-or-later
// The text views' caret: moved and selecting by keys and by mouse, drawn while the view has the
// focus, and what assistive technology reads of it and of the selection.
#include "WindowFixture.h"
#include "ui/MemoView.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>

namespace {

// "alpha beta", "gamma", an empty line and "delta epsilon": in the view, with CR LF breaks,
// "gamma" begins at 12, the empty line at 19, "delta" at 21, and the text ends at 34.
const QString Lines = QStringLiteral("alpha beta\ngamma\n\ndelta epsilon");

// A line of 60 words that wraps over several rows.
QString LongLine()
{
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
    return words.join(QLatin1Char(' '));
}

QString NumberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestTextView : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void keys_data();
    void keys();
    void lineBreaksAsReceived_data();
    void lineBreaksAsReceived();
    void homeEndAndArrowsFollowWrappedRows();
    void pagesScrollWithTheCaret();
    void mouseSelection();
    void caretShowsOnlyWithTheFocus();
    void screenReaderReadsAroundTheCaret();
    void screenReaderHearsCaretAndSelection();

private:
    // Memo1 in front with the focus, holding `text`, the caret at `position`.
    MemoView *memoWith(const QString &text, qsizetype position = 0)
    {
        m_fx = std::make_unique<WindowFixture>();
        MemoView *memo = m_fx->controls().Memo1;
        memo->setPlainText(text);
        memo->setFocus();
        memo->setCursorPosition(position);
        return memo;
    }
    static QAccessibleTextInterface *readerOf(MemoView *memo)
    {
        return QAccessible::queryAccessibleInterface(memo)->textInterface();
    }

    std::unique_ptr<WindowFixture> m_fx;
};

void TestTextView::init()
{
    QApplication::setCursorFlashTime(0); // a caret that does not blink, for the pictures
}

// The caret after each key, and where the selection then begins.
void TestTextView::keys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("carets");
    QTest::addColumn<int>("anchor");

    QTest::newRow("right") << 0 << QStringList {"Right", "Right"} << QList<int> {1, 2} << 2;
    QTest::newRow("right over a line break")
        << 10 << QStringList {"Right"} << QList<int> {12} << 12;
    QTest::newRow("left over a line break") << 12 << QStringList {"Left"} << QList<int> {10} << 10;
    QTest::newRow("shift selects") << 0 << QStringList {"Shift+Right", "Shift+Right", "Shift+Right"}
                                   << QList<int> {1, 2, 3} << 0;
    QTest::newRow("down and up keep the column over an empty line")
        << 3 << QStringList {"Down", "Down", "Down", "Up", "Up", "Up"}
        << QList<int> {15, 19, 24, 19, 15, 3} << 3;
    QTest::newRow("up on the first row") << 3 << QStringList {"Up"} << QList<int> {0} << 0;
    QTest::newRow("down on the last row") << 24 << QStringList {"Down"} << QList<int> {34} << 34;
    QTest::newRow("end and home") << 3 << QStringList {"End", "Home"} << QList<int> {10, 0} << 0;
    QTest::newRow("ctrl+end and ctrl+home")
        << 3 << QStringList {"Ctrl+End", "Ctrl+Home"} << QList<int> {34, 0} << 0;
    QTest::newRow("shift+ctrl+home selects to the top")
        << 34 << QStringList {"Ctrl+Shift+Home"} << QList<int> {0} << 34;
    QTest::newRow("ctrl+right by words, over line breaks")
        << 0 << QStringList {"Ctrl+Right", "Ctrl+Right", "Ctrl+Right"} << QList<int> {6, 12, 21}
        << 21;
    QTest::newRow("ctrl+left by words")
        << 34 << QStringList {"Ctrl+Left", "Ctrl+Left"} << QList<int> {27, 21} << 21;
    QTest::newRow("right drops a selection at its end")
        << 0 << QStringList {"Shift+Right", "Shift+Right", "Right"} << QList<int> {1, 2, 2} << 2;
    QTest::newRow("left drops a selection at its start")
        << 4 << QStringList {"Shift+Right", "Shift+Right", "Left"} << QList<int> {5, 6, 4} << 4;
    QTest::newRow("shift+end, shift+down")
        << 0 << QStringList {"Shift+End", "Shift+Down"} << QList<int> {10, 17} << 0;
    QTest::newRow("page down and up in a short text")
        << 3 << QStringList {"PgDown", "PgUp"} << QList<int> {24, 3} << 3;
    QTest::newRow("shift+page down") << 3 << QStringList {"Shift+PgDown"} << QList<int> {24} << 3;
}

void TestTextView::keys()
{
    QFETCH(int, start);
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, carets);
    QFETCH(int, anchor);
    MemoView *memo = memoWith(Lines, start);
    QList<int> seen;
    for (const QString &key : keys) {
        QTest::keySequence(memo, QKeySequence::fromString(key));
        seen << int(memo->cursorPosition());
    }
    QCOMPARE(seen, carets);
    const int caret = carets.last();
    QCOMPARE(memo->selStart(), qMin(anchor, caret));
    QCOMPARE(memo->selLength(), qAbs(anchor - caret));
    // A screen reader gets the same.
    QAccessibleTextInterface *reader = readerOf(memo);
    QCOMPARE(reader->cursorPosition(), caret);
    QCOMPARE(reader->selectionCount(), anchor == caret ? 0 : 1);
    int from = -1, to = -1;
    reader->selection(0, &from, &to);
    if (anchor != caret)
        QCOMPARE(std::pair(from, to), std::pair(qMin(anchor, caret), qMax(anchor, caret)));
}

// A report is shown with its line breaks as they came: the caret steps over a break of one byte
// or two alike, and what is copied has a line feed for each.
void TestTextView::lineBreaksAsReceived_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("secondLine");

    QTest::newRow("LF") << QByteArray("alpha\nbeta\n") << 6;
    QTest::newRow("CR LF") << QByteArray("alpha\r\nbeta\r\n") << 7;
    QTest::newRow("CR alone") << QByteArray("alpha\rbeta\r") << 6;
}

void TestTextView::lineBreaksAsReceived()
{
    QFETCH(QByteArray, text);
    QFETCH(int, secondLine);
    MemoView *memo = memoWith(QString());
    memo->setText(text);
    QCOMPARE(memo->lineCount(), 3);
    QList<int> seen;
    for (const char *key : {"End", "Right", "Left", "Down", "Ctrl+End"}) {
        QTest::keySequence(memo, QKeySequence::fromString(QLatin1String(key)));
        seen << int(memo->cursorPosition());
    }
    QCOMPARE(seen, (QList<int> {5, secondLine, 5, secondLine + 4, int(text.size())}));
    memo->selectAll();
    QCOMPARE(memo->selectedText(), QStringLiteral("alpha\nbeta\n"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("alpha\nbeta\n"));
}

// Home and End go to the ends of the row on screen, Up and Down to the rows of the same line.
void TestTextView::homeEndAndArrowsFollowWrappedRows()
{
    MemoView *memo = memoWith(LongLine());
    const QRect firstRow = memo->characterRect(0);
    const qsizetype second = memo->positionAt(QPoint(firstRow.left() + 100, firstRow.bottom() + 3));
    QVERIFY(second > 0);
    memo->setCursorPosition(second);
    const QRect caret = memo->characterRect(second);
    QCOMPARE(caret.top(), firstRow.top() + firstRow.height()); // the second row

    QTest::keyClick(memo, Qt::Key_End);
    const qsizetype end = memo->cursorPosition();
    QCOMPARE(memo->characterRect(end).top(), caret.top());
    QCOMPARE(memo->textBytes().at(end), ' '); // before the blank where the row breaks
    QTest::keyClick(memo, Qt::Key_Right);
    QCOMPARE(memo->characterRect(memo->cursorPosition()).top(), caret.bottom() + 1);
    QCOMPARE(memo->characterRect(memo->cursorPosition()).left(), firstRow.left());

    memo->setCursorPosition(second);
    QTest::keyClick(memo, Qt::Key_Home);
    QCOMPARE(memo->characterRect(memo->cursorPosition()).topLeft(),
        QPoint(firstRow.left(), caret.top()));

    memo->setCursorPosition(second);
    QTest::keyClick(memo, Qt::Key_Up);
    const QRect above = memo->characterRect(memo->cursorPosition());
    QCOMPARE(above.top(), firstRow.top());
    QVERIFY(qAbs(above.left() - caret.left()) < caret.width());
    QTest::keyClick(memo, Qt::Key_Down);
    QCOMPARE(memo->cursorPosition(), second);
}

void TestTextView::pagesScrollWithTheCaret()
{
    MemoView *memo = memoWith(NumberedLines(300));
    const int rows = memo->viewport()->height() / memo->characterRect(0).height();
    QVERIFY(rows > 10);

    // Down from the last row in view scrolls by one line.
    const QRect first = memo->characterRect(0);
    const qsizetype bottom =
        memo->positionAt(QPoint(first.left(), first.top() + (rows - 1) * first.height()));
    memo->setCursorPosition(bottom);
    QCOMPARE(memo->topLine(), 0);
    QTest::keyClick(memo, Qt::Key_Down);
    QCOMPARE(memo->topLine(), 1);
    QCOMPARE(memo->characterRect(memo->cursorPosition()).top(),
        first.top() + (rows - 1) * first.height());

    // A page down turns the view and the caret keeps its place on the screen.
    memo->setCursorPosition(0);
    memo->verticalScrollBar()->setValue(0);
    QTest::keyClick(memo, Qt::Key_PageDown);
    QVERIFY(memo->topLine() > 0);
    QCOMPARE(memo->characterRect(memo->cursorPosition()).top(), first.top());
    QTest::keyClick(memo, Qt::Key_PageUp);
    QCOMPARE(memo->cursorPosition(), 0);
    QCOMPARE(memo->topLine(), 0);

    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(memo->cursorPosition(), memo->textBytes().size());
    QCOMPARE(memo->topLine(), memo->verticalScrollBar()->maximum());
    QVERIFY(!memo->characterRect(memo->cursorPosition()).isEmpty());
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(memo->selLength(), memo->textBytes().size());
    QCOMPARE(memo->topLine(), 0);
}

void TestTextView::mouseSelection()
{
    MemoView *memo = memoWith(QStringLiteral("\tremote: 192.168.1.20:1061 (idle)"));
    QWidget *surface = memo->viewport();
    // A double-click selects the word under the mouse: all that lies between blanks.
    QTest::mouseDClick(surface, Qt::LeftButton, {}, memo->characterRect(14).center());
    QCOMPARE(memo->selectedText(), QStringLiteral("192.168.1.20:1061"));
    QCOMPARE(memo->cursorPosition(), 26);
    int from, to;
    readerOf(memo)->selection(0, &from, &to);
    QCOMPARE(std::pair(from, to), std::pair(9, 26));
    // A press and a drag select from the press to the release; Shift with a press extends.
    QTest::mousePress(surface, Qt::LeftButton, {}, memo->characterRect(1).topLeft() + QPoint(1, 2));
    QTest::mouseMove(surface, memo->characterRect(7).topLeft() + QPoint(1, 2));
    QTest::mouseRelease(
        surface, Qt::LeftButton, {}, memo->characterRect(7).topLeft() + QPoint(1, 2));
    QCOMPARE(memo->selectedText(), QStringLiteral("remote"));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier,
        memo->characterRect(9).topLeft() + QPoint(1, 2));
    QCOMPARE(memo->selectedText(), QStringLiteral("remote: "));
    QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(memo->selectedText(), QStringLiteral("remote: 1"));
}

// The caret is a line at the left of its character, there only while the view has the focus.
void TestTextView::caretShowsOnlyWithTheFocus()
{
    MemoView *memo = memoWith(QStringLiteral("ab   cd"), 3); // between two blanks: no ink there
    const QRect place = memo->characterRect(3);
    const auto inkAtCaret = [&] {
        const QImage image = memo->viewport()->grab().toImage();
        int dark = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            dark += qGray(image.pixel(place.left(), y)) < 128 ? 1 : 0;
        return dark;
    };
    QVERIFY(memo->hasFocus());
    QCOMPARE(inkAtCaret(), place.height());
    m_fx->controls().edt_proxy->setFocus();
    QVERIFY(!memo->hasFocus());
    QCOMPARE(inkAtCaret(), 0);
}

// Where a character is, which one is at a point, and the text about an offset by row, line and
// word, read from the lines about it.
void TestTextView::screenReaderReadsAroundTheCaret()
{
    MemoView *memo = memoWith(LongLine() + QStringLiteral("\nlast line"));
    QAccessibleTextInterface *reader = readerOf(memo);
    const QRect onScreen = reader->characterRect(8);
    QCOMPARE(onScreen.size(), memo->characterRect(8).size());
    QCOMPARE(onScreen.topLeft(), memo->viewport()->mapToGlobal(memo->characterRect(8).topLeft()));
    QCOMPARE(reader->offsetAtPoint(onScreen.center()), 8);

    const auto [rowBegin, rowEnd] = memo->rowBounds(0);
    QVERIFY(rowEnd > rowBegin && rowEnd < LongLine().size()); // the line wraps
    int start, end;
    QCOMPARE(
        reader->textAtOffset(8, QAccessible::LineBoundary, &start, &end), LongLine().left(rowEnd));
    QCOMPARE(std::pair(start, end), std::pair(0, int(rowEnd)));
    QCOMPARE(reader->textAfterOffset(8, QAccessible::LineBoundary, &start, &end).left(6),
        LongLine().mid(rowEnd, 6));
    QCOMPARE(start, rowEnd);
    QCOMPARE(reader->textBeforeOffset(int(rowEnd) + 1, QAccessible::LineBoundary, &start, &end),
        LongLine().left(rowEnd));
    const int last = int(LongLine().size()) + 2; // "last line", behind the line break
    QCOMPARE(reader->textAtOffset(last + 1, QAccessible::ParagraphBoundary, &start, &end),
        QStringLiteral("last line"));
    QCOMPARE(reader->textAtOffset(last + 1, QAccessible::WordBoundary, &start, &end),
        QStringLiteral("last"));
    QCOMPARE(std::pair(start, end), std::pair(last, last + 4));
    QCOMPARE(reader->textAtOffset(last - 5, QAccessible::ParagraphBoundary, &start, &end),
        LongLine() + QStringLiteral("\r\n"));
    QCOMPARE(
        reader->textAtOffset(-2, QAccessible::CharBoundary, &start, &end), QStringLiteral("w"));
}

// Run where assistive technology listens (the accessibility bus of a desktop session): the
// caret's moves and the selection's changes are announced.
void TestTextView::screenReaderHearsCaretAndSelection()
{
    MemoView *memo = memoWith(Lines);
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        QTRY_VERIFY(QAccessible::isActive());
    else if (!QAccessible::isActive())
        QSKIP("no assistive technology listens here");
    static QList<std::pair<QAccessible::Event, QList<int>>> heard;
    heard.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::TextCaretMoved) {
            heard.append({event->type(),
                {static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition()}});
        } else if (event->type() == QAccessible::TextSelectionChanged) {
            const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
            heard.append({event->type(), {selection->selectionStart(), selection->selectionEnd()}});
        }
    });
    QTest::keyClick(memo, Qt::Key_Right);
    QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(memo, Qt::Key_Left);
    QAccessible::installUpdateHandler(nullptr);
    using E = QAccessible::Event;
    const QList<std::pair<E, QList<int>>> expected {
        {E::TextCaretMoved, {1}},
        {E::TextCaretMoved, {2}},
        {E::TextSelectionChanged, {1, 2}},
        {E::TextCaretMoved, {1}},
        {E::TextSelectionChanged, {1, 1}},
    };
    QCOMPARE(heard, expected);
}

QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
