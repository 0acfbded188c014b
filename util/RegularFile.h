// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A file the programs read as their own (a configuration, a password, the settings file, a list
// of proxies), opened only when it is a regular file or a symbolic link to one. Anything else is
// refused before a byte is read, and nothing waits on it: opening a FIFO would wait for a writer
// for good, and a device such as /dev/zero never ends.
class RegularFile
{
public:
    // Opens the file for reading; never throws: isOpen() and why() say how it went.
    explicit RegularFile(const QString &path);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The system's error number where opening failed (ENOENT for no such file), 0 where the file
    // is there but no regular file, or opened.
    int errorNumber() const { return m_errno; }
    // Why it was not opened: "cannot be read: No such file or directory", "is a FIFO (named
    // pipe), not a regular file"; empty once opened.
    const QString &why() const { return m_why; }
    // The file's mode bits and type (st_mode), once opened.
    unsigned mode() const { return m_mode; }
    int descriptor() const { return m_fd; }

    // Up to `limit` bytes from where the file stands (its start at first). Throws Error "cannot
    // be read: ..." for a fault on the way.
    QByteArray read(qint64 limit);

private:
    int m_fd = -1;
    int m_errno = 0;
    unsigned m_mode = 0;
    QString m_why;
};
