// SPDX-License-Identifier: GPL-3.0-or-later
// Certificates that a test makes for itself with openssl, in a private folder removed at the end.
#pragma once

#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// An authority, a server certificate it signed for 127.0.0.1, ::1 and localhost, a client
// certificate it signed, a second authority that signed nothing, a key of no certificate's and
// an encrypted key; every key readable by its owner alone. EC P-256, valid for two days.
class TestCertificates
{
public:
    // Makes them all; false, with openssl's words in `why`, when it cannot.
    bool make(QString *why);

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString authority() const { return path(QStringLiteral("ca.crt")); }
    QString serverCertificate() const { return path(QStringLiteral("server.crt")); }
    QString serverKey() const { return path(QStringLiteral("server.key")); }
    QString clientCertificate() const { return path(QStringLiteral("client.crt")); }
    QString clientKey() const { return path(QStringLiteral("client.key")); }
    QString otherAuthority() const { return path(QStringLiteral("other-ca.crt")); }
    QString otherKey() const { return path(QStringLiteral("other.key")); }
    QString encryptedKey() const { return path(QStringLiteral("encrypted.key")); }

private:
    bool openssl(const QStringList &arguments, QString *why);

    QTemporaryDir m_dir;
};

// Makes `certificates` inside a test function, or ends it: skipped where openssl is missing,
// failed where it fails.
#define KELMARO_MAKE_CERTIFICATES(certificates)                                                    \
    do {                                                                                           \
        QString certificatesWhy_;                                                                  \
        if (!(certificates).make(&certificatesWhy_)) {                                             \
            if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())               \
                QSKIP("openssl is not installed (Debian's openssl package)");                      \
            QFAIL(qPrintable(certificatesWhy_));                                                   \
        }                                                                                          \
    } while (false)
