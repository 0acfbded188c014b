// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportBlocks.h"

namespace {

// Decimal digits of a kid number, all of `digits`; at most nine.
bool ReadKid(QByteArrayView digits, int *kid)
{
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *kid = value;
    return true;
}

} // namespace

bool ReadFrameStart(QByteArrayView line, int *kid)
{
    constexpr qsizetype head = sizeof "by kid" - 1;
    constexpr qsizetype tail = sizeof " {" - 1;
    return line.size() > head + tail && BeginsWith(line, "by kid") && line.endsWith(" {")
        && ReadKid(line.sliced(head, line.size() - head - tail), kid);
}

bool ReadFrameEnd(QByteArrayView line)
{
    constexpr qsizetype head = sizeof "} by kid" - 1;
    int kid;
    return BeginsWith(line, "} by kid") && ReadKid(line.sliced(head), &kid);
}

int LinesInFrame(LineWindow &window)
{
    int lines = 0;
    while (lines + 1 < LineWindow::Reach && window.has(lines + 1)
        && !IsFrameLine(window.line(lines + 1)))
        ++lines;
    return lines;
}

QByteArrayView PeerOf(QByteArrayView addressLine)
{
    static constexpr char remote[] = "\tremote: ";
    if (BeginsWith(addressLine, remote))
        return addressLine.sliced(sizeof remote - 1);
    return ViewFrom(addressLine, 8);
}
