// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include "Errors.h"
#include "RegularFile.h"
#include "TextFields.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void RaiseIoError(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw Error(QStringLiteral("File access denied"));
    case ENOENT:
        throw Error(QStringLiteral("File not found"));
    case ENOSPC:
        throw Error(QStringLiteral("Disk full"));
    default:
        throw Error(QStringLiteral("I/O error %1: %2").arg(err).arg(SystemErrorText(err)));
    }
}

// The edit boxes hold Unicode; the file holds UTF-8, which is the same bytes for ASCII texts.
QString FieldText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void WriteAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseIoError(errno);
        p += n;
        left -= n;
    }
}

// Where `path` leads through its chain of symbolic links: the file a write must change. A link
// whose target does not exist yet leads to that target, which the write creates.
QByteArray FollowLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st
        { };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            RaiseIoError(errno);
        if (n >= target.size())
            continue; // the link changed under us: read it again
        target.truncate(n);
        const qsizetype slash = path.lastIndexOf('/');
        path = target.startsWith('/') || slash < 0 ? target : path.left(slash + 1) + target;
    }
    RaiseIoError(ELOOP);
}

// The folder will not take a new file (or a rename into it), though the file itself may be
// writable.
bool Refused(int err)
{
    return err == EACCES || err == EPERM;
}

// Empties the file (creating it if need be) and writes `bytes` into it, as a plain text file
// write does: a failure on the way may leave it empty.
void WriteInPlace(const QByteArray &path, const QByteArray &bytes)
{
    Fd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        RaiseIoError(errno);
    WriteAll(fd.get(), bytes);
    if (::fsync(fd.get()) != 0)
        RaiseIoError(errno);
    if (::close(fd.release()) != 0)
        RaiseIoError(errno);
}

} // namespace

QByteArray SettingsLine(const SettingsFileLine &settings)
{
    return settings.proxy.toUtf8() + '^' + settings.port.toUtf8() + "^^^^^^\r\n";
}

std::optional<SettingsFileLine> ReadSettingsFile(const QString &path)
{
    // Only a regular file: a FIFO would hold the window up at its start, /dev/zero fill its
    // memory with a line that never ends.
    RegularFile file(path);
    if (!file.isOpen()) {
        if (file.errorNumber() == ENOENT)
            return std::nullopt;
        if (file.errorNumber() != 0)
            RaiseIoError(file.errorNumber());
        throw Error(path + QLatin1Char(' ') + file.why());
    }
    // The first line only, however long; carriage returns are left out.
    QByteArray line;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(file.descriptor(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseIoError(errno);
        if (n == 0)
            break;
        const char *lf = static_cast<const char *>(std::memchr(buf, '\n', size_t(n)));
        line.append(buf, lf ? lf - buf : n);
        if (lf)
            break;
    }
    line.replace("\r", "");
    return SettingsFileLine {
        FieldText(ExtractField(line, 1, 1, '^')), FieldText(ExtractField(line, 2, 1, '^'))};
}

void WriteSettingsFile(const QString &path, const SettingsFileLine &settings)
{
    const QByteArray target = FollowLinks(QFile::encodeName(path));
    const QByteArray line = SettingsLine(settings);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(qMax<qsizetype>(slash, 1));
    const QByteArray name = target.mid(slash + 1);
    QByteArray tmpName = folder + (folder.endsWith('/') ? "." : "/.") + name + ".XXXXXX";
    Fd fd(::mkstemp(tmpName.data()));
    if (fd.get() < 0) {
        if (Refused(errno)) {
            WriteInPlace(target, line);
            return;
        }
        RaiseIoError(errno);
    }
    try {
        // Keep the mode of the file we replace; a new one gets the usual 0666 less the umask.
        struct stat st
        { };
        mode_t mode;
        if (::stat(target.constData(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd.get(), mode) != 0)
            RaiseIoError(errno);
        WriteAll(fd.get(), line);
        if (::fsync(fd.get()) != 0)
            RaiseIoError(errno);
        if (::close(fd.release()) != 0)
            RaiseIoError(errno);
        if (::rename(tmpName.constData(), target.constData()) != 0) {
            const int err = errno;
            if (!Refused(err))
                RaiseIoError(err);
            // A sticky folder may let us make a file but not replace one that is not ours.
            ::unlink(tmpName.constData());
            WriteInPlace(target, line);
        }
    } catch (...) {
        ::unlink(tmpName.constData());
        throw;
    }
}
