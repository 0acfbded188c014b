// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class ErrorBox;
class FindDialog;
class MemoView;
class QAction;
class QMenu;
class QWidget;

// Copy, Select All and Find for the window's text views, through one popup menu ("PM1": "Copy1",
// "SelectAll1", a separator "N1", "Find1") and one find dialog ("FD1"), both the window's.
//
// The menu opens where the user right-clicks a text view (or presses the Menu key on it), and
// that view becomes the target of all three tools until the menu opens over another. Find starts
// at the top when its dialog is opened from the menu; each Find Next goes on right after the last
// match. A search that finds nothing says so in the error box ("Could not find ...", or "There are
// no further occurences of ..." after a match) and leaves the selection as it was; a match is
// selected and its view takes the focus, which fails with the error box when the view is hidden.
class TextTools : public QObject
{
    Q_OBJECT

public:
    // Its errors show in `errors`.
    TextTools(QWidget *window, ErrorBox &errors);

    // Gives `view` the popup menu.
    void attach(MemoView *view);
    // Closes the find dialog, as the window does when it closes.
    void closeDialog();

private:
    void MemoContextPopup(MemoView *sender, const QPoint &pos);
    void Copy1Click();
    void SelectAll1Click();
    void Find1Click();
    void FD1Find();

    ErrorBox &m_errors;
    QMenu *PM1;
    QAction *Copy1;
    QAction *SelectAll1;
    QAction *N1;
    QAction *Find1;
    FindDialog *FD1;
    QPointer<MemoView> ActiveMemo;
    qsizetype FindPos = 0;
};
