// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the window's password dialog as a user does: finds it open, reads its fields by object
// name, types into it and presses Enter.
#pragma once

#include "ui/PasswordDialog.h"

#include <QLineEdit>
#include <QList>
#include <QTest>
#include <QWidget>

// The password dialogs of `window` that are open now.
inline QList<PasswordDialog *> OpenPasswordDialogs(const QWidget &window)
{
    QList<PasswordDialog *> open;
    for (PasswordDialog *dialog : window.findChildren<PasswordDialog *>()) {
        if (dialog->isVisible())
            open.append(dialog);
    }
    return open;
}

// The one open password dialog of `window` once one is open; null when none opens within
// `limit` ms, or when more than one is open.
inline PasswordDialog *WaitForPasswordDialog(const QWidget &window, int limit = 10000)
{
    if (!QTest::qWaitFor([&] { return !OpenPasswordDialogs(window).isEmpty(); }, limit))
        return nullptr;
    const QList<PasswordDialog *> open = OpenPasswordDialogs(window);
    return open.size() == 1 ? open.first() : nullptr;
}

// A control of the dialog by its object name ("edt_password", "edt_user", "ChB_remember",
// "lbl_message", "lbl_nokeyring").
template<class T> T *DialogField(PasswordDialog *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// Types `password` into the password field and presses Enter.
inline void TypePasswordAndEnter(PasswordDialog *dialog, const QString &password)
{
    auto *field = DialogField<QLineEdit>(dialog, "edt_password");
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);
}
