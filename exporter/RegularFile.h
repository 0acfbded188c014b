// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The whole content of the file at `path`, of at most `limit` bytes. Only a regular file (or a
// symbolic link to one) is read: it is opened without blocking and checked before a byte is read,
// so that a FIFO, a socket or a device is refused, never waited on or read without end. With a
// `secret` ("the TLS private key"), a file that other users may read or write is refused too.
// Throws Error with what follows the file's name in a message ("cannot be read: No such file or
// directory", "is a FIFO, not a regular file", ...).
QByteArray ReadRegularFile(const QString &path, qint64 limit, const QString &secret = {});
