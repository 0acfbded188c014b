// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// Where an access log's source (a stream listener, a file follower) hands what it reads: lines,
// as they complete, on the source's thread. A stream is one connection or one file, numbered
// from 1 by its source.
class AccessLogSink
{
public:
    AccessLogSink() = default;
    virtual ~AccessLogSink() = default;
    AccessLogSink(const AccessLogSink &) = delete;
    AccessLogSink &operator=(const AccessLogSink &) = delete;

    // A whole line of `stream`, without its line feed; the view lasts only the call.
    virtual void logLine(quint64 stream, QByteArrayView line) = 0;
    // `stream` ended (a connection closed, a rotated file read to its end); `cutLine`: bytes of
    // a line without its line feed were left, and dropped.
    virtual void logStreamEnded(quint64 stream, bool cutLine) = 0;
    // Lines dropped for being longer than the reader's bound.
    virtual void logOverlong(qsizetype lines) = 0;
    // A connection that may not stream was closed at once.
    virtual void logRefused() = 0;
    // The stream connections open now changed.
    virtual void logConnections(int open) = 0;
    // Something the administrator should read in the exporter's log.
    virtual void logNotice(const QString &what) = 0;
};
