// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceiveBuffer.h"

#include "HttpHeader.h"

#include <algorithm>
#include <limits>

namespace {

// No more than this is set aside ahead of the bytes, whatever an answer announces.
constexpr qint64 LargestReservation = qint64(1) << 30;

} // namespace

void MakeRoom(QByteArray &body, qint64 more, qint64 announced, qint64 limit)
{
    const qint64 needed = qint64(body.size()) + more;
    if (needed <= body.capacity())
        return;
    const qint64 target = std::min(
        {std::max({needed, 2 * qint64(body.capacity()), std::min(announced, LargestReservation)}),
            limit, qint64(std::numeric_limits<qsizetype>::max() / 2)});
    body.reserve(qsizetype(std::max(target, needed)));
}

std::optional<qint64> ContentLength(const QList<QByteArray> &header)
{
    const QList<QByteArray> values = HeaderFieldValues(header, "Content-Length");
    if (values.isEmpty())
        return std::nullopt;
    const QByteArray &value = values.first();
    if (value.isEmpty() || value.size() > 18
        || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return value.toLongLong();
}
