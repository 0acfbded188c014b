// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// Hands an address to the desktop's opener for web addresses (xdg-open, started without a shell;
// where it is missing, Qt's desktop services), exactly as given; the outcome is not looked at.
void OpenUrl(const QString &address);

// What opens an address, as OpenUrl does: a window is given one (WindowServices), so that tests
// see what would open instead.
using UrlOpener = std::function<void(const QString &address)>;

// The address a link's text opens: the text as written, letter case, stray "%" and all, except
// that a character no URL may hold (a blank, a control character, a quote, a backquote, "<>\^{|}",
// or one beyond ASCII) is percent-encoded, byte for byte, so that nothing but a URL reaches the
// opener.
QString LinkAddress(const QString &text);
