// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <string_view>
#include <vector>

// Who may read the metrics: user names, each with a crypt(3) hash of its password (bcrypt "$2b$"
// or "$2y$" as htpasswd -B makes them, yescrypt "$y$", sha512crypt "$6$", ...), checked with
// libxcrypt's crypt_r. The clear password is never kept; after a right one, only its SHA-256 with
// the user name stays in memory, so that a scraper that sends the same credentials every few
// seconds costs one slow hash, not one per scrape. Safe to ask from several threads at once.
class ScrapeAuth
{
public:
    struct User
    {
        QString name;
        QByteArray hash;
    };

    // Throws Error when there is no user, a name is empty, holds ":" or is given twice, or a hash
    // is not a whole hash of a method libxcrypt deems fit for passwords today (checkHash).
    explicit ScrapeAuth(std::vector<User> users);

    // Whether `hash` can be given to the constructor; throws Error saying why not.
    static void checkHash(const QByteArray &hash);
    // The same, and the hash must be bcrypt's, as the Prometheus exporter toolkit's web
    // configuration has them.
    static void checkBcrypt(const QByteArray &hash);
    // A bcrypt hash of `password` (cost 10) with a fresh random salt, for either configuration.
    // Throws Error where the system gives no randomness.
    static QByteArray hashPassword(const QByteArray &password);

    const std::vector<User> &users() const { return m_users; }
    // Whether these are the credentials last found right for that user: no slow hash needed.
    bool remembered(std::string_view user, std::string_view password) const;
    // Whether they are right; a slow hash unless remembered. The time taken does not tell whether
    // the user name is known.
    bool allows(std::string_view user, std::string_view password) const;

private:
    std::vector<User> m_users;
    mutable std::mutex m_mutex; // guards m_lastGood
    mutable std::vector<QByteArray> m_lastGood; // per user: SHA-256 of the last right credentials
};
