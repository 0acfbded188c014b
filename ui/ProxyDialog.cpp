// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxyDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLineEdit *Field(QWidget *parent, const char *name, const QString &accessible)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(accessible);
    return field;
}

// An IPv6 address in brackets, with or without them, for the list's host.
QString HostOf(const QString &typed)
{
    const QString host = typed.trimmed();
    return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

} // namespace

ProxyDialog::ProxyDialog(const ProxyEntry &entry, bool storeAvailable, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProxyDialog"));
    const QString title =
        entry.host.isEmpty() ? QStringLiteral("Add proxy") : QStringLiteral("Edit proxy");
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);

    m_name = Field(this, "edt_name", QStringLiteral("Name"));
    m_name->setPlaceholderText(QStringLiteral("optional"));
    m_name->setText(entry.name);
    m_host = Field(this, "edt_host", QStringLiteral("Address"));
    m_host->setText(entry.host);
    m_port = Field(this, "edt_port", QStringLiteral("Port"));
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_port->setText(QString::number(entry.port));
    m_password = Field(this, "edt_password", QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("optional"));
    m_user = Field(this, "edt_user", QStringLiteral("User name"));
    m_user->setPlaceholderText(QStringLiteral("optional"));
    // Basic authentication ends the user name at the first colon.
    m_user->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^:]*")), m_user));
    m_remember = new QCheckBox(QStringLiteral("Remember in the desktop keyring"), this);
    m_remember->setObjectName(QStringLiteral("ChB_remember"));
    m_remember->setEnabled(storeAvailable);
    auto *noStore = new QLabel(
        QStringLiteral("No desktop keyring is running: a password is kept in memory until the "
                       "program ends."),
        this);
    noStore->setObjectName(QStringLiteral("lbl_nokeyring"));
    noStore->setWordWrap(true);
    noStore->setVisible(!storeAvailable);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_host, &QLineEdit::textChanged, this, &ProxyDialog::check);
    connect(m_port, &QLineEdit::textChanged, this, &ProxyDialog::check);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Name:"), m_name);
    fields->addRow(QStringLiteral("&Address:"), m_host);
    fields->addRow(QStringLiteral("P&ort:"), m_port);
    fields->addRow(QStringLiteral("&Password:"), m_password);
    fields->addRow(QStringLiteral("&User name:"), m_user);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_remember);
    layout->addWidget(noStore);
    layout->addWidget(m_buttons);
    (entry.host.isEmpty() ? m_host : m_name)->setFocus();
    check();
}

void ProxyDialog::check()
{
    const QString host = HostOf(m_host->text());
    const bool hostOk = !host.isEmpty() && !host.contains(u' ') && !host.contains(u'/');
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(hostOk && m_port->hasAcceptableInput());
}

ProxyEntry ProxyDialog::entry() const
{
    return {m_name->text().trimmed(), HostOf(m_host->text()), quint16(m_port->text().toUInt())};
}

std::optional<ManagerCredentials> ProxyDialog::credentials() const
{
    if (m_password->text().isEmpty())
        return std::nullopt;
    return ManagerCredentials {m_user->text(), m_password->text()};
}

bool ProxyDialog::remember() const
{
    return m_remember->isEnabled() && m_remember->isChecked();
}
