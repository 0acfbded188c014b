// SPDX-License-Identifier: GPL-3.0-or-later
// The text tools of both text views: the popup menu, copy, select all and find.
#include "ErrorBox.h"
#include "FindDialog.h"
#include "MemoView.h"
#include "Unit1.h"
#include "util/TextSearch.h"

#include <QMenu>

#include <algorithm>

void TForm1::MemoContextPopup(MemoView *sender, const QPoint &pos)
{
    ActiveMemo = sender;
    PM1->popup(sender->viewport()->mapToGlobal(pos));
}

void TForm1::Copy1Click()
{
    if (ActiveMemo)
        ActiveMemo->copy();
}

void TForm1::SelectAll1Click()
{
    if (ActiveMemo)
        ActiveMemo->selectAll();
}

void TForm1::Find1Click()
{
    FindPos = 0;
    FD1->execute();
}

void TForm1::FD1Find()
{
    if (!ActiveMemo)
        return;
    if (FindPos == 0)
        FD1->clearFindNext();
    const QString what = FD1->findText();
    // The views hold single-byte characters; a search text with others cannot occur in them.
    const bool representable = std::all_of(what.begin(), what.end(),
                                           [](QChar c) { return c.unicode() < 256; });
    // Continue right after the previous match, or search from the top.
    const qsizetype start = FD1->findNextFlag() ? FindPos + what.size() : 1;
    FindPos = representable
            ? FindText(ActiveMemo->textBytes(), what.toLatin1(), start, FD1->matchCase())
            : 0;
    if (FindPos == 0) {
        const QString message = FD1->findNextFlag()
                ? QStringLiteral("There are no further occurences of \"%1\" in Memo.")
                : QStringLiteral("Could not find \"%1\" in Memo.");
        ShowErrorBox(message.arg(what));
        return;
    }
    ActiveMemo->setSelection(FindPos - 1, what.size());
    FocusControl(ActiveMemo);
}
