// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsContext.h"

#include "ConfigFile.h"
#include "PasswordFile.h"
#include "util/Errors.h"

#include <boost/asio/ssl/context.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

constexpr qint64 FileLimit = 1 << 20;

struct FreeBio
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct FreeX509
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct FreeKey
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, FreeBio>;
using Certificate = std::unique_ptr<X509, FreeX509>;
using PrivateKey = std::unique_ptr<EVP_PKEY, FreeKey>;

// The reason of the last error OpenSSL queued, and the queue emptied.
QString OpenSslReason()
{
    unsigned long last = 0;
    while (const unsigned long error = ERR_get_error())
        last = error;
    const char *reason = last ? ERR_reason_error_string(last) : nullptr;
    return reason ? QString::fromLatin1(reason) : QStringLiteral("unknown error");
}

[[noreturn]] void Fail(const char *key, const WebConfigFile &file, const QString &what)
{
    throw ConfigError(file.place.file, file.place.line,
        QStringLiteral("%1 %2 %3").arg(QLatin1String(key), file.path, what));
}

QByteArray Read(const char *key, const WebConfigFile &file)
{
    try {
        return ReadSmallFile(file.path, FileLimit, QStringLiteral("a PEM file"));
    } catch (const Error &error) {
        Fail(key, file, error.message());
    }
}

QByteArray ReadKey(const WebConfigFile &file)
{
    try {
        return ReadSecretFile(file.path, FileLimit, QStringLiteral("the TLS private key"));
    } catch (const Error &error) {
        Fail("key_file", file, error.message());
    }
}

Bio MemoryBio(const QByteArray &bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Every PEM certificate in `bytes`, in order; none when it holds none.
std::vector<Certificate> Certificates(const QByteArray &bytes)
{
    std::vector<Certificate> certificates;
    const Bio bio = MemoryBio(bytes);
    while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(cert);
    ERR_clear_error(); // the end of the text reads as an error
    return certificates;
}

// A key file is never asked a passphrase for: OpenSSL's own default would read one from the
// terminal.
int NoPassphrase(char *, int, int, void *)
{
    return 0;
}

void UseCertificateAndKey(SSL_CTX *native, const TlsServerConfig &config)
{
    std::vector<Certificate> chain = Certificates(Read("cert_file", config.cert));
    if (chain.empty())
        Fail("cert_file", config.cert, QStringLiteral("holds no PEM certificate"));
    const QByteArray keyBytes = ReadKey(config.key);
    const Bio keyBio = MemoryBio(keyBytes);
    const PrivateKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr));
    if (!key)
        Fail("key_file", config.key,
            QStringLiteral("holds no PEM private key that reads without a passphrase (%1)")
                .arg(OpenSslReason()));
    if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
        ERR_clear_error();
        Fail("key_file", config.key,
            QStringLiteral("does not match the certificate in %1").arg(config.cert.path));
    }
    if (SSL_CTX_use_certificate(native, chain.front().get()) != 1)
        Fail("cert_file", config.cert, QStringLiteral("cannot be used: %1").arg(OpenSslReason()));
    for (size_t i = 1; i < chain.size(); ++i) {
        // add0: the context takes the certificate.
        if (SSL_CTX_add0_chain_cert(native, chain[i].get()) != 1)
            Fail("cert_file", config.cert,
                QStringLiteral("cannot be used: %1").arg(OpenSslReason()));
        static_cast<void>(chain[i].release());
    }
    if (SSL_CTX_use_PrivateKey(native, key.get()) != 1)
        Fail("key_file", config.key, QStringLiteral("cannot be used: %1").arg(OpenSslReason()));
}

void UseClientAuthorities(SSL_CTX *native, const TlsServerConfig &config)
{
    if (config.clientCa.path.isEmpty())
        return;
    const std::vector<Certificate> authorities =
        Certificates(Read("client_ca_file", config.clientCa));
    if (authorities.empty())
        Fail("client_ca_file", config.clientCa, QStringLiteral("holds no PEM certificate"));
    X509_STORE *store = SSL_CTX_get_cert_store(native);
    for (const Certificate &authority : authorities) {
        // Both only take a reference: the certificates stay ours to free.
        if (X509_STORE_add_cert(store, authority.get()) != 1
            || SSL_CTX_add_client_CA(native, authority.get()) != 1)
            Fail("client_ca_file", config.clientCa,
                QStringLiteral("cannot be used: %1").arg(OpenSslReason()));
    }
}

void SetClientAuth(SSL_CTX *native, ClientAuth auth)
{
    switch (auth) {
    case ClientAuth::NoClientCert:
        SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
        break;
    case ClientAuth::RequireAnyClientCert:
        // Any certificate will do, verified or not.
        SSL_CTX_set_verify(native, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
            [](int, X509_STORE_CTX *) { return 1; });
        break;
    case ClientAuth::VerifyClientCertIfGiven:
        SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
        break;
    case ClientAuth::RequireAndVerifyClientCert:
        SSL_CTX_set_verify(native, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        break;
    }
}

} // namespace

std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const TlsServerConfig &config)
{
    auto context =
        std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX *native = context->native_handle();
    SSL_CTX_set_default_passwd_cb(native, NoPassphrase);
    SSL_CTX_set_min_proto_version(native, config.minVersion);
    SSL_CTX_set_max_proto_version(native, config.maxVersion);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    if (config.preferServerCipherSuites)
        SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Sessions resumed with a verified client certificate need a context of their own.
    static const unsigned char SessionContext[] = "kelmaro-exporter";
    SSL_CTX_set_session_id_context(native, SessionContext, sizeof SessionContext - 1);
    UseCertificateAndKey(native, config);
    UseClientAuthorities(native, config);
    SetClientAuth(native, config.clientAuth);
    return context;
}
