// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>
#include <cstring>

// Reports are bytes with no character set: what is a letter or a digit is ASCII's alone.

// A to Z folded to a to z; every other byte as it is.
constexpr uchar FoldAsciiCase(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}

// The order of two texts with A to Z folded to a to z, byte by byte as unsigned numbers; a text
// comes before every longer one it begins. Negative, 0 or positive.
inline int CompareAsciiFolded(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char *p = a.data();
    const char *q = b.data();
    qsizetype i = 0;
    for (;;) {
        // The texts compared are mostly alike (one client's records, one site's URLs): skip equal
        // words first.
        for (quint64 x, y; i + 8 <= n; i += 8) {
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, q + i, 8);
            if (x != y)
                break;
        }
        while (i < n && p[i] == q[i])
            ++i;
        if (i == n)
            return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
        const uchar x = FoldAsciiCase(uchar(p[i]));
        const uchar y = FoldAsciiCase(uchar(q[i]));
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
    }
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
