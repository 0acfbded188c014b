// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>

namespace {

ErrorBoxHook &Hook()
{
    static ErrorBoxHook hook;
    return hook;
}

bool boxOpen = false;

} // namespace

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

bool ErrorBoxOpen()
{
    return boxOpen;
}

void ShowErrorBox(const QString &text)
{
    if (boxOpen)
        return;
    const QScopedValueRollback<bool> open(boxOpen, true);

    if (Hook()) {
        Hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
    box.setAccessibleName(QStringLiteral("Error"));
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}
