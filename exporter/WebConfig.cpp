// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebConfig.h"

#include "ConfigFile.h"
#include "ScrapeAuth.h"
#include "util/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <yaml-cpp/yaml.h>

namespace {

// A web configuration is a few lines; anything this large is not one.
constexpr qint64 FileLimit = 1 << 20;

// The keys the exporter toolkit knows that this exporter does not take: refused by name rather
// than quietly left out, since each of them narrows who may connect or how.
constexpr const char *NotTaken[] = {
    "cipher_suites", "curve_preferences", "client_allowed_sans", "cert", "key"};

// The headers the exporter toolkit lets http_server_config add.
constexpr const char *AllowedHeaders[] = {"Strict-Transport-Security", "X-Content-Type-Options",
    "X-Frame-Options", "X-XSS-Protection", "Content-Security-Policy"};

bool Among(const QString &name, const char *const (&names)[5], Qt::CaseSensitivity cs,
    const char **found = nullptr)
{
    for (const char *one : names) {
        if (name.compare(QLatin1String(one), cs) == 0) {
            if (found)
                *found = one;
            return true;
        }
    }
    return false;
}

class Reader
{
public:
    explicit Reader(QString file) : m_file(std::move(file)), m_dir(QFileInfo(m_file).dir()) { }

    WebConfigPlace place(const YAML::Node &node) const
    {
        const YAML::Mark mark = node.Mark();
        return {m_file, mark.is_null() ? 0 : mark.line + 1};
    }
    [[noreturn]] void fail(const YAML::Node &at, const QString &what) const
    {
        const WebConfigPlace where = place(at);
        throw ConfigError(where.file, where.line, what);
    }

    // Calls `take(key, keyNode, value)` for each entry of the mapping `node` (`what` names it
    // in messages); a key given twice is a fault, as the toolkit's strict reading has it.
    template<typename Take>
    void forEachEntry(const YAML::Node &node, const QString &what, Take take) const
    {
        if (node.IsNull())
            return;
        if (!node.IsMap())
            fail(node, QStringLiteral("%1 must be a mapping of keys to values").arg(what));
        QSet<QString> seen;
        for (const auto &entry : node) {
            if (!entry.first.IsScalar())
                fail(entry.first, QStringLiteral("%1 has a key that is not a text").arg(what));
            const QString key = QString::fromStdString(entry.first.Scalar());
            if (seen.contains(key))
                fail(entry.first, QStringLiteral("%1 is given twice").arg(key));
            seen.insert(key);
            take(key, entry.first, entry.second);
        }
    }

    QString text(const YAML::Node &key, const YAML::Node &value) const
    {
        if (value.IsNull())
            return {};
        if (!value.IsScalar())
            fail(
                key, QStringLiteral("%1 must be a text").arg(QString::fromStdString(key.Scalar())));
        return QString::fromStdString(value.Scalar());
    }

    WebConfigFile file(const YAML::Node &key, const YAML::Node &value) const
    {
        const QString path = text(key, value);
        if (path.isEmpty())
            return {{}, place(key)};
        return {QFileInfo(m_dir, path).absoluteFilePath(), place(key)};
    }

    bool flag(const YAML::Node &key, const YAML::Node &value) const
    {
        const QString word = text(key, value);
        if (word == QLatin1String("true"))
            return true;
        if (word == QLatin1String("false"))
            return false;
        fail(key,
            QStringLiteral("%1 must be true or false").arg(QString::fromStdString(key.Scalar())));
    }

    int version(const YAML::Node &key, const YAML::Node &value) const
    {
        const QString name = text(key, value);
        if (name == QLatin1String("TLS12"))
            return 0x0303;
        if (name == QLatin1String("TLS13"))
            return 0x0304;
        if (name == QLatin1String("TLS10") || name == QLatin1String("TLS11"))
            fail(key,
                QStringLiteral("%1: %2 is not served, as no version before TLS 1.2 is (TLS12 "
                               "or TLS13)")
                    .arg(QString::fromStdString(key.Scalar()), name));
        fail(key,
            QStringLiteral("%1: \"%2\" is not a TLS version (TLS12 or TLS13)")
                .arg(QString::fromStdString(key.Scalar()), name));
    }

    ClientAuth clientAuth(const YAML::Node &key, const YAML::Node &value) const
    {
        static const std::pair<const char *, ClientAuth> Choices[] = {
            {"NoClientCert", ClientAuth::NoClientCert},
            {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
            {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
            {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
        };
        const QString name = text(key, value);
        if (name.isEmpty())
            return ClientAuth::NoClientCert;
        for (const auto &[choice, auth] : Choices) {
            if (name == QLatin1String(choice))
                return auth;
        }
        fail(key,
            QStringLiteral("client_auth_type \"%1\" is none of NoClientCert, "
                           "RequireAnyClientCert, VerifyClientCertIfGiven and "
                           "RequireAndVerifyClientCert")
                .arg(name));
    }

    std::optional<TlsServerConfig> tls(const YAML::Node &node) const
    {
        TlsServerConfig tls;
        bool given = false; // a certificate, a key or a client setting: TLS is asked for
        std::optional<YAML::Node> minKey;
        forEachEntry(node, QStringLiteral("tls_server_config"),
            [&](const QString &key, const YAML::Node &keyNode, const YAML::Node &value) {
                if (key == QLatin1String("cert_file")) {
                    tls.cert = file(keyNode, value);
                    given |= !tls.cert.path.isEmpty();
                } else if (key == QLatin1String("key_file")) {
                    tls.key = file(keyNode, value);
                    given |= !tls.key.path.isEmpty();
                } else if (key == QLatin1String("client_ca_file")) {
                    tls.clientCa = file(keyNode, value);
                    given |= !tls.clientCa.path.isEmpty();
                } else if (key == QLatin1String("client_auth_type")) {
                    tls.clientAuth = clientAuth(keyNode, value);
                    tls.clientAuthPlace = place(keyNode);
                    given |= !text(keyNode, value).isEmpty();
                } else if (key == QLatin1String("min_version")) {
                    tls.minVersion = version(keyNode, value);
                    minKey = keyNode;
                } else if (key == QLatin1String("max_version")) {
                    tls.maxVersion = version(keyNode, value);
                } else if (key == QLatin1String("prefer_server_cipher_suites")) {
                    tls.preferServerCipherSuites = flag(keyNode, value);
                } else if (Among(key, NotTaken, Qt::CaseSensitive)) {
                    fail(keyNode,
                        QStringLiteral("%1 is not taken by kelmaro-exporter: leave it out "
                                       "(OpenSSL's defaults are used)")
                            .arg(key));
                } else {
                    fail(keyNode,
                        QStringLiteral("unknown key \"%1\" in tls_server_config (its keys "
                                       "are cert_file, key_file, client_auth_type, "
                                       "client_ca_file, min_version, max_version and "
                                       "prefer_server_cipher_suites)")
                            .arg(key));
                }
            });
        if (!given)
            return std::nullopt;
        if (tls.cert.path.isEmpty())
            fail(node, QStringLiteral("tls_server_config has no cert_file"));
        if (tls.key.path.isEmpty())
            fail(node, QStringLiteral("tls_server_config has no key_file"));
        const bool verifies = tls.clientAuth == ClientAuth::VerifyClientCertIfGiven
            || tls.clientAuth == ClientAuth::RequireAndVerifyClientCert;
        if (verifies && tls.clientCa.path.isEmpty())
            throw ConfigError(tls.clientAuthPlace.file, tls.clientAuthPlace.line,
                QStringLiteral("client_auth_type verifies client certificates: it needs "
                               "client_ca_file, the authorities that sign them"));
        if (!tls.clientCa.path.isEmpty() && tls.clientAuth == ClientAuth::NoClientCert)
            throw ConfigError(tls.clientCa.place.file, tls.clientCa.place.line,
                QStringLiteral("client_ca_file is given but client_auth_type asks for no client "
                               "certificate (RequireAndVerifyClientCert, say)"));
        if (tls.minVersion > tls.maxVersion)
            fail(*minKey, QStringLiteral("min_version is above max_version"));
        return tls;
    }

    void users(const YAML::Node &node, WebConfig &config) const
    {
        forEachEntry(node, QStringLiteral("basic_auth_users"),
            [&](const QString &name, const YAML::Node &keyNode, const YAML::Node &value) {
                const QByteArray hash = text(keyNode, value).toUtf8();
                if (name.isEmpty() || name.contains(':'))
                    fail(keyNode,
                        QStringLiteral("basic_auth_users: a user name must hold no \":\""));
                try {
                    ScrapeAuth::checkBcrypt(hash);
                } catch (const Error &error) {
                    fail(keyNode,
                        QStringLiteral("basic_auth_users: %1: %2").arg(name, error.message()));
                }
                config.users.push_back({name, hash, place(keyNode)});
            });
    }

    void httpServer(const YAML::Node &node, WebConfig &config) const
    {
        forEachEntry(node, QStringLiteral("http_server_config"),
            [&](const QString &key, const YAML::Node &keyNode, const YAML::Node &value) {
                if (key == QLatin1String("http2")) {
                    flag(keyNode, value); // HTTP/1.1 is served either way; clients fall back to it
                } else if (key == QLatin1String("headers")) {
                    headers(value, config);
                } else {
                    fail(keyNode,
                        QStringLiteral("unknown key \"%1\" in http_server_config (its keys "
                                       "are headers and http2)")
                            .arg(key));
                }
            });
    }

    void headers(const YAML::Node &node, WebConfig &config) const
    {
        forEachEntry(node, QStringLiteral("headers"),
            [&](const QString &name, const YAML::Node &keyNode, const YAML::Node &value) {
                const char *allowed = nullptr;
                if (!Among(name, AllowedHeaders, Qt::CaseInsensitive, &allowed)) {
                    QStringList names;
                    for (const char *header : AllowedHeaders)
                        names << QLatin1String(header);
                    fail(keyNode,
                        QStringLiteral("headers: %1 is not one of %2")
                            .arg(name, names.join(QStringLiteral(", "))));
                }
                const QString line = text(keyNode, value);
                for (const QChar c : line) {
                    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                        fail(keyNode,
                            QStringLiteral("headers: %1 holds a control character").arg(name));
                }
                config.headers.emplace_back(QByteArray(allowed), line.toUtf8());
            });
    }

private:
    QString m_file;
    QDir m_dir;
};

} // namespace

WebConfig ReadWebConfigText(const QByteArray &text, const QString &file)
{
    const Reader reader(file);
    YAML::Node root;
    try {
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &error) {
        throw ConfigError(file, error.mark.is_null() ? 0 : error.mark.line + 1,
            QStringLiteral("not YAML that reads: %1").arg(QString::fromStdString(error.msg)));
    }
    WebConfig config;
    config.file = file;
    try {
        reader.forEachEntry(root, QStringLiteral("the web configuration"),
            [&](const QString &key, const YAML::Node &keyNode, const YAML::Node &value) {
                if (key == QLatin1String("tls_server_config"))
                    config.tls = reader.tls(value.IsNull() ? YAML::Node() : value);
                else if (key == QLatin1String("basic_auth_users"))
                    reader.users(value, config);
                else if (key == QLatin1String("http_server_config"))
                    reader.httpServer(value, config);
                else
                    reader.fail(keyNode,
                        QStringLiteral("unknown key \"%1\" (the keys are "
                                       "tls_server_config, http_server_config and "
                                       "basic_auth_users)")
                            .arg(key));
            });
    } catch (const YAML::Exception &error) {
        // A value asked for as what it is not; the checks above should leave none of these.
        throw ConfigError(file, error.mark.is_null() ? 0 : error.mark.line + 1,
            QString::fromStdString(error.msg));
    }
    return config;
}

WebConfig ReadWebConfigFile(const QString &path)
{
    try {
        return ReadWebConfigText(
            ReadSmallFile(path, FileLimit, QStringLiteral("a web configuration")), path);
    } catch (const ConfigError &) {
        throw;
    } catch (const Error &error) {
        throw ConfigError(path, 0, error.message());
    }
}
