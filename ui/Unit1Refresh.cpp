// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second heartbeat: the transfer meter and auto-refresh.
#include "StatusPanels.h"
#include "TransferMeter.h"
#include "Unit1.h"
#include "net/ReportFetcher.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

void TForm1::Timer1Timer()
{
    const bool turn = Schedule.tick();
    const qint32 received = Fetcher->rcvdCount();
    StBar->setPanelText(2, MeterText(received, LastRcvdCount));
    LastRcvdCount = received;

    if (turn && ChB_auto->isChecked() && btn_go->isEnabled()) {
        AutoClicking = true;
        btn_go->click(); // runs the whole press inside this tick
        AutoClicking = false;
    }
}

void TForm1::ChB_autoClick()
{
    if (ChB_auto->isChecked())
        Schedule.setPeriodText(edt_auto->text().toLatin1());
    edt_auto->setEnabled(!ChB_auto->isChecked());
}
