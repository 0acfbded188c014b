// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/ProxySession.h"

#include <functional>
#include <memory>

class ReverseResolver;

// Where host names are looked up: a new resolver for each window.
using ResolverFactory = std::function<std::unique_ptr<ReverseResolver>()>;

// What a window takes from outside, given when it is made; the system's own where empty. Tests
// give their own clock and resolver.
struct WindowServices
{
    ProxySession::Clock clock; // milliseconds since the epoch, for the speed history
    ResolverFactory resolvers; // reverse lookups for "Show host names"
};
