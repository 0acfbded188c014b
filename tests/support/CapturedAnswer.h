// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Captures.h"
#include "FakeProxy.h"

// The script that replays a captured answer as Squid sent it: all of it, then the close.
inline FakeScript Replay(const QString &name)
{
    return {FakeStep::send(CapturedAnswer(name)), FakeStep::close()};
}
