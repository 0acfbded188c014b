// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextSearch.h"

#include "AsciiChars.h"

#include <algorithm>

qsizetype FindText(const QByteArray &text, const QByteArray &what, qsizetype start, bool matchCase)
{
    if (what.isEmpty() || start > text.size())
        return 0;
    const qsizetype from = qMax<qsizetype>(start, 1) - 1;
    if (matchCase) {
        const qsizetype at = text.indexOf(what, from);
        return at < 0 ? 0 : at + 1;
    }
    const auto equalFolded = [](char a, char b) {
        return FoldAsciiCase(uchar(a)) == FoldAsciiCase(uchar(b));
    };
    const auto found =
        std::search(text.begin() + from, text.end(), what.begin(), what.end(), equalFolded);
    return found == text.end() ? 0 : (found - text.begin()) + 1;
}
