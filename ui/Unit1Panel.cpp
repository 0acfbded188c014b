// SPDX-License-Identifier: GPL-3.0-or-later
// The detail panel: a connection's block with its link, the response header view, closing and
// dragging the panel.
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "DragPanel.h"
#include "LinkLabel.h"
#include "MemoView.h"
#include "StatusPanels.h"
#include "Unit1.h"
#include "UrlOpener.h"
#include "monitor/ConnectionBlock.h"
#include "net/ReportFetcher.h"
#include "util/LinkText.h"

#include <QPushButton>

void TForm1::placeDetailPanel()
{
    Panel1->move(111, 69);
    Panel1->show();
    Panel1->raise();
}

void TForm1::SG1DblClick()
{
    const int row = SG1->currentGridRow();
    if (SG1Model->cell(1, row).isEmpty())
        return; // only connection rows have a URL
    if (!Records)
        return;
    Memo2->clear();
    ConnectionBlock block;
    try {
        ReadConnectionBlock(Records->RawReport(), SG1Model->cell(0, row), block);
    } catch (...) {
        // The view keeps the lines read before the error; the panel stays as it was.
        for (const QByteArray &line : block.lines)
            Memo2->appendLine(line);
        throw;
    }
    for (const QByteArray &line : block.lines)
        Memo2->appendLine(line);
    placeDetailPanel();
    Label4->show();
    Label4->setText(QString::fromLatin1(block.uri));
    FocusControl(Memo2);
}

void TForm1::Label4Click()
{
    Label4->setText(WithSchemePrefix(Label4->text()));
    OpenUrl(LinkAddress(Label4->text()));
}

void TForm1::Button1Click()
{
    Panel1->lower();
    Panel1->hide();
}

void TForm1::Panel1MouseDown(Qt::MouseButton button, const QPointF &globalPos)
{
    if (button != Qt::LeftButton)
        return;
    Panel1->beginDrag(globalPos);
}

void TForm1::StBarMouseUp(int x)
{
    const int w0 = StBar->panelWidth(0);
    const int w1 = StBar->panelWidth(1);
    if (x <= w0 || x >= w0 + w1)
        return;
    Memo2->clear();
    for (const QByteArray &line : Fetcher->rcvdHeader())
        Memo2->appendLine(line);
    placeDetailPanel();
    Label4->hide();
    FocusControl(Memo2);
}
