// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionBlock.h"

#include "ReportBlocks.h"
#include "util/Errors.h"

#include <array>

namespace {

bool EqualIgnoringCase(QByteArrayView a, const QByteArray &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The lines of a Squid 3.0-and-later block from its first line on, as Squid wrote it.
void ReadWholeBlock(QByteArrayView text, ConnectionBlock &block)
{
    LineReader reader(text);
    LineSpan line;
    while (reader.next(line)) {
        const QByteArrayView view = line.in(text);
        if (reader.index() > 0 && (view.isEmpty() || IsConnectionLine(view) || IsFrameLine(view)))
            break;
        block.lines.append(view.toByteArray());
    }
}

} // namespace

void ReadConnectionBlock(QByteArrayView report, const QByteArray &peer, ConnectionBlock &block)
{
    block.lines.clear();
    block.uri.clear();
    const QByteArrayView text = ReportText(report);
    const QByteArray classic = "\tpeer: " + peer;
    const QByteArray current = "\tremote: " + peer;

    // The address line, and the four lines before it.
    constexpr qsizetype Before = ClassicLayout.address;
    std::array<LineSpan, Before> before {};
    LineReader reader(text);
    LineSpan line;
    qsizetype address = -1;
    while (reader.next(line)) {
        const QByteArrayView view = line.in(text);
        if (EqualIgnoringCase(view, classic) || EqualIgnoringCase(view, current)) {
            address = reader.index();
            break;
        }
        before[size_t(reader.index() % Before)] = line;
    }

    if (address >= Before) {
        const LineSpan first = before[size_t(address % Before)];
        LineWindow window(text.sliced(first.begin));
        if (IsConnectionLine(window.line(0))
            && LayoutOf(window, LinesInFrame(window)) == CurrentLayout) {
            ReadWholeBlock(window.text(), block);
            block.uri = ViewFrom(window.line(CurrentLayout.uri), 5).toByteArray();
            return;
        }
    }

    // Squid 2.x: a fixed window around the address line.
    for (qsizetype i = address - Before; i <= address + 12; ++i) {
        if (i < 0)
            RaiseListIndexError(i);
        if (i < address) {
            block.lines.append(before[size_t(i % Before)].in(text).toByteArray());
        } else if (i == address) {
            block.lines.append(line.in(text).toByteArray());
        } else {
            LineSpan next;
            if (!reader.next(next))
                RaiseListIndexError(i);
            block.lines.append(next.in(text).toByteArray());
        }
    }
    block.uri = ViewFrom(block.lines[Before + 4], 5).toByteArray();
}

ConnectionBlock FindConnectionBlock(QByteArrayView report, const QByteArray &peer)
{
    ConnectionBlock block;
    ReadConnectionBlock(report, peer, block);
    return block;
}
