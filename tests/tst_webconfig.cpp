// SPDX-License-Identifier: GPL-3.0-or-later
// The web configuration as the Prometheus exporters take it, with the certificate, key and
// authorities it names: every file that can be used is, and every fault is named by its file and
// line with what is wrong, before anything is served.
#include "SpecialFiles.h"
#include "TestCertificates.h"
#include "exporter/ConfigFile.h"
#include "exporter/ScrapeAuth.h"
#include "exporter/ServeSettings.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

class TestWebConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();

private:
    TestCertificates m_certificates;
    QByteArray m_bcrypt;
    QByteArray m_yescrypt;
};

void TestWebConfig::initTestCase()
{
    KELMARO_MAKE_CERTIFICATES(m_certificates);
    m_bcrypt = ScrapeAuth::hashPassword("scrape pass");
    m_yescrypt = "$y$j9T$KE7fzFkRAO3VeHwiuQ3zV/$FnhNvsSVfQCr5fMhq/DlT3ZSaRgVtvtXqq35BB8xhb9";
    // A key others may read, a FIFO where a certificate should be.
    QFile::copy(m_certificates.serverKey(), m_certificates.path("open.key"));
    QFile::setPermissions(
        m_certificates.path("open.key"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QVERIFY(MakeFifo(m_certificates.path("fifo.crt")));
}

void TestWebConfig::files_data()
{
    QTest::addColumn<QByteArray>("text"); // CERT, KEY, ... stand for the files of that name
    QTest::addColumn<int>("line"); // of the fault; 0 for the file as a whole; -1: taken
    QTest::addColumn<QString>("says"); // of the fault; or "tls", "users=N" of what was taken

    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    // Taken.
    QTest::newRow("empty") << QByteArray("# nothing yet\n") << -1 << "plain";
    QTest::newRow("TLS") << tls << -1 << "tls";
    QTest::newRow("TLS, clients verified") << tls
            + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n"
              "  min_version: TLS13\n" << -1
                                           << "tls";
    QTest::newRow("TLS settings without a certificate")
        << QByteArray("tls_server_config:\n  min_version: TLS12\n") << -1 << "plain";
    QTest::newRow("users") << QByteArray(
        "basic_auth_users:\n  prometheus: BCRYPT\n  grafana: BCRYPT\n")
                           << -1 << "users=2";
    QTest::newRow("headers and http2") << tls
            + "http_server_config:\n  http2: false\n  headers:\n"
              "    Strict-Transport-Security: max-age=31536000\n"
                                       << -1 << "tls";

    // Refused, with where and why.
    QTest::newRow("unknown key") << QByteArray("tls_server_confg:\n  cert_file: server.crt\n") << 1
                                 << "unknown key \"tls_server_confg\"";
    QTest::newRow("unknown TLS key") << tls + "  key_fiel: server.key\n"
                                     << 4 << "unknown key \"key_fiel\" in tls_server_config";
    QTest::newRow("key not taken") << tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n"
                                   << 4 << "cipher_suites is not taken";
    QTest::newRow("missing key file")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n") << 3
        << "key_file DIR/gone.key cannot be read: No such file or directory";
    QTest::newRow("mismatched key")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n") << 3
        << "key_file DIR/other.key does not match the certificate in DIR/server.crt";
    QTest::newRow("no key file") << QByteArray("tls_server_config:\n  cert_file: server.crt\n") << 2
                                 << "has no key_file";
    QTest::newRow("key others read")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: open.key\n") << 3
        << "other users may read or write it (mode 0604): it holds the TLS private key";
    QTest::newRow("encrypted key")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: encrypted.key\n")
        << 3 << "holds no PEM private key that reads without a passphrase";
    QTest::newRow("key as certificate")
        << QByteArray("tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n") << 2
        << "cert_file DIR/server.key holds no PEM certificate";
    QTest::newRow("FIFO as certificate")
        << QByteArray("tls_server_config:\n  cert_file: fifo.crt\n  key_file: server.key\n") << 2
        << "is a FIFO (named pipe), not a regular file";
    QTest::newRow("bad hash")
        << QByteArray("basic_auth_users:\n  prometheus: secret\n") << 2
        << "prometheus: not a crypt(3) hash (a clear password is never taken)";
    QTest::newRow("hash not bcrypt")
        << QByteArray("basic_auth_users:\n  prometheus: YESCRYPT\n") << 2 << "not a bcrypt hash";
    QTest::newRow("bad client_auth_type")
        << tls + "  client_auth_type: RequireClientCert\n"
        << 4 << "client_auth_type \"RequireClientCert\" is none of NoClientCert";
    QTest::newRow("verified without authorities")
        << tls + "  client_auth_type: VerifyClientCertIfGiven\n"
        << 4 << "needs client_ca_file";
    QTest::newRow("authorities without client_auth_type") << tls + "  client_ca_file: ca.crt\n"
                                                          << 4 << "asks for no client certificate";
    QTest::newRow("TLS 1.0") << tls + "  min_version: TLS10\n" << 4 << "TLS10 is not served";
    QTest::newRow("versions the wrong way") << tls + "  min_version: TLS13\n  max_version: TLS12\n"
                                            << 4 << "min_version is above";
    QTest::newRow("given twice") << tls + "  key_file: server.key\n"
                                 << 4 << "key_file is given twice";
    QTest::newRow("not YAML") << QByteArray("tls_server_config:\n  cert_file: [server.crt\n") << 3
                              << "not YAML that reads";
    QTest::newRow("a list where a mapping goes")
        << QByteArray("- cert_file\n") << 1 << "must be a mapping";
    QTest::newRow("header not allowed")
        << QByteArray("http_server_config:\n  headers:\n    Set-Cookie: a=b\n") << 3
        << "headers: Set-Cookie is not one of";
}

// Read as the exporter reads it at start and at every reload.
void TestWebConfig::files()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, says);
    const QString dir = m_certificates.path(QString());
    text.replace("BCRYPT", m_bcrypt).replace("YESCRYPT", m_yescrypt);
    says.replace(QStringLiteral("DIR/"), QDir(dir).absolutePath() + '/');
    ExporterSettings settings;
    settings.webConfigFile = WriteFile(m_certificates.path("web.yml"), text);
    try {
        const ServeSettings serve = LoadServeSettings(settings);
        QVERIFY2(line < 0, "taken");
        QCOMPARE(bool(serve.tls), says == QLatin1String("tls"));
        const int users = says.startsWith(QLatin1String("users=")) ? says.mid(6).toInt() : 0;
        QCOMPARE(serve.auth ? int(serve.auth->users().size()) : 0, users);
    } catch (const ConfigError &error) {
        QVERIFY2(line >= 0, qPrintable(error.message()));
        QCOMPARE(error.file(), settings.webConfigFile);
        QCOMPARE(error.line(), line);
        QVERIFY2(error.reason().contains(says), qPrintable(error.message()));
        QVERIFY(!error.message().contains("scrape pass"));
    }
}

QTEST_GUILESS_MAIN(TestWebConfig)
#include "tst_webconfig.moc"
