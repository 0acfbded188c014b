// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ReportFixture.h"
#include "util/TextList.h"

#include <initializer_list>

// Blocks of active_requests reports made up for the tests, laid out as Squid writes them.

// A block as Squid 2.x writes it, 16 lines with the empty one that ends it; with a `user`, 17 with
// its username line before the empty one. `counts` follows "\tFD 12, " on the second line.
inline TextList ClassicBlock(const QByteArray &id, const QByteArray &counts, const QByteArray &peer,
    const QByteArray &uri, const QByteArray &seconds, const QByteArray &user = {})
{
    TextList block {"Connection: " + id, "\tFD 12, " + counts, "\tFD desc: Reading next request",
        "\tin: buf 0x8a41000, offset 0, size 4096", "\tpeer: " + peer, "\tme: 10.0.0.1:3128",
        "\tnrequests: 1", "\tdefer: n 0, until 0", "uri " + uri, "logType TCP_MISS",
        "out.offset 0, out.size 0", "req_sz 100", "entry (nil)/N/A", "old_entry (nil)/N/A",
        "start 1700000000.000000 (" + seconds + " seconds ago)", ""};
    if (!user.isEmpty())
        block.insert(block.size() - 1, "username " + user);
    return block;
}

// A block as Squid 5 writes it, with its username and delay_pool lines and the empty line that
// ends it.
inline TextList CurrentBlock(const QByteArray &id, const QByteArray &counts, const QByteArray &peer,
    const QByteArray &uri, const QByteArray &seconds, const QByteArray &user = "-")
{
    return {"Connection: " + id, "\tFD 17, " + counts, "\tFD desc: Reading next request",
        "\tin: buf 0x55aee2394a40, used 0, free 3953", "\tremote: " + peer,
        "\tlocal: 127.0.0.1:3128", "\tnrequests: 1", "uri " + uri, "logType TCP_MISS",
        "out.offset 0, out.size 0", "req_sz 142",
        "entry 0x55aee23a1f20/7B3E0A9C41D2F58E6A0C3B1D9E2F4A67",
        "start 1797359440.281951 (" + seconds + " seconds ago)", "username " + user, "delay_pool 0",
        ""};
}

// The block of a request begun at `epoch` (the start line's time): a later request that got the
// connection id of one that ended.
inline TextList StartedAt(const QByteArray &epoch, TextList block)
{
    for (QByteArray &line : block) {
        if (line.startsWith("start "))
            line = "start " + epoch + line.mid(line.indexOf(" ("));
    }
    return block;
}

inline TextList WithFirstLine(const QByteArray &line, TextList block)
{
    block[0] = line;
    return block;
}

inline QByteArray Report(std::initializer_list<TextList> blocks)
{
    QByteArray body;
    for (const TextList &block : blocks)
        body += JoinLines(block);
    return body;
}

inline QByteArray Report(const TextList &block)
{
    return JoinLines(block);
}
