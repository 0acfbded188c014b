// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ErrorBoxSpy.h"
#include "FakeSecretStore.h"
#include "FormControls.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// A fresh working folder (where the settings file lives), an error box spy, and the window,
// created and shown as at start-up. What the window would open in the desktop's browser is
// recorded instead (openedUrls), a save dialog answers as a cancel does, and the keyring is one
// in memory (keyring), the same for every window the fixture makes. The window's
// one-second timer is stopped, so that no tick rewrites the status bar between a step and its
// check: tests call the tick handler themselves, or start the timer where they need the real one.
class WindowFixture
{
public:
    explicit WindowFixture(bool create = true)
    {
        m_savedDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        if (create)
            createWindow();
    }
    ~WindowFixture()
    {
        form.reset();
        QDir::setCurrent(m_savedDir);
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    void createWindow()
    {
        WindowServices services;
        services.openUrl = [this](const QString &address) {
            openedUrls << address;
        };
        services.askSaveFile = [](QWidget *, const QString &, const QString &, const QString &) {
            return QString();
        };
        services.secretStore = [this] {
            return std::make_unique<FakeSecretStore>(keyring);
        };
        form = std::make_unique<TForm1>(boxes.box(), nullptr, services);
        controls().Timer1->stop();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Points the window at a proxy on this machine's loopback address.
    void pointAt(quint16 port)
    {
        controls().edt_proxy->setText(QStringLiteral("127.0.0.1"));
        controls().edt_port->setText(QString::number(port));
    }
    // The window's controls, found by name.
    FormControls controls() const { return FormControls(*form); }

    ErrorBoxSpy boxes;
    QStringList openedUrls;
    const std::shared_ptr<FakeSecretStore::Contents> keyring =
        std::make_shared<FakeSecretStore::Contents>();
    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir m_dir;
    QString m_savedDir;
};
