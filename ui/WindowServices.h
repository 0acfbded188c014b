// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SaveFileDialog.h"
#include "SecretStore.h"
#include "UrlOpener.h"
#include "session/WallClock.h"

#include <functional>
#include <memory>

class ReverseResolver;

// Where host names are looked up: a new resolver for each window.
using ResolverFactory = std::function<std::unique_ptr<ReverseResolver>()>;

// What a window takes from outside, given when it is made; the system's own where empty. Tests
// give their own. (The error box, which has no stand-in of its own, is given beside these.)
struct WindowServices
{
    WallClock clock; // for the speed history
    ResolverFactory resolvers; // reverse lookups for "Show host names"
    UrlOpener openUrl; // a connection's link (OpenUrl)
    SaveFileAsker askSaveFile; // where an export or an image goes (AskSaveFileName)
    std::function<std::unique_ptr<SecretStore>()>
        secretStore; // the keyring (MakeDesktopSecretStore)
};
