// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/Errors.h"

#include <QString>

#include <exception>
#include <functional>

// Shows an error's text in the modal box titled "Error" with one OK button. While a box is open
// a further error is dropped: ticks and requests go on under a modal box, and a fault that
// repeats on every refresh would otherwise stack a box per refresh.
void ShowErrorBox(const QString &text);

// Tests observe the boxes instead of opening them. The hook runs where the box would be modal:
// it may spin the event loop, and errors that arise meanwhile are dropped as they are under a box.
using ErrorBoxHook = std::function<void(const QString &text)>;
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

// Whether a box (or the hook standing in for it) is open now.
bool ErrorBoxOpen();

// Runs one event handler; whatever it throws ends it and shows in the error box, so that no
// exception leaves through Qt's event loop.
template<class Handler>
void RunHandler(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (const Error &e) {
        ShowErrorBox(e.message());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}
