// SPDX-License-Identifier: GPL-3.0-or-later
// The text tools of the two text views: the popup menu, copy, select all and the find steps.
#include "WindowFixture.h"
#include "ui/DragPanel.h"
#include "ui/FindDialog.h"
#include "ui/MemoView.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>

class TestFindTools : public QObject
{
    Q_OBJECT

private slots:
    void popupMenuItems();
    void searchSteps_data();
    void searchSteps();
    void lineBreaksCountTwice();
    void targetFollowsThePopup();
    void findAgainSearchesFromTheTop();
    void copyAndSelectAllActOnThePopupsView();
    void hiddenTargetCannotTakeTheFocus();

private:
    static void setText(MemoView *memo, const TextList &lines) { memo->setLines(lines); }
};

void TestFindTools::popupMenuItems()
{
    WindowFixture fx;
    const QList<QAction *> items = fx.form->PM1->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("Copy"));
    QCOMPARE(items[1]->text(), QStringLiteral("Select All"));
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), QStringLiteral("Find"));
    for (QAction *item : items)
        QVERIFY(item->shortcut().isEmpty());
}

// Each press: the position found (0: none) and the message of the press, if any.
void TestFindTools::searchSteps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("two letters in five")
            << "aaaaa" << "aa" << false << QList<int> { 1, 3, 0, 1 }
            << QStringList { "There are no further occurences of \"aa\" in Memo." };
    QTest::newRow("never found")
            << "abc" << "zz" << false << QList<int> { 0, 0 }
            << QStringList { "Could not find \"zz\" in Memo.", "Could not find \"zz\" in Memo." };
    QTest::newRow("capitals find small letters")
            << "Squid squid" << "SQUID" << false << QList<int> { 1, 7 } << QStringList {};
    QTest::newRow("match case")
            << "Squid squid SQUID" << "SQUID" << true << QList<int> { 13 } << QStringList {};
    QTest::newRow("accented capital does not fold")
            << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("CAF\u00c9") << false
            << QList<int> { 0 } << QStringList { QString::fromUtf8("Could not find \"CAF\u00c9\" in Memo.") };
}

void TestFindTools::searchSteps()
{
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(bool, matchCase);
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, messages);
    WindowFixture fx;
    TForm1 &form = *fx.form;
    form.Memo1->setPlainText(text);
    form.MemoContextPopup(form.Memo1, {});
    form.PM1->hide();
    form.Find1Click();
    QVERIFY(form.FD1->isVisible());
    form.FD1->setFindText(what);
    form.FD1->matchCaseBox()->setChecked(matchCase);
    form.FD1->upButton()->setChecked(true); // the direction has no effect
    form.FD1->wholeWordBox()->setChecked(true); // nor has whole word

    for (int expected : positions) {
        const qsizetype selStart = form.Memo1->selStart();
        form.FD1->pressFindNext();
        QCOMPARE(form.FindPos, qsizetype(expected));
        if (expected) {
            QCOMPARE(form.Memo1->selStart(), qsizetype(expected - 1));
            QCOMPARE(form.Memo1->selLength(), what.size());
            QVERIFY(form.Memo1->hasFocus());
        } else {
            QCOMPARE(form.Memo1->selStart(), selStart); // the selection stays
        }
    }
    QCOMPARE(fx.boxes.texts(), messages);
}

void TestFindTools::lineBreaksCountTwice()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    setText(form.Memo1, { "abc", "defgh", "xyz" });
    form.MemoContextPopup(form.Memo1, {});
    form.PM1->hide();
    form.Find1Click();
    form.FD1->setFindText(QStringLiteral("x"));
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 13);
    QCOMPARE(form.Memo1->selStart(), 12);
    QCOMPARE(form.Memo1->selectedText(), QStringLiteral("x"));
}

void TestFindTools::targetFollowsThePopup()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    setText(form.Memo1, { "one two one two" });
    form.StBarMouseUp(200); // shows the panel, so Memo2 can take the focus
    setText(form.Memo2, { "two one two one two" });
    form.MemoContextPopup(form.Memo1, {});
    form.PM1->hide();
    form.Find1Click();
    form.FD1->setFindText(QStringLiteral("two"));
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 5);
    // The menu opened over the other view makes it the target; the search goes on from the
    // old position there.
    form.MemoContextPopup(form.Memo2, {});
    form.PM1->hide();
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 9);
    QCOMPARE(form.Memo2->selStart(), 8);
    QVERIFY(form.Memo2->hasFocus());
    // A new search text: the next press goes on at the old match plus the new text's length.
    form.FD1->setFindText(QStringLiteral("o"));
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 11); // from 9 + 1: the "o" of the second "two"
}

void TestFindTools::findAgainSearchesFromTheTop()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    setText(form.Memo1, { "ab ab ab" });
    form.MemoContextPopup(form.Memo1, {});
    form.PM1->hide();
    form.Find1Click();
    form.FD1->setFindText(QStringLiteral("ab"));
    form.FD1->matchCaseBox()->setChecked(true);
    form.FD1->pressFindNext();
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 4);
    form.Find1Click(); // open already: it comes to the front, the search starts again
    QCOMPARE(form.FD1->findText(), QStringLiteral("ab"));
    QVERIFY(form.FD1->matchCase());
    form.FD1->pressFindNext();
    QCOMPARE(form.FindPos, 1);
    // Closed and opened again, it keeps its text and options.
    form.FD1->hide();
    form.Find1Click();
    QCOMPARE(form.FD1->findText(), QStringLiteral("ab"));
    QVERIFY(form.FD1->matchCase());
    QCOMPARE(form.FD1->textEdit()->maxLength(), 255);
}

void TestFindTools::copyAndSelectAllActOnThePopupsView()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    setText(form.Memo1, { "report text" });
    form.StBarMouseUp(200);
    setText(form.Memo2, { "header", "lines" });
    form.Memo1->setFocus();
    form.MemoContextPopup(form.Memo2, {});
    form.PM1->hide();
    form.SelectAll1Click();
    QCOMPARE(form.Memo2->selLength(), form.Memo2->wholeText().size());
    QCOMPARE(form.Memo1->selLength(), 0);
    form.Copy1Click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("header\nlines\n"));
}

void TestFindTools::hiddenTargetCannotTakeTheFocus()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    form.StBarMouseUp(200);
    setText(form.Memo2, { "abc" });
    form.MemoContextPopup(form.Memo2, {});
    form.PM1->hide();
    form.Find1Click();
    form.Button1Click(); // the panel closes, the dialog stays
    form.FD1->setFindText(QStringLiteral("b"));
    form.FD1->pressFindNext();
    QCOMPARE(fx.boxes.texts(), QStringList { "Cannot focus a disabled or invisible window" });
    QCOMPARE(form.FindPos, 2); // set before the focus failed
    QCOMPARE(form.Memo2->selStart(), 1);
}

QTEST_MAIN(TestFindTools)
#include "tst_findtools.moc"
