// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkText.h"

QString WithSchemePrefix(const QString &text)
{
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':')) + 1; // 1-based, 0 without one
    return (text.size() - colon > 5 ? QLatin1String("http://") : QLatin1String("https://")) + text;
}
