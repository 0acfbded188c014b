// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Reports are bytes with no character set: what is a letter or a digit is ASCII's alone.

// A to Z folded to a to z; every other byte as it is.
constexpr uchar FoldAsciiCase(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}

// The value of a hexadecimal digit in either letter case, or -1 for any other byte.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
