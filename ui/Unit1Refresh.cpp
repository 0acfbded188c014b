// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second heartbeat: the transfer meter and auto-refresh.
#include "StatusPanels.h"
#include "TransferMeter.h"
#include "Unit1.h"
#include "session/WindowSession.h"

#include <QCheckBox>
#include <QLineEdit>

void TForm1::Timer1Timer()
{
    const SessionTick tick = Session->tick();
    StBar->setPanelText(2, MeterText(tick.received, tick.previous));
    // The press runs whole inside this tick, as a click on Go would.
    if (tick.turn && ChB_auto->isChecked() && !Session->busy())
        PressGo(false);
}

void TForm1::ChB_autoClick()
{
    if (ChB_auto->isChecked())
        Session->setPeriodText(edt_auto->text().toLatin1());
    edt_auto->setEnabled(!ChB_auto->isChecked());
}
