// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

// Runs `stop` in `context`'s event loop when the service manager or a terminal asks the program to
// end (SIGTERM, SIGINT, SIGHUP). The signal handler itself only writes a byte to a socket pair,
// the one thing safe to do there; `stop` runs as any other event. Once per program; where the
// socket pair cannot be made the signals keep the system's default, which ends the program.
void OnTerminationSignals(QObject &context, std::function<void()> stop);
