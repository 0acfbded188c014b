// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SecretStore.h"
#include "net/ManagerClient.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class PasswordDialog;

class QWidget;

// Answers the cache manager client's questions for a password: from the desktop's secret store
// when it holds one for the proxy, otherwise from the user through PasswordDialog. A password goes
// to the secret store only when the user ticks the box (unticking it removes a stored one); every
// password also lives in the client's memory until the program ends, and nowhere else.
//
// The client asks one question at a time and waits for it, so at most one dialog is open, and
// while it is open the request it belongs to is still running (auto-refresh waits). After a
// Cancel, auto-refresh fetches from that proxy get their 401 without a question; a press of Go
// asks again.
class PasswordPrompt : public QObject {
    Q_OBJECT

public:
    // `window` is the dialog's parent; `client` must outlive this object.
    PasswordPrompt(ManagerClient &client, QWidget *window);
    ~PasswordPrompt() override;

    // The desktop's store until replaced.
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // The handler of the client's passwordWanted.
    void ask(const PasswordQuestion &question);
    // Closes an open dialog and drops a pending store answer, telling the client nothing: for a
    // window that closes and aborts the request anyway.
    void dismiss();

    // The open dialog, or null.
    PasswordDialog *dialog() const;

private:
    void answerFromStore(SecretStore::Outcome outcome, const QString &secret);
    void openDialog(bool remembered);
    void onAccepted();
    void onRejected();

    ManagerClient &m_client;
    QWidget *m_window;
    std::unique_ptr<SecretStore> m_store;
    std::optional<bool> m_storeAvailable; // unknown until the store first answers
    QSet<QString> m_inStore; // proxies the store is known to hold a password for
    QSet<QString> m_declined; // proxies whose question the user cancelled
    PasswordQuestion m_question;
    quint64 m_serial = 0; // tells the current question from earlier ones
    QPointer<PasswordDialog> m_dialog;
};
