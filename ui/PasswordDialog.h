// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/ManagerClient.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The box titled "Cache manager password" that asks for the password of one proxy's cache
// manager: a message naming the proxy and the report, the password (which has the focus and is
// never shown), an optional user name, and "Remember in the desktop keyring". OK, or Enter, is
// possible once a password is typed. Opened window-modal with open(), so that the window's timer
// and requests go on while it waits; the caller reads the fields on accepted().
//
// For a proxy that wants its users to log in first (a 407), the same box is titled "Proxy login"
// and wants the user name too.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget *parent = nullptr);

    // What to ask. `rejected`: the proxy refused the last password. Without a secret store the
    // box cannot be ticked and the dialog says so; `remembered` ticks it to begin with.
    void setQuestion(const QString &proxy, const QString &report, bool rejected,
        bool storeAvailable, bool remembered,
        PasswordQuestion::Kind kind = PasswordQuestion::Kind::Manager);

    QString user() const;
    QString password() const;
    bool remember() const;

private:
    QLabel *m_message;
    QLineEdit *m_password;
    QLineEdit *m_user;
    QCheckBox *m_remember;
    QLabel *m_noStore;
    QDialogButtonBox *m_buttons;
    PasswordQuestion::Kind m_kind = PasswordQuestion::Kind::Manager;

    void enableOk();
};
