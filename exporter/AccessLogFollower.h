// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogSink.h"
#include "LogLineReader.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <sys/types.h>

class RegularFile;

// Follows an access log file that Squid writes on this host (access_log stdio:PATH) and hands its
// lines to a sink, on the thread it was made on: from the file's end when following begins (a
// file that is not there yet, from its start once it comes), then each line once, as it is
// written.
//
// The file is known by its device and inode and the offset read so far, looked at every
// `checkEvery`:
// - renamed away and a new file made at the path (squid -k rotate, logrotate's create): the old
//   file is read to its end, and on for as long as Squid may still write to it, then the new
//   one from its start;
// - cut short in place (logrotate's copytruncate): read again from its start. A file cut and
//   written past the offset before the next look is told by the bytes before the offset, which
//   are kept and compared;
// - a partial last line waits for its line feed.
// Only a regular file is read; at most ReadTurn bytes a turn, the rest in the next one.
class AccessLogFollower : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultCheckEvery {100};
    static constexpr qint64 ReadTurn = 1 << 20;
    // How long a renamed file is read on after the new one came, in looks without growth.
    static constexpr int DrainLooks = 20;

    explicit AccessLogFollower(AccessLogSink &sink, QObject *parent = nullptr);
    ~AccessLogFollower() override;

    // Starts following `path`. Throws Error when it is there and is not a regular file or cannot
    // be read; a file that is not there yet is waited for.
    void follow(const QString &path, std::chrono::milliseconds checkEvery = DefaultCheckEvery);
    void stop();
    // Looks at the file now, as each period does.
    void check();

private:
    struct File
    {
        std::unique_ptr<RegularFile> handle; // closes the file with it
        int fd = -1; // the handle's
        dev_t device = 0;
        ino_t inode = 0;
        qint64 offset = 0;
        QByteArray before; // the bytes just before `offset`, to tell a file rewritten in place
        LogLineReader reader;
        quint64 stream = 0;
        int stillLooks = 0; // looks since it last grew
    };

    // Opens the file at the path; null when it is not there. Throws Error for one that cannot
    // be read or is not a regular file.
    std::unique_ptr<File> open();
    // Reads what `file` has past its offset, one turn at most; true when more is waiting.
    bool readOn(File &file);
    void end(std::unique_ptr<File> &file);

    AccessLogSink &m_sink;
    QString m_path;
    QByteArray m_encodedPath;
    QTimer m_timer;
    std::unique_ptr<File> m_current;
    std::unique_ptr<File> m_rotated; // renamed away, read on for a while
    quint64 m_lastStream = 0;
    QByteArray m_buffer;
    bool m_toldMissing = false;
    bool m_toldUnreadable = false;
};
