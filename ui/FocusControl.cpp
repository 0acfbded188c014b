// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusControl.h"

#include "util/Errors.h"

#include <QWidget>

void FocusControl(QWidget *control)
{
    if (!control->isVisible() || !control->isEnabled())
        throw Error(QStringLiteral("Cannot focus a disabled or invisible window"));
    control->setFocus(Qt::OtherFocusReason);
}
