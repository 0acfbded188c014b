// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QStringList Curve {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};

} // namespace

bool TestCertificates::openssl(const QStringList &arguments, QString *why)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    if (why)
        *why = QStringLiteral("openssl %1: %2 %3")
                   .arg(arguments.join(' '), process.errorString(),
                       QString::fromUtf8(process.readAll()));
    return false;
}

bool TestCertificates::make(QString *why)
{
    if (!m_dir.isValid()) {
        if (why)
            *why = QStringLiteral("no temporary folder");
        return false;
    }
    const auto extensions = [&](const char *name, const QByteArray &text) {
        QFile file(path(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // A certificate of `name` signed by the first authority, with the extensions in `ext`.
    const auto signedCertificate = [&](const QString &name, const char *ext) {
        return openssl(QStringList {"req", "-nodes", "-subj", "/CN=" + name, "-keyout",
                           name + ".key", "-out", name + ".csr"}
                       + Curve,
                   why)
            && openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                           "-CAcreateserial", "-days", "2", "-extfile", QLatin1String(ext), "-out",
                           name + ".crt"},
                why);
    };
    const bool made = extensions("server.ext",
                          "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                          "extendedKeyUsage=serverAuth\n")
        && extensions("client.ext", "extendedKeyUsage=clientAuth\n")
        && openssl(QStringList {"req", "-x509", "-nodes", "-days", "2", "-subj",
                       "/CN=kelmaro test authority", "-keyout", "ca.key", "-out", "ca.crt"}
                + Curve,
            why)
        && openssl(
            QStringList {"req", "-x509", "-nodes", "-days", "2", "-subj",
                "/CN=kelmaro other authority", "-keyout", "other-ca.key", "-out", "other-ca.crt"}
                + Curve,
            why)
        && signedCertificate(QStringLiteral("server"), "server.ext")
        && signedCertificate(QStringLiteral("client"), "client.ext")
        && openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-out", "other.key"},
            why)
        && openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-aes256", "-pass", "pass:kelmaro", "-out", "encrypted.key"},
            why);
    if (!made)
        return false;
    for (const char *key :
        {"ca.key", "other-ca.key", "server.key", "client.key", "other.key", "encrypted.key"})
        QFile::setPermissions(path(QLatin1String(key)), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
