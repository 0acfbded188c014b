// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordFile.h"

#include "util/Errors.h"
#include "util/RegularFile.h"

#include <sys/stat.h>

QByteArray ReadSecretFile(const QString &path, qint64 limit, const QString &holds)
{
    // The mode is read from the file that was opened, so that what is checked is what is read.
    RegularFile file(path);
    if (!file.isOpen())
        throw Error(file.why());
    if (file.mode() & (S_IROTH | S_IWOTH)) {
        throw Error(QStringLiteral("other users may read or write it (mode %1): it holds %2; "
                                   "make it readable by the exporter's user alone (chmod 600, or "
                                   "chmod 640 with the exporter's group)")
                        .arg(file.mode() & 07777, 4, 8, QLatin1Char('0'))
                        .arg(holds));
    }
    return file.read(limit);
}

QString ReadPasswordFile(const QString &path)
{
    QByteArray line = ReadSecretFile(path, qint64(64) * 1024, QStringLiteral("a password"));
    if (const qsizetype end = line.indexOf('\n'); end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw Error(QStringLiteral("holds no password on its first line"));
    return QString::fromUtf8(line);
}

// `reply` by value: the interface's signature, for sources that keep it until the user answers.
void FixedPassword::ask(
    const PasswordQuestion &question, Reply reply) // clazy:exclude=function-args-by-ref
{
    if (question.rejected)
        reply(std::nullopt);
    else
        reply(ManagerCredentials {QString(), m_password});
}
