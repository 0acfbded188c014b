// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include "util/Errors.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a whole file into memory through one descriptor: open, fstat, the checks of type,
// permissions and size, then a read loop, with each failure thrown as an Error. The checks ask the
// descriptor and not the path, so a file swapped in under the same name meanwhile is neither
// checked nor read. KindOf only words the refusal, and Descriptor closes the file on the return
// and on the throws alike.
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

// Closes the descriptor however the reading ends.
struct Descriptor
{
    explicit Descriptor(int opened) : fd(opened) { }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor number a second time, by then perhaps another file's.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    const int fd;
};

} // namespace

QByteArray ReadRegularFile(const QString &path, qint64 limit, const QString &secret)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. What is checked is the file
    // that was opened, so that it is the one read.
    const QByteArray native = QFile::encodeName(path);
    const Descriptor file {
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        throw Error(QStringLiteral("cannot be read: %1").arg(SystemErrorText(errno)));
    struct stat status
    { };
    if (::fstat(file.fd, &status) != 0)
        throw Error(QStringLiteral("cannot be read: %1").arg(SystemErrorText(errno)));
    if (!S_ISREG(status.st_mode))
        throw Error(QStringLiteral("is %1, not a regular file").arg(KindOf(status.st_mode)));
    // Only the bits for others count: 0640 leaves nothing under the mask and passes, 0644 leaves
    // 04 and is refused. The group's bits are not looked at.
    if (!secret.isEmpty() && (status.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        throw Error(QStringLiteral("other users may read or write it (mode %1): it holds %2; "
                                   "make it readable by the exporter's user alone (chmod 600, or "
                                   "chmod 640 with the exporter's group)")
                        .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))
                        .arg(secret));
    }
    if (status.st_size > limit)
        throw Error(QStringLiteral("is larger than %1 bytes").arg(limit));
    // Read to its end, whatever fstat said: the file may have grown since.
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        // A signal came before any byte was read: nothing is lost, so the read is simply tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(QStringLiteral("cannot be read: %1").arg(SystemErrorText(errno)));
        if (got == 0)
            return bytes;
        // Tested before appending, so `bytes` never outgrows the limit: with a limit of 10 and 8
        // bytes held, 3 more throw and 2 more are kept.
        if (bytes.size() + got > limit)
            throw Error(QStringLiteral("is larger than %1 bytes").arg(limit));
        bytes.append(chunk, qsizetype(got));
    }
}
