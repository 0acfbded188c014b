// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <string>

// Who may read the metrics: one user name and a crypt(3) hash of its password (yescrypt "$y$",
// bcrypt "$2b$", sha512crypt "$6$", ... as mkpasswd or htpasswd -B make them), checked with
// libxcrypt's crypt_r. The clear password is never kept; after a right one, only its SHA-256 with
// the user name stays in memory, so that a scraper that sends the same credentials every few
// seconds costs one slow hash, not one per scrape. Safe to ask from several threads at once.
class ScrapeAuth
{
public:
    // Throws Error when `hash` is not a whole hash of a method libxcrypt deems fit for passwords
    // today (crypt_checksalt: no DES, no MD5), or `user` is empty or holds ":".
    ScrapeAuth(QString user, QByteArray hash);

    // Whether `hash` can be given to the constructor; throws Error saying why not.
    static void checkHash(const QByteArray &hash);
    // A yescrypt hash of `password` with a fresh random salt, for the configuration. Throws Error
    // where the system gives no randomness.
    static QByteArray hashPassword(const QByteArray &password);

    const QString &user() const { return m_user; }
    bool allows(const std::string &user, const std::string &password) const;

private:
    QString m_user;
    std::string m_userUtf8;
    QByteArray m_hash;
    mutable std::mutex m_mutex; // guards m_lastGood
    mutable QByteArray m_lastGood; // SHA-256 of the last credentials found right
};
