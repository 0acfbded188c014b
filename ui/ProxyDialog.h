// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/ManagerClient.h"
#include "session/ProxyList.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The box of Add… and Edit… in the Proxies window: the proxy's name (optional: its address shows
// instead), address, port, and optionally its cache manager's password (never shown) with a user
// name and "Remember in the desktop keyring", as the password dialog has them. OK is possible
// once the address holds a host and the port a number from 1 to 65535. Opened window-modal with
// open(); the caller reads the fields on accepted().
class ProxyDialog : public QDialog
{
    Q_OBJECT

public:
    // Empty fields for Add…, or those of `entry` for Edit…. Without a secret store the box cannot
    // be ticked and the dialog says so.
    ProxyDialog(const ProxyEntry &entry, bool storeAvailable, QWidget *parent = nullptr);

    ProxyEntry entry() const;
    // The password typed, with the user name; none when the field was left empty.
    std::optional<ManagerCredentials> credentials() const;
    bool remember() const;

private:
    void check();

    QLineEdit *m_name;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_password;
    QLineEdit *m_user;
    QCheckBox *m_remember;
    QDialogButtonBox *m_buttons;
};
