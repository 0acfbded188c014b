// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrapeAuth.h"

#include "util/Errors.h"

#include <QCryptographicHash>
#include <QSet>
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

QByteArrayView View(std::string_view text)
{
    return {text.data(), qsizetype(text.size())};
}

// crypt_r of `password` with the setting (and salt) of `hash`; empty when crypt_r refuses.
QByteArray Crypt(const QByteArray &password, const QByteArray &hash)
{
    // About 32 KiB: too large for the stack of a thread that may keep it small.
    auto data = std::make_unique<crypt_data>();
    const char *result = crypt_r(password.constData(), hash.constData(), data.get());
    if (!result || result[0] == '*')
        return {};
    return QByteArray(result);
}

QByteArray Fingerprint(std::string_view user, std::string_view password)
{
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(View(user));
    sha.addData(QByteArrayView("\0", 1));
    sha.addData(View(password));
    return sha.result();
}

constexpr QLatin1String MakeOne {
    "; make one with: kelmaro-exporter --hash-password (or htpasswd -nBC 10 \"\" | tr -d ':\\n')"};

} // namespace

ScrapeAuth::ScrapeAuth(std::vector<User> users)
    : m_users(std::move(users)), m_lastGood(m_users.size())
{
    if (m_users.empty())
        throw Error(QStringLiteral("no user may read the metrics"));
    QSet<QString> names;
    for (const User &user : m_users) {
        if (user.name.isEmpty() || user.name.contains(':'))
            throw Error(QStringLiteral("a user name must be given and hold no \":\""));
        if (names.contains(user.name))
            throw Error(QStringLiteral("the user %1 is given twice").arg(user.name));
        names.insert(user.name);
        checkHash(user.hash);
    }
}

void ScrapeAuth::checkHash(const QByteArray &hash)
{
    if (!hash.startsWith('$'))
        throw Error(
            QStringLiteral("not a crypt(3) hash (a clear password is never taken)") + MakeOne);
    switch (crypt_checksalt(hash.constData())) {
    case CRYPT_SALT_OK:
        break;
    case CRYPT_SALT_METHOD_LEGACY:
        throw Error(QStringLiteral("a hash of a method too weak for passwords today") + MakeOne);
    default:
        throw Error(QStringLiteral("not a hash of a method this system knows") + MakeOne);
    }
    // A setting alone ("$y$j9T$salt") reads as one too, but no password would ever match it.
    // Finding that out takes one slow hash, so a hash found whole is not tried again: the
    // configuration's reader checks each hash for its line, and the endpoint's users once more,
    // at the start and at every reload.
    static std::mutex mutex;
    static QSet<QByteArray> whole; // a few hashes: those of the configurations read
    {
        const std::lock_guard lock(mutex);
        if (whole.contains(hash))
            return;
    }
    const QByteArray probe = Crypt("probe", hash);
    if (probe.size() != hash.size()
        || probe.left(probe.lastIndexOf('$')) != hash.left(hash.lastIndexOf('$')))
        throw Error(QStringLiteral("not a whole hash") + MakeOne);
    const std::lock_guard lock(mutex);
    if (whole.size() >= 256) // configurations changed many times over: start again
        whole.clear();
    whole.insert(hash);
}

void ScrapeAuth::checkBcrypt(const QByteArray &hash)
{
    checkHash(hash);
    if (!hash.startsWith("$2a$") && !hash.startsWith("$2b$") && !hash.startsWith("$2y$"))
        throw Error(QStringLiteral("not a bcrypt hash (\"$2y$...\"), the only kind the web "
                                   "configuration takes")
            + MakeOne);
}

QByteArray ScrapeAuth::hashPassword(const QByteArray &password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", 10, nullptr, 0, setting, int(sizeof setting)))
        throw Error(QStringLiteral("no salt could be made: the system gives no randomness"));
    QByteArray hash = Crypt(password, QByteArray(setting));
    if (hash.isEmpty())
        throw Error(QStringLiteral("crypt(3) refused to hash the password"));
    return hash;
}

bool ScrapeAuth::remembered(std::string_view user, std::string_view password) const
{
    const QByteArray fingerprint = Fingerprint(user, password);
    const std::lock_guard lock(m_mutex);
    for (const QByteArray &good : m_lastGood) {
        if (!good.isEmpty() && SameBytes(fingerprint, good))
            return true;
    }
    return false;
}

bool ScrapeAuth::allows(std::string_view user, std::string_view password) const
{
    if (remembered(user, password))
        return true;
    // An unknown name is hashed against the first user's hash, so that the time taken does not
    // tell a right name.
    size_t index = 0;
    bool known = false;
    for (size_t i = 0; i < m_users.size(); ++i) {
        const QByteArray name = m_users[i].name.toUtf8();
        if (SameBytes(View(user), name)) {
            index = i;
            known = true;
        }
    }
    const QByteArray secret(password.data(), qsizetype(password.size()));
    const QByteArray &hash = m_users[index].hash;
    const QByteArray hashed = Crypt(secret, hash);
    // crypt(3) ends a password at its first NUL: one with a NUL in it is never the right one.
    if (!known || secret.contains('\0') || hashed.isEmpty() || !SameBytes(hashed, hash))
        return false;
    const std::lock_guard lock(m_mutex);
    m_lastGood[index] = Fingerprint(user, password);
    return true;
}
