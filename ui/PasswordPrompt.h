// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SecretStore.h"
#include "session/PasswordSource.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <optional>

class ErrorBox;
class PasswordDialog;

class QWidget;

// Answers the sessions' questions for a password: from the desktop's secret store when it holds
// one for the proxy, otherwise from the user through PasswordDialog. A password goes to the secret
// store only when the user ticks the box (unticking it removes a stored one); every password also
// lives in the cache manager client's memory until the program ends, and nowhere else.
//
// One question at a time: questions of several proxies wait in turn, so at most one dialog is
// open, never one on top of another; while it is open the request it belongs to is still running
// (auto-refresh waits). After a Cancel, auto-refresh fetches from that proxy get their 401 without
// a question; a press of Go asks again.
class PasswordPrompt : public QObject, public PasswordSource
{
    Q_OBJECT

public:
    // `window` is the dialog's parent; errors show in `errors`; remembered passwords are kept in
    // `store`.
    PasswordPrompt(QWidget *window, ErrorBox &errors, std::unique_ptr<SecretStore> store);
    ~PasswordPrompt() override;

    void ask(const PasswordQuestion &question, Reply reply) override;
    void dismiss(const QString &proxyKey) override;
    // Closes every question without replying: for a window that closes and aborts anyway.
    void dismissAll();

    // The open dialog, or null.
    PasswordDialog *dialog() const;
    // Questions waiting behind the one being asked.
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Question
    {
        PasswordQuestion question;
        Reply reply;
    };

    void askNext();
    void answerFromStore(SecretStore::Outcome outcome, const QString &secret);
    void openDialog(bool remembered);
    void onAccepted();
    void onRejected();
    void closeCurrent();
    void reply(std::optional<ManagerCredentials> credentials);

    QWidget *m_window;
    ErrorBox &m_errors;
    std::unique_ptr<SecretStore> m_store;
    std::optional<bool> m_storeAvailable; // unknown until the store first answers
    QSet<QString> m_inStore; // proxies the store is known to hold a password for
    QSet<QString> m_declined; // proxies whose question the user cancelled
    std::optional<Question> m_current;
    std::deque<Question> m_waiting;
    quint64 m_serial = 0; // tells the current question from earlier ones
    QPointer<PasswordDialog> m_dialog;
};
