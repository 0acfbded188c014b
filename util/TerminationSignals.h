// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

// Runs `stop` in `context`'s event loop when the service manager or a terminal asks the program to
// end (SIGTERM, SIGINT, and SIGHUP unless `reload` is given). With `reload`, SIGHUP runs it
// instead, as a daemon's custom has it: a service manager's reload sends SIGHUP. The signal
// handler itself only writes the signal's number to a socket pair, the one thing safe to do there;
// `stop` and `reload` run as any other event. Once per program; where the socket pair cannot be
// made the signals keep the system's default, which ends the program.
void OnTerminationSignals(
    QObject &context, std::function<void()> stop, std::function<void()> reload = {});
