// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// Fusion and other styles drop a list that cannot be typed in down as a menu of every item,
// taller than the screen for the 45 reports; in this style it is a list of the combo box's
// visible-item count, with a scroll bar.
class ListPopupStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override;
};
