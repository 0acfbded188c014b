// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordPrompt.h"

#include "ErrorBox.h"
#include "PasswordDialog.h"

#include <algorithm>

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

PasswordPrompt::PasswordPrompt(
    QWidget *window, ErrorBox &errors, std::unique_ptr<SecretStore> store)
    : QObject(window), m_window(window), m_errors(errors), m_store(std::move(store))
{ }

PasswordPrompt::~PasswordPrompt()
{
    dismissAll();
}

PasswordDialog *PasswordPrompt::dialog() const
{
    return m_dialog;
}

void PasswordPrompt::ask(const PasswordQuestion &question, Reply reply)
{
    m_waiting.push_back({question, std::move(reply)});
    if (!m_current)
        askNext();
}

void PasswordPrompt::askNext()
{
    while (!m_current && !m_waiting.empty()) {
        m_current = std::move(m_waiting.front());
        m_waiting.pop_front();
        const PasswordQuestion &question = m_current->question;
        if (!question.byHand && m_declined.contains(question.proxy)) {
            reply(std::nullopt);
            continue;
        }
        if (question.rejected && m_storeAvailable) {
            openDialog(m_inStore.contains(question.proxy));
            return;
        }
        const quint64 serial = m_serial;
        m_store->read(question.proxy, this,
            [this, serial](SecretStore::Outcome outcome, const QString &secret) {
                if (serial == m_serial)
                    RunHandler(m_errors, [&] { answerFromStore(outcome, secret); });
            });
    }
}

void PasswordPrompt::answerFromStore(SecretStore::Outcome outcome, const QString &secret)
{
    const PasswordQuestion &question = m_current->question;
    m_storeAvailable = outcome != SecretStore::Outcome::Unavailable;
    const bool found = outcome == SecretStore::Outcome::Done;
    if (found)
        m_inStore.insert(question.proxy);
    else
        m_inStore.remove(question.proxy);
    // A stored password the proxy has just refused is not tried again.
    if (found && !question.rejected)
        reply(CredentialsOf(secret));
    else
        openDialog(found);
}

void PasswordPrompt::openDialog(bool remembered)
{
    const PasswordQuestion &question = m_current->question;
    m_dialog = new PasswordDialog(m_window);
    m_dialog->setQuestion(question.proxy, question.report, question.rejected,
        m_storeAvailable.value_or(false), remembered);
    connect(m_dialog, &QDialog::accepted, this,
        [this] { RunHandler(m_errors, [this] { onAccepted(); }); });
    connect(m_dialog, &QDialog::rejected, this,
        [this] { RunHandler(m_errors, [this] { onRejected(); }); });
    m_dialog->open();
}

void PasswordPrompt::onAccepted()
{
    const ManagerCredentials credentials {m_dialog->user(), m_dialog->password()};
    const bool remember = m_dialog->remember();
    const QString proxy = m_current->question.proxy;
    m_declined.remove(proxy);
    if (remember) {
        m_store->write(proxy, SecretOf(credentials), this, {});
        m_inStore.insert(proxy);
    } else if (m_storeAvailable.value_or(false) && m_inStore.contains(proxy)) {
        m_store->remove(proxy, this, {});
        m_inStore.remove(proxy);
    }
    reply(credentials);
}

void PasswordPrompt::onRejected()
{
    m_declined.insert(m_current->question.proxy);
    reply(std::nullopt);
}

// Ends the current question with `credentials` (none: the 401 is the answer) and goes on with the
// next one.
void PasswordPrompt::reply(std::optional<ManagerCredentials> credentials)
{
    Reply done = std::move(m_current->reply);
    closeCurrent();
    if (done)
        done(std::move(credentials));
    askNext();
}

void PasswordPrompt::closeCurrent()
{
    ++m_serial;
    m_current.reset();
    if (!m_dialog)
        return;
    PasswordDialog *dialog = m_dialog;
    m_dialog = nullptr;
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
}

void PasswordPrompt::dismiss(const QString &proxyKey)
{
    std::erase_if(m_waiting, [&](const Question &q) { return q.question.proxy == proxyKey; });
    if (m_current && m_current->question.proxy == proxyKey) {
        closeCurrent();
        askNext();
    }
}

void PasswordPrompt::dismissAll()
{
    m_waiting.clear();
    closeCurrent();
}
