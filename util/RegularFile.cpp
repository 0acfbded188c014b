// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include "Errors.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file that is not a regular one is.
QString KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("no regular file");
}

QString NotRegular(mode_t mode)
{
    return QStringLiteral("is %1, not a regular file").arg(KindOf(mode));
}

QString Unreadable(int error)
{
    return QStringLiteral("cannot be read: %1").arg(SystemErrorText(error));
}

} // namespace

RegularFile::RegularFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // The type first, through any links, which never waits; then what was opened, in case the
    // file was replaced between the two. O_NONBLOCK keeps even that open from waiting on a FIFO.
    struct stat status
    { };
    if (::stat(native.constData(), &status) != 0) {
        m_errno = errno;
        m_why = Unreadable(m_errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        m_why = NotRegular(status.st_mode);
        return;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_errno = errno;
        m_why = Unreadable(m_errno);
        return;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_why = NotRegular(status.st_mode);
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_mode = status.st_mode;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray RegularFile::read(qint64 limit)
{
    QByteArray bytes;
    if (m_fd < 0)
        return bytes;
    constexpr qint64 Chunk = qint64 {64} * 1024;
    while (bytes.size() < limit) {
        const qsizetype start = bytes.size();
        const qint64 want = std::min(Chunk, limit - start);
        bytes.resize(start + qsizetype(want));
        const ssize_t got = ::read(m_fd, bytes.data() + start, size_t(want));
        if (got < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        if (got < 0)
            throw Error(Unreadable(errno));
        bytes.resize(start + got);
        if (got == 0)
            break;
    }
    return bytes;
}
