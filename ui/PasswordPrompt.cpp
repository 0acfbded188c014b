// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordPrompt.h"

#include "ErrorBox.h"
#include "PasswordDialog.h"

namespace {

// A stored secret is "user:password": a user name holds no colon.
QString SecretOf(const ManagerCredentials &credentials)
{
    return credentials.user + QLatin1Char(':') + credentials.password;
}

ManagerCredentials CredentialsOf(const QString &secret)
{
    const qsizetype colon = secret.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), secret};
    return {secret.left(colon), secret.mid(colon + 1)};
}

} // namespace

PasswordPrompt::PasswordPrompt(ManagerClient &client, QWidget *window)
    : QObject(window), m_client(client), m_window(window), m_store(MakeDesktopSecretStore())
{
}

PasswordPrompt::~PasswordPrompt()
{
    dismiss();
}

void PasswordPrompt::setSecretStore(std::unique_ptr<SecretStore> store)
{
    m_store = std::move(store);
    m_storeAvailable.reset();
    m_inStore.clear();
}

PasswordDialog *PasswordPrompt::dialog() const
{
    return m_dialog;
}

void PasswordPrompt::ask(const PasswordQuestion &question)
{
    dismiss();
    m_question = question;
    if (!question.byHand && m_declined.contains(question.proxy)) {
        m_client.finishWithoutCredentials();
        return;
    }
    if (question.rejected && m_storeAvailable) {
        openDialog(m_inStore.contains(question.proxy));
        return;
    }
    const quint64 serial = m_serial;
    m_store->read(
        question.proxy, this, [this, serial](SecretStore::Outcome outcome, const QString &secret) {
            if (serial == m_serial)
                RunHandler([&] { answerFromStore(outcome, secret); });
        });
}

void PasswordPrompt::answerFromStore(SecretStore::Outcome outcome, const QString &secret)
{
    m_storeAvailable = outcome != SecretStore::Outcome::Unavailable;
    const bool found = outcome == SecretStore::Outcome::Done;
    if (found)
        m_inStore.insert(m_question.proxy);
    else
        m_inStore.remove(m_question.proxy);
    // A stored password the proxy has just refused is not tried again.
    if (found && !m_question.rejected)
        m_client.retryWithCredentials(CredentialsOf(secret));
    else
        openDialog(found);
}

void PasswordPrompt::openDialog(bool remembered)
{
    m_dialog = new PasswordDialog(m_window);
    m_dialog->setQuestion(m_question.proxy, m_question.report, m_question.rejected,
        m_storeAvailable.value_or(false), remembered);
    connect(m_dialog, &QDialog::accepted, this, [this] { RunHandler([this] { onAccepted(); }); });
    connect(m_dialog, &QDialog::rejected, this, [this] { RunHandler([this] { onRejected(); }); });
    m_dialog->open();
}

void PasswordPrompt::onAccepted()
{
    const ManagerCredentials credentials {m_dialog->user(), m_dialog->password()};
    const bool remember = m_dialog->remember();
    const QString proxy = m_question.proxy;
    dismiss();
    m_declined.remove(proxy);
    if (remember) {
        m_store->write(proxy, SecretOf(credentials), this, {});
        m_inStore.insert(proxy);
    } else if (m_storeAvailable.value_or(false) && m_inStore.contains(proxy)) {
        m_store->remove(proxy, this, {});
        m_inStore.remove(proxy);
    }
    m_client.retryWithCredentials(credentials);
}

void PasswordPrompt::onRejected()
{
    const QString proxy = m_question.proxy;
    dismiss();
    m_declined.insert(proxy);
    m_client.finishWithoutCredentials();
}

void PasswordPrompt::dismiss()
{
    ++m_serial;
    if (!m_dialog)
        return;
    PasswordDialog *dialog = m_dialog;
    m_dialog = nullptr;
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
}
