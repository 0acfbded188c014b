// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessLogFollower.h"

#include "util/Errors.h"
#include "util/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough of what stands before the offset to tell the file's own bytes from new ones: a line's
// time and sequence number differ from any other's.
constexpr qsizetype KeptBefore = 32;

// Returns the bytes read, which may be fewer than asked, 0 at the end of the file, or -1 with
// errno set. A signal that interrupts the read is not an error here: the read is tried again. The
// descriptor's own position is never used, so each caller names its offset.
qint64 ReadAt(int fd, char *into, qint64 size, qint64 offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, into, size_t(size), off_t(offset));
        if (got >= 0 || errno != EINTR)
            return qint64(got);
    }
}

} // namespace

AccessLogFollower::AccessLogFollower(AccessLogSink &sink, QObject *parent)
    : QObject(parent), m_sink(sink)
{
    // Sized once and shared by both files: readOn asks for at most ReadTurn bytes, so a read
    // always fits.
    m_buffer.resize(ReadTurn);
    connect(&m_timer, &QTimer::timeout, this, &AccessLogFollower::check);
}

AccessLogFollower::~AccessLogFollower()
{
    // Ends the open streams through the sink, which must therefore outlive this object.
    stop();
}

void AccessLogFollower::follow(const QString &path, std::chrono::milliseconds checkEvery)
{
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
    m_current = open();
    if (m_current) {
        // From the end: what was written before the exporter started is not its to count.
        struct stat info
        { };
        if (::fstat(m_current->fd, &info) == 0 && info.st_size > 0) {
            // With 100 bytes in the file, the offset becomes 100, byte 99 tells whether the last
            // line is whole, and bytes 68 to 99 are kept. The rest of a line begun before the
            // start is skipped, since its tail alone would not read as a line.
            m_current->offset = qint64(info.st_size);
            char last = '\n';
            ReadAt(m_current->fd, &last, 1, m_current->offset - 1);
            if (last != '\n')
                m_current->reader.skipToNextLine();
            QByteArray before(std::min(KeptBefore, m_current->offset), Qt::Uninitialized);
            if (ReadAt(
                    m_current->fd, before.data(), before.size(), m_current->offset - before.size())
                == before.size())
                m_current->before = before;
        }
    } else {
        m_sink.logNotice(QStringLiteral("%1 is not there yet: waiting for it").arg(path));
        m_toldMissing = true;
    }
    m_timer.start(checkEvery);
}

void AccessLogFollower::stop()
{
    m_timer.stop();
    // The older file ends first, so its stream is closed before the newer one's. Ending an empty
    // slot does nothing, so a second stop() is harmless.
    end(m_rotated);
    end(m_current);
}

std::unique_ptr<AccessLogFollower::File> AccessLogFollower::open()
{
    auto handle = std::make_unique<RegularFile>(m_path);
    if (!handle->isOpen()) {
        // Only a missing file is worth waiting for. Other failures throw: out of follow() to its
        // caller, while check() catches them and tells them once.
        if (handle->errorNumber() == ENOENT)
            return nullptr;
        throw Error(QStringLiteral("%1 %2").arg(m_path, handle->why()));
    }
    struct stat info
    { };
    // Asked of the descriptor, not the path, so the device and inode are those of the file opened
    // even if the path is renamed meanwhile.
    if (::fstat(handle->descriptor(), &info) != 0)
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(m_path, SystemErrorText(errno)));
    auto file = std::make_unique<File>();
    file->fd = handle->descriptor();
    file->handle = std::move(handle);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    file->stream = ++m_lastStream;
    return file;
}

void AccessLogFollower::check()
{
    bool more = m_current && readOn(*m_current);

    struct stat info
    { };
    if (::stat(m_encodedPath.constData(), &info) == 0) {
        if (!m_current || info.st_dev != m_current->device || info.st_ino != m_current->inode) {
            try {
                // Null when the file went away between stat and open: the current one stays, and a
                // later look tries again.
                if (std::unique_ptr<File> next = open()) {
                    if (m_current) {
                        // Renamed away: read on for as long as Squid may still write to it.
                        end(m_rotated);
                        // A file still draining from an earlier rotation was ended just before, so
                        // the sink hears of its end; a move over it would close it silently. The
                        // reader moves along, so a partial line can still be completed.
                        m_rotated = std::move(m_current);
                        m_rotated->stillLooks = 0;
                    }
                    m_current = std::move(next);
                    m_toldMissing = m_toldUnreadable = false;
                    // readOn stands first in the `||`, or a pending turn of the old file would
                    // keep the new one from being read.
                    more = readOn(*m_current) || more;
                }
            } catch (const Error &error) {
                if (!m_toldUnreadable)
                    m_sink.logNotice(error.message());
                m_toldUnreadable = true;
            }
        }
    } else if (!m_current && !m_toldMissing) {
        m_sink.logNotice(QStringLiteral("%1 is not there: waiting for it").arg(m_path));
        m_toldMissing = true;
    }

    if (m_rotated) {
        const qint64 before = m_rotated->offset;
        more = readOn(*m_rotated) || more;
        // Looks are counted, not time: 20 looks at the default 100 ms are about two seconds, and
        // any growth starts the count again.
        m_rotated->stillLooks = m_rotated->offset == before ? m_rotated->stillLooks + 1 : 0;
        if (m_rotated->stillLooks >= DrainLooks)
            end(m_rotated);
    }
    // Through the event loop, so that a long backlog does not hold up the thread's other work
    // between turns.
    if (more)
        QTimer::singleShot(0, this, &AccessLogFollower::check);
}

bool AccessLogFollower::readOn(File &file)
{
    struct stat info
    { };
    if (::fstat(file.fd, &info) != 0)
        return false;
    const auto size = qint64(info.st_size);
    // With the offset at 1000, a size of 400 means a rewrite at once; at a size of 5000, bytes 968
    // to 999 are compared with those kept. A file that has not grown costs no read.
    bool rewritten = size < file.offset;
    if (!rewritten && size > file.offset && !file.before.isEmpty()) {
        char kept[KeptBefore];
        const qint64 length = file.before.size();
        rewritten = ReadAt(file.fd, kept, length, file.offset - length) != length
            || QByteArrayView(kept, length) != QByteArrayView(file.before);
    }
    if (rewritten) {
        // Cut short in place and written again: all of it is new.
        file.reader.finish();
        file.offset = 0;
        file.before.clear();
    }
    if (size <= file.offset)
        return false;
    const qint64 got =
        ReadAt(file.fd, m_buffer.data(), std::min(size - file.offset, ReadTurn), file.offset);
    // The offset stays where it was, so the next look tries the same bytes again.
    if (got <= 0)
        return false;
    const QByteArrayView bytes(m_buffer.constData(), got);
    file.reader.feed(bytes, [&](QByteArrayView line) { m_sink.logLine(file.stream, line); });
    if (const qsizetype overlong = file.reader.takeOverlong(); overlong > 0)
        m_sink.logOverlong(overlong);
    file.offset += got;
    // The tail is built across reads: after a read of 5 bytes, it is the last 27 of the old tail
    // and the 5 new ones.
    file.before =
        (file.before + bytes.last(std::min(KeptBefore, got)).toByteArray()).right(KeptBefore);
    return file.offset < size;
}

void AccessLogFollower::end(std::unique_ptr<File> &file)
{
    if (!file)
        return;
    const bool cut = file->reader.finish();
    // Copied out first, because the file and its number are gone once it is reset.
    const quint64 stream = file->stream;
    file.reset();
    m_sink.logStreamEnded(stream, cut);
}
