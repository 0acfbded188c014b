// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <limits>
#include <optional>

// The body buffer of an answer as it arrives: bytes are read straight into it, and it grows ahead
// of them in few, large steps.

// Room in `body` for `more` bytes after its end: at least doubling, and at once to `announced`
// (the answer's Content-Length, up to 1 GiB) when that is larger; never more than `limit`, the
// most the body may hold, unless `more` needs it.
void MakeRoom(QByteArray &body, qint64 more, qint64 announced = 0,
    qint64 limit = std::numeric_limits<qint64>::max());

// The Content-Length of a header (HttpHeader.h), when it has one that is a plain decimal number;
// the first such field counts.
std::optional<qint64> ContentLength(const QList<QByteArray> &header);
