// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// ASCII letter case folded to lower case; every other byte as it is. Reports are bytes with no
// character set, so only A to Z fold.
constexpr uchar FoldAsciiCase(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}
