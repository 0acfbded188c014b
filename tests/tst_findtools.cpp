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
    const QList<QAction *> items = fx.controls().PM1->actions();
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
        << "aaaaa"
        << "aa" << false << QList<int> {1, 3, 0, 1}
        << QStringList {"There are no further occurences of \"aa\" in Memo."};
    QTest::newRow("never found") << "abc"
                                 << "zz" << false << QList<int> {0, 0}
                                 << QStringList {"Could not find \"zz\" in Memo.",
                                        "Could not find \"zz\" in Memo."};
    QTest::newRow("capitals find small letters")
        << "Squid squid"
        << "SQUID" << false << QList<int> {1, 7} << QStringList {};
    QTest::newRow("match case") << "Squid squid SQUID"
                                << "SQUID" << true << QList<int> {13} << QStringList {};
    QTest::newRow("accented capital does not fold")
        << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("CAF\u00c9") << false
        << QList<int> {0}
        << QStringList {QString::fromUtf8("Could not find \"CAF\u00c9\" in Memo.")};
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
    const FormControls ui(form);
    ui.Memo1->setPlainText(text);
    ui.popupMenuOn(ui.Memo1);
    ui.Find1->trigger();
    QVERIFY(ui.FD1->isVisible());
    ui.FD1->setFindText(what);
    ui.FD1->matchCaseBox()->setChecked(matchCase);
    ui.FD1->upButton()->setChecked(true); // the direction has no effect
    ui.FD1->wholeWordBox()->setChecked(true); // nor has whole word

    for (int expected : positions) {
        const qsizetype selStart = ui.Memo1->selStart();
        ui.FD1->pressFindNext();
        if (expected) {
            QCOMPARE(ui.Memo1->selStart(), qsizetype(expected - 1));
            QCOMPARE(ui.Memo1->selLength(), what.size());
            QVERIFY(ui.Memo1->hasFocus());
        } else {
            QCOMPARE(ui.Memo1->selStart(), selStart); // the selection stays
        }
    }
    QCOMPARE(fx.boxes.texts(), messages);
}

void TestFindTools::lineBreaksCountTwice()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    setText(ui.Memo1, {"abc", "defgh", "xyz"});
    ui.popupMenuOn(ui.Memo1);
    ui.Find1->trigger();
    ui.FD1->setFindText(QStringLiteral("x"));
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo1->selStart(), 12);
    QCOMPARE(ui.Memo1->selectedText(), QStringLiteral("x"));
}

void TestFindTools::targetFollowsThePopup()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    setText(ui.Memo1, {"one two one two"});
    ui.clickStatusBar(200); // shows the panel, so Memo2 can take the focus
    setText(ui.Memo2, {"two one two one two"});
    ui.popupMenuOn(ui.Memo1);
    ui.Find1->trigger();
    ui.FD1->setFindText(QStringLiteral("two"));
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo1->selStart(), 4);
    // The menu opened over the other view makes it the target; the search goes on from the
    // old position there.
    ui.popupMenuOn(ui.Memo2);
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo2->selStart(), 8);
    QVERIFY(ui.Memo2->hasFocus());
    // A new search text: the next press goes on at the old match plus the new text's length.
    ui.FD1->setFindText(QStringLiteral("o"));
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo2->selStart(), 10); // from 9 + 1: the "o" of the second "two"
}

void TestFindTools::findAgainSearchesFromTheTop()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    setText(ui.Memo1, {"ab ab ab"});
    ui.popupMenuOn(ui.Memo1);
    ui.Find1->trigger();
    ui.FD1->setFindText(QStringLiteral("ab"));
    ui.FD1->matchCaseBox()->setChecked(true);
    ui.FD1->pressFindNext();
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo1->selStart(), 3);
    ui.Find1->trigger(); // open already: it comes to the front, the search starts again
    QCOMPARE(ui.FD1->findText(), QStringLiteral("ab"));
    QVERIFY(ui.FD1->matchCase());
    ui.FD1->pressFindNext();
    QCOMPARE(ui.Memo1->selStart(), 0);
    // Closed and opened again, it keeps its text and options.
    ui.FD1->hide();
    ui.Find1->trigger();
    QCOMPARE(ui.FD1->findText(), QStringLiteral("ab"));
    QVERIFY(ui.FD1->matchCase());
    QCOMPARE(ui.FD1->textEdit()->maxLength(), 255);
}

void TestFindTools::copyAndSelectAllActOnThePopupsView()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    setText(ui.Memo1, {"report text"});
    ui.clickStatusBar(200);
    setText(ui.Memo2, {"header", "lines"});
    ui.Memo1->setFocus();
    ui.popupMenuOn(ui.Memo2);
    ui.SelectAll1->trigger();
    QCOMPARE(ui.Memo2->selLength(), ui.Memo2->wholeText().size());
    QCOMPARE(ui.Memo1->selLength(), 0);
    ui.Copy1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("header\nlines\n"));
}

void TestFindTools::hiddenTargetCannotTakeTheFocus()
{
    WindowFixture fx;
    TForm1 &form = *fx.form;
    const FormControls ui(form);
    ui.clickStatusBar(200);
    setText(ui.Memo2, {"abc"});
    ui.popupMenuOn(ui.Memo2);
    ui.Find1->trigger();
    ui.Button1->click(); // the panel closes, the dialog stays
    ui.FD1->setFindText(QStringLiteral("b"));
    ui.FD1->pressFindNext();
    QCOMPARE(fx.boxes.texts(), QStringList {"Cannot focus a disabled or invisible window"});
    QCOMPARE(ui.Memo2->selStart(), 1); // selected before the focus failed
}

QTEST_MAIN(TestFindTools)
#include "tst_findtools.moc"
