// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextSearch.h"

#include "AsciiChars.h"

#include <cstring>

namespace {

// Where `c` next stands in [p, end), or null.
const char *Next(const char *p, const char *end, char c)
{
    return p < end ? static_cast<const char *>(std::memchr(p, c, size_t(end - p))) : nullptr;
}

bool EqualFolded(const char *p, const char *q, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (FoldAsciiCase(uchar(p[i])) != FoldAsciiCase(uchar(q[i])))
            return false;
    }
    return true;
}

} // namespace

qsizetype FindText(const QByteArray &text, const QByteArray &what, qsizetype start, bool matchCase)
{
    if (what.isEmpty() || start > text.size())
        return 0;
    const qsizetype from = qMax<qsizetype>(start, 1) - 1;
    const qsizetype n = what.size();
    if (text.size() - from < n)
        return 0;
    const char *data = text.constData();
    const char *limit = data + text.size() - n + 1; // past the last place a match can begin

    // The places of the first byte, in either letter case, are found at the speed of memchr (a
    // gigabyte is searched in a tenth of a second); only there is the rest compared.
    const char small = matchCase ? what[0] : char(FoldAsciiCase(uchar(what[0])));
    const char capital = small >= 'a' && small <= 'z' && !matchCase ? char(small - 32) : small;
    const char *nextSmall = Next(data + from, limit, small);
    const char *nextCapital = capital != small ? Next(data + from, limit, capital) : nullptr;
    while (nextSmall || nextCapital) {
        const bool takeSmall = nextSmall && (!nextCapital || nextSmall < nextCapital);
        const char *p = takeSmall ? nextSmall : nextCapital;
        const bool equal = matchCase ? std::memcmp(p + 1, what.constData() + 1, size_t(n - 1)) == 0
                                     : EqualFolded(p + 1, what.constData() + 1, n - 1);
        if (equal)
            return (p - data) + 1;
        if (takeSmall)
            nextSmall = Next(p + 1, limit, small);
        else
            nextCapital = Next(p + 1, limit, capital);
    }
    return 0;
}
