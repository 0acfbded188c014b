// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecimalSeparator.h"

#include <QLocale>

namespace {

thread_local char pinnedSeparator = 0;

} // namespace

char DecimalSeparator()
{
    if (pinnedSeparator)
        return pinnedSeparator;
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
}

DecimalSeparatorScope::DecimalSeparatorScope() : m_saved(pinnedSeparator)
{
    pinnedSeparator = 0;
    pinnedSeparator = DecimalSeparator();
}

DecimalSeparatorScope::~DecimalSeparatorScope()
{
    pinnedSeparator = m_saved;
}
