// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Gives a control the keyboard focus, or throws the error a hidden or disabled control gives:
// "Cannot focus a disabled or invisible window".
void FocusControl(QWidget *control);
