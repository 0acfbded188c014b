// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>

void ErrorBox::show(const QString &text)
{
    if (m_open)
        return;
    const QScopedValueRollback<bool> open(m_open, true);
    if (m_shower) {
        m_shower(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
    box.setAccessibleName(QStringLiteral("Error"));
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}
