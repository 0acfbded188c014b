// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Cache manager password"));
    setAccessibleName(QStringLiteral("Cache manager password"));
    setWindowModality(Qt::WindowModal);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lbl_message"));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edt_password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(QStringLiteral("Password"));

    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edt_user"));
    m_user->setPlaceholderText(QStringLiteral("optional"));
    m_user->setAccessibleName(QStringLiteral("User name"));
    // Basic authentication ends the user name at the first colon.
    m_user->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^:]*")), m_user));

    m_remember = new QCheckBox(QStringLiteral("Remember in the desktop keyring"), this);
    m_remember->setObjectName(QStringLiteral("ChB_remember"));

    m_noStore = new QLabel(
        QStringLiteral("No desktop keyring is running: the password is kept in memory until the "
                       "program ends."),
        this);
    m_noStore->setObjectName(QStringLiteral("lbl_nokeyring"));
    m_noStore->setWordWrap(true);
    m_noStore->hide();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setEnabled(false);
    connect(m_password, &QLineEdit::textChanged, this, &PasswordDialog::enableOk);
    connect(m_user, &QLineEdit::textChanged, this, &PasswordDialog::enableOk);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Password:"), m_password);
    fields->addRow(QStringLiteral("&User name:"), m_user);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addLayout(fields);
    layout->addWidget(m_remember);
    layout->addWidget(m_noStore);
    layout->addWidget(m_buttons);
    setTabOrder(m_password, m_user);
    setTabOrder(m_user, m_remember);
    m_password->setFocus();
}

void PasswordDialog::setQuestion(const QString &proxy, const QString &report, bool rejected,
    bool storeAvailable, bool remembered, PasswordQuestion::Kind kind)
{
    m_kind = kind;
    const bool login = kind == PasswordQuestion::Kind::Proxy;
    const QString title =
        login ? QStringLiteral("Proxy login") : QStringLiteral("Cache manager password");
    setWindowTitle(title);
    setAccessibleName(title);
    m_user->setPlaceholderText(login ? QString() : QStringLiteral("optional"));
    const QString asks = login
        ? QStringLiteral("The proxy %1 wants its users to log in before it answers the report "
                         "\"%2\": its own user name and password, not the cache manager's.")
              .arg(proxy, report)
        : QStringLiteral("The cache manager of %1 wants a password for the report \"%2\".")
              .arg(proxy, report);
    const QString refused = login ? QStringLiteral("The proxy did not accept that login. ")
                                  : QStringLiteral("The password was not accepted. ");
    m_message->setText(rejected ? refused + asks : asks);
    enableOk();
    m_remember->setEnabled(storeAvailable);
    m_remember->setChecked(storeAvailable && remembered);
    m_noStore->setVisible(!storeAvailable);
    adjustSize();
}

QString PasswordDialog::user() const
{
    return m_user->text();
}

QString PasswordDialog::password() const
{
    return m_password->text();
}

bool PasswordDialog::remember() const
{
    return m_remember->isEnabled() && m_remember->isChecked();
}

void PasswordDialog::enableOk()
{
    // A proxy's login needs the user name; the cache manager looks only at the password.
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_password->text().isEmpty()
            && (m_kind == PasswordQuestion::Kind::Manager || !m_user->text().isEmpty()));
}
