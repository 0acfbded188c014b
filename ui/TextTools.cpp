// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextTools.h"

#include "ErrorBox.h"
#include "FindDialog.h"
#include "FocusControl.h"
#include "MemoView.h"
#include "util/TextSearch.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

TextTools::TextTools(QWidget *window, ErrorBox &errors) : QObject(window), m_errors(errors)
{
    setObjectName(QStringLiteral("TextTools"));
    FD1 = new FindDialog(window);
    FD1->setObjectName(QStringLiteral("FD1"));
    PM1 = new QMenu(window);
    PM1->setObjectName(QStringLiteral("PM1"));
    Copy1 = PM1->addAction(QStringLiteral("Copy"));
    Copy1->setObjectName(QStringLiteral("Copy1"));
    SelectAll1 = PM1->addAction(QStringLiteral("Select All"));
    SelectAll1->setObjectName(QStringLiteral("SelectAll1"));
    N1 = PM1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Find1 = PM1->addAction(QStringLiteral("Find"));
    Find1->setObjectName(QStringLiteral("Find1"));

    ConnectHandler(m_errors, FD1, &FindDialog::findRequested, this, &TextTools::FD1Find);
    ConnectHandler(m_errors, Copy1, &QAction::triggered, this, &TextTools::Copy1Click);
    ConnectHandler(m_errors, SelectAll1, &QAction::triggered, this, &TextTools::SelectAll1Click);
    ConnectHandler(m_errors, Find1, &QAction::triggered, this, &TextTools::Find1Click);
}

void TextTools::attach(MemoView *view)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectHandler(m_errors, view, &MemoView::customContextMenuRequested, this,
        [this, view](const QPoint &pos) { MemoContextPopup(view, pos); });
}

void TextTools::closeDialog()
{
    FD1->close();
}

void TextTools::MemoContextPopup(MemoView *sender, const QPoint &pos)
{
    ActiveMemo = sender;
    PM1->popup(sender->viewport()->mapToGlobal(pos));
}

void TextTools::Copy1Click()
{
    if (ActiveMemo)
        ActiveMemo->copy();
}

void TextTools::SelectAll1Click()
{
    if (ActiveMemo)
        ActiveMemo->selectAll();
}

void TextTools::Find1Click()
{
    FindPos = 0;
    FD1->execute();
}

void TextTools::FD1Find()
{
    if (!ActiveMemo)
        return;
    if (FindPos == 0)
        FD1->clearFindNext();
    const QString what = FD1->findText();
    // The views hold single-byte characters; a search text with others cannot occur in them.
    const bool representable =
        std::all_of(what.begin(), what.end(), [](QChar c) { return c.unicode() < 256; });
    // Continue right after the previous match, or search from the top.
    const qsizetype start = FD1->findNextFlag() ? FindPos + what.size() : 1;
    FindPos = representable
        ? FindText(ActiveMemo->textBytes(), what.toLatin1(), start, FD1->matchCase())
        : 0;
    if (FindPos == 0) {
        const QString message = FD1->findNextFlag()
            ? QStringLiteral("There are no further occurences of \"%1\" in Memo.")
            : QStringLiteral("Could not find \"%1\" in Memo.");
        m_errors.show(message.arg(what));
        return;
    }
    ActiveMemo->setSelection(FindPos - 1, what.size());
    FocusControl(ActiveMemo);
}
