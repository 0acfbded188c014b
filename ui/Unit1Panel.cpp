// SPDX-License-Identifier: GPL-3.0-or-later
// What the detail panel shows: a connection's block with its link, or the response header.
#include "ConnectionsGrid.h"
#include "ConnectionsModel.h"
#include "DetailPanel.h"
#include "StatusPanels.h"
#include "Unit1.h"
#include "monitor/ConnectionBlock.h"
#include "session/WindowSession.h"

void TForm1::SG1DblClick()
{
    const int row = SG1->currentGridRow();
    if (SG1Model->cell(1, row).isEmpty())
        return; // only connection rows have a URL
    if (Closed)
        return;
    ConnectionBlock block;
    try {
        ReadConnectionBlock(Session->shownReport().report(), SG1Model->cell(0, row), block);
    } catch (...) {
        // The view keeps the lines read before the error; the panel stays as it was.
        Panel1->setLines(block.lines);
        throw;
    }
    Panel1->showConnection(block.lines, QString::fromLatin1(block.uri));
}

void TForm1::StBarMouseUp(int x)
{
    const int w0 = StBar->panelWidth(0);
    const int w1 = StBar->panelWidth(1);
    if (x <= w0 || x >= w0 + w1)
        return;
    Panel1->showHeader(RcvdHeader);
}
