// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/PasswordSource.h"

#include <QString>

// The cache manager password in the file at `path`: its first line without the line end. The
// file must be a regular file that other users can neither read nor write (mode 0600 or 0640,
// say), or it is refused. Throws Error saying why it cannot be used.
QString ReadPasswordFile(const QString &path);

// Up to `limit` bytes of a file that holds a secret (`holds`: "a password", "the TLS private
// key"): a regular file that other users can neither read nor write. Throws Error saying why it
// cannot be used.
QByteArray ReadSecretFile(const QString &path, qint64 limit, const QString &holds);

// Gives a proxy that wants a password the one from its password file, once per request: a
// password the proxy refuses is not sent again, and the 401 is the poll's outcome.
class FixedPassword : public PasswordSource
{
public:
    explicit FixedPassword(QString password) : m_password(std::move(password)) { }

    void ask(const PasswordQuestion &question, Reply reply) override;
    void dismiss(const QString &) override { }

private:
    QString m_password;
};
