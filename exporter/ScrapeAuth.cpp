// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrapeAuth.h"

#include "util/Errors.h"

#include <QCryptographicHash>
#include <crypt.h>
#include <memory>

namespace {

// Compares in a time that depends on the sizes only, so that a wrong guess says nothing of how
// far it was right.
bool SameBytes(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// crypt_r of `password` with the setting (and salt) of `hash`; empty when crypt_r refuses.
QByteArray Crypt(const QByteArray &password, const QByteArray &hash)
{
    // About 32 KiB: too large for a stack that civetweb's threads may keep small.
    auto data = std::make_unique<crypt_data>();
    const char *result = crypt_r(password.constData(), hash.constData(), data.get());
    if (!result || result[0] == '*')
        return {};
    return QByteArray(result);
}

QByteArray Fingerprint(const std::string &user, const std::string &password)
{
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(QByteArrayView(user.data(), qsizetype(user.size())));
    sha.addData(QByteArrayView("\0", 1));
    sha.addData(QByteArrayView(password.data(), qsizetype(password.size())));
    return sha.result();
}

} // namespace

ScrapeAuth::ScrapeAuth(QString user, QByteArray hash)
    : m_user(std::move(user)), m_userUtf8(m_user.toStdString()), m_hash(std::move(hash))
{
    if (m_user.isEmpty() || m_user.contains(':'))
        throw Error(QStringLiteral("the user name must be given and hold no \":\""));
    checkHash(m_hash);
}

void ScrapeAuth::checkHash(const QByteArray &hash)
{
    const QString fix = QStringLiteral("; make one with: kelmaro-exporter --hash-password (or "
                                       "mkpasswd -m yescrypt, htpasswd -nB)");
    if (!hash.startsWith('$'))
        throw Error(QStringLiteral("not a crypt(3) hash (a clear password is never taken)") + fix);
    switch (crypt_checksalt(hash.constData())) {
    case CRYPT_SALT_OK:
        break;
    case CRYPT_SALT_METHOD_LEGACY:
        throw Error(QStringLiteral("a hash of a method too weak for passwords today") + fix);
    default:
        throw Error(QStringLiteral("not a hash of a method this system knows") + fix);
    }
    // A setting alone ("$y$j9T$salt") reads as one too, but no password would ever match it.
    const QByteArray probe = Crypt("probe", hash);
    if (probe.size() != hash.size()
        || probe.left(probe.lastIndexOf('$')) != hash.left(hash.lastIndexOf('$')))
        throw Error(QStringLiteral("not a whole hash") + fix);
}

QByteArray ScrapeAuth::hashPassword(const QByteArray &password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, int(sizeof setting)))
        throw Error(QStringLiteral("no salt could be made: the system gives no randomness"));
    QByteArray hash = Crypt(password, QByteArray(setting));
    if (hash.isEmpty())
        throw Error(QStringLiteral("crypt(3) refused to hash the password"));
    return hash;
}

bool ScrapeAuth::allows(const std::string &user, const std::string &password) const
{
    const QByteArray fingerprint = Fingerprint(user, password);
    {
        const std::lock_guard lock(m_mutex);
        if (!m_lastGood.isEmpty() && SameBytes(fingerprint, m_lastGood))
            return true;
    }
    // The hash runs whatever the user name, so that the time taken does not tell a right name.
    const QByteArray secret(password.data(), qsizetype(password.size()));
    const QByteArray hashed = Crypt(secret, m_hash);
    const bool rightUser = SameBytes(QByteArrayView(user.data(), qsizetype(user.size())),
        QByteArrayView(m_userUtf8.data(), qsizetype(m_userUtf8.size())));
    // crypt(3) ends a password at its first NUL: one with a NUL in it is never the right one.
    if (!rightUser || secret.contains('\0') || hashed.isEmpty() || !SameBytes(hashed, m_hash))
        return false;
    const std::lock_guard lock(m_mutex);
    m_lastGood = fingerprint;
    return true;
}
