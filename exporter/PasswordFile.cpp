// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordFile.h"

#include "util/Errors.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString ReadPasswordFile(const QString &path)
{
    // The mode is read from the file that was opened, so that what is checked is what is read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw Error(QStringLiteral("cannot be read: %1").arg(SystemErrorText(errno)));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("cannot be read: %1").arg(file.errorString()));
    }
    struct stat status
    { };
    if (::fstat(fd, &status) != 0)
        throw Error(QStringLiteral("cannot be read: %1").arg(SystemErrorText(errno)));
    if (!S_ISREG(status.st_mode))
        throw Error(QStringLiteral("is not a regular file"));
    if (status.st_mode & (S_IROTH | S_IWOTH)) {
        throw Error(
            QStringLiteral("other users may read or write it (mode %1): it holds a password; "
                           "make it readable by the exporter's user alone (chmod 600, or "
                           "chmod 640 with the exporter's group)")
                .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    QByteArray line = file.readLine(qint64(64) * 1024);
    if (line.endsWith('\n'))
        line.chop(1);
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
