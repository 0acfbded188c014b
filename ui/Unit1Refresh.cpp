// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second heartbeat: the transfer meter and auto-refresh.
#include "StatusPanels.h"
#include "TransferMeter.h"
#include "Unit1.h"
#include "net/ReportFetcher.h"
#include "util/PeriodText.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

void TForm1::Timer1Timer()
{
    TickCount = qint32(quint32(TickCount) + 1);
    const qint32 received = Fetcher->rcvdCount();
    StBar->setPanelText(2, MeterText(received, LastRcvdCount));
    LastRcvdCount = received;

    if (ChB_auto->isChecked() && btn_go->isEnabled()
        && qint64(TickCount) % qint64(AutoInterval) == 0) {
        AutoClicking = true;
        btn_go->click(); // runs the whole press inside this tick
        AutoClicking = false;
    }
}

void TForm1::ChB_autoClick()
{
    if (ChB_auto->isChecked()) {
        AutoInterval = StrToIntDef(edt_auto->text().toLatin1(), 5);
        if (AutoInterval == 0)
            AutoInterval = 5; // a period of none would divide by zero
    }
    edt_auto->setEnabled(!ChB_auto->isChecked());
}
