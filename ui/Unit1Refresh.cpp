// The one-second heartbeat: the transfer meter and auto-refresh.
#include "StatusPanels.h"
#include "Unit1.h"
#include "net/ManagerClient.h"
#include "util/ValueFormats.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
qint32 WrappingSub(qint32 a, qint32 b)
{
    return qint32(quint32(a) - quint32(b));
}

} // namespace

void TForm1::Timer1Timer()
{
    TickCount = qint32(quint32(TickCount) + 1);
    const qint32 received = Manager->rcvdCount();
    const QByteArray size = FormatSize(received);
    const QByteArray speed = FormatSpeed((long double)WrappingSub(received, LastRcvdCount));
    StBar->setPanelText(2, QStringLiteral("Recived Bytes = %1 ; Speed = %2")
                                   .arg(QString::fromLatin1(size), QString::fromLatin1(speed)));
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
