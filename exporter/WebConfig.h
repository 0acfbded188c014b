// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Where a value of the web configuration was written, for a message that points at it.
struct WebConfigPlace
{
    QString file;
    int line = 0; // 0: the file as a whole
};

// A file the web configuration names: its path made absolute against the configuration's folder.
struct WebConfigFile
{
    QString path; // empty: not given
    WebConfigPlace place;
};

// Whether and how a client shows a certificate of its own, as the Prometheus exporter toolkit
// names the choices.
enum class ClientAuth {
    NoClientCert,
    RequireAnyClientCert, // some certificate, not verified
    VerifyClientCertIfGiven, // none, or one that client_ca_file verifies
    RequireAndVerifyClientCert, // one that client_ca_file verifies
};

struct TlsServerConfig
{
    WebConfigFile cert;
    WebConfigFile key;
    WebConfigFile clientCa;
    ClientAuth clientAuth = ClientAuth::NoClientCert;
    WebConfigPlace clientAuthPlace;
    int minVersion = 0x0303; // TLS 1.2, as OpenSSL numbers it (TLS1_2_VERSION)
    int maxVersion = 0x0304; // TLS 1.3
    bool preferServerCipherSuites = true;
};

struct WebUser
{
    QString name;
    QByteArray hash; // bcrypt
    WebConfigPlace place;
};

// The web configuration file of the Prometheus exporter toolkit, as administrators copy it from
// one exporter to the next:
//
//   tls_server_config:
//     cert_file: server.crt            # relative paths are against the file's own folder
//     key_file: server.key
//     client_auth_type: RequireAndVerifyClientCert
//     client_ca_file: clients-ca.crt
//     min_version: TLS12               # TLS12 or TLS13; max_version the same
//   http_server_config:
//     headers: {Strict-Transport-Security: max-age=31536000}
//   basic_auth_users:
//     prometheus: $2y$10$...           # bcrypt hashes only
//
// An empty file, or a tls_server_config without a certificate, a key or a client setting, serves
// plain HTTP. The files it names are not read here (see TlsContext.h).
struct WebConfig
{
    QString file;
    std::optional<TlsServerConfig> tls;
    std::vector<WebUser> users;
    // http_server_config's headers, added to every answer.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

// Reads `text` as the web configuration `file`. Throws ConfigError naming the file and the line
// for YAML that does not read, a key it does not know or does not take, a value of the wrong
// kind, a choice that is none of the allowed ones, a hash that is no whole bcrypt hash, and
// settings that do not go together.
WebConfig ReadWebConfigText(const QByteArray &text, const QString &file);
// The same for the file at `path`; throws ConfigError (line 0) when it cannot be read.
WebConfig ReadWebConfigFile(const QString &path);
