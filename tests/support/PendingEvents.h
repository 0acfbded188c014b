// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>

// Delivers what is already under way on this thread: the events and queued calls pending now,
// the socket and timer events that are due, and what those post in turn, a few steps deep. A
// check that something does not happen (a second completion, a request while a dialog is open)
// then gives the fault its chance at once, without waiting for a time.
inline void DeliverPendingEvents()
{
    for (int step = 0; step < 4; ++step)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
