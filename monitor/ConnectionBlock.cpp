#include "ConnectionBlock.h"

#include "ReportBlocks.h"

namespace {

bool EqualIgnoringCase(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index of the connection's address line, or -1.
qsizetype FindAddressLine(const TextList &lines, const QByteArray &peer)
{
    const QByteArray classic = "\tpeer: " + peer;
    const QByteArray current = "\tremote: " + peer;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (EqualIgnoringCase(lines[i], classic) || EqualIgnoringCase(lines[i], current))
            return i;
    }
    return -1;
}

// The line after the last one of the block that starts at `first`.
qsizetype BlockEnd(const TextList &lines, qsizetype first)
{
    qsizetype end = first + 1;
    while (end < lines.size() && !lines[end].isEmpty() && !IsConnectionLine(lines[end]))
        ++end;
    return end;
}

} // namespace

void ReadConnectionBlock(const TextList &rawReport, const QByteArray &peer, ConnectionBlock &block)
{
    block.lines.clear();
    block.uri.clear();
    const qsizetype address = FindAddressLine(rawReport, peer);
    const qsizetype first = address - ClassicLayout.address;

    if (address >= 0 && first >= 0 && IsConnectionLine(rawReport[first])
        && LayoutOf(rawReport, first) == CurrentLayout) {
        const qsizetype end = BlockEnd(rawReport, first);
        block.lines = rawReport.mid(first, end - first);
        block.uri = TextFrom(LineAt(rawReport, first + CurrentLayout.uri), 5);
        return;
    }

    // Squid 2.x: a fixed window around the address line.
    for (qsizetype i = address - 4; i <= address + 12; ++i)
        block.lines.append(LineAt(rawReport, i));
    block.uri = TextFrom(LineAt(rawReport, address + 4), 5);
}

ConnectionBlock FindConnectionBlock(const TextList &rawReport, const QByteArray &peer)
{
    ConnectionBlock block;
    ReadConnectionBlock(rawReport, peer, block);
    return block;
}
