// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserSettings.h"

QSettings UserSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelmaro"),
        QStringLiteral("Kelmaro"));
}
