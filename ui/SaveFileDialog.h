// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Asks the user where to save a file, with the desktop's save dialog (which asks before replacing
// a file). `suggestedName` is offered in the current folder; `filter` as QFileDialog takes it,
// e.g. "PNG images (*.png)". Empty when the user cancels.
QString AskSaveFileName(
    QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filter);

// What asks where to save, as AskSaveFileName does: a window is given one (WindowServices), so
// that tests answer instead of a user.
using SaveFileAsker = std::function<QString(
    QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filter)>;
