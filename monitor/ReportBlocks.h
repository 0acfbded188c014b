// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ReportLines.h"
#include "util/StreamToLines.h"

#include <QByteArrayView>
#include <array>
#include <cstring>

// Blocks of an active_requests report. A block starts at a line that begins with "Connection:".
// Where its other lines stand depends on the Squid that wrote it, counted from that first line:
//
// clang-format off
//   line   Squid 2.x                     Squid 3.0 onward
//   +1     "\tFD n, read n, wrote n"     "\tFD n, read n, wrote n"
//   +4     "\tpeer: a:p"                 "\tpeer: a:p" (3.0, 3.1) or "\tremote: a:p"
//   +7                                   "uri ..."
//   +8     "uri ..."
//   +12                                  "start ..."
//   +13                                  "username u"
//   +14    "start ..."
//   +15    "username u"
// clang-format on
//
// The user name is "-" for a request that no user name is known for.
//
// A request whose client connection is gone is written as "Connection: (nil)" followed at once by
// its "uri" line.
//
// A Squid with several workers, and Squid 7 always, frames each worker's blocks: "by kid1 {", the
// blocks, "} by kid1". The blocks in a frame belong to that worker (kid); a block that its frame
// ends before all its lines came is cut off (the worker's part was cut short) and has no record.
struct BlockLayout
{
    int address; // "\tpeer: " or "\tremote: " followed by the client's address and port
    int uri; // four characters of label, then the URI
    int start; // the start time, then "(" seconds " seconds ago)"
    int user; // "username " followed by the user name, the line after the start line

    friend bool operator==(const BlockLayout &, const BlockLayout &) = default;
};

// clang-format off
//                                            address  uri  start  user
inline constexpr BlockLayout ClassicLayout {  4,       8,   14,    15 };
inline constexpr BlockLayout CurrentLayout {  4,       7,   12,    13 };
// clang-format on

// Blocks outside any frame belong to no kid.
inline constexpr int NoKid = -1;

// Whether `line` begins with `prefix`, letter case as written. Made to be inlined: it is asked
// of every line of reports of millions of lines.
template<qsizetype N> inline bool BeginsWith(QByteArrayView line, const char (&prefix)[N])
{
    return line.size() >= N - 1 && std::memcmp(line.data(), prefix, N - 1) == 0;
}

// True when `line` begins with "Connection:", letter case as written.
inline bool IsConnectionLine(QByteArrayView line)
{
    // Most lines of a report are not: look at the first character before the rest.
    return !line.isEmpty() && line.front() == 'C' && BeginsWith(line, "Connection:");
}

// "by kidN {": true, with N in `kid`.
bool ReadFrameStart(QByteArrayView line, int *kid);
inline bool IsFrameStart(QByteArrayView line, int *kid)
{
    return !line.isEmpty() && line.front() == 'b' && ReadFrameStart(line, kid);
}
// "} by kidN".
bool ReadFrameEnd(QByteArrayView line);
inline bool IsFrameEnd(QByteArrayView line)
{
    return !line.isEmpty() && line.front() == '}' && ReadFrameEnd(line);
}
inline bool IsFrameLine(QByteArrayView line)
{
    int kid;
    return IsFrameStart(line, &kid) || IsFrameEnd(line);
}

// The lines of a report read one after another, with the next ones in view: line index() is the
// current one, line index() + ahead the one `ahead` lines after it. Each line is read once. The
// report ends at its first zero byte (ReportText), found on the way rather than by a pass of its
// own.
class LineWindow
{
public:
    static constexpr int Reach = 16; // the current line and the fifteen after it
    static constexpr size_t Mask = Reach - 1;

    explicit LineWindow(QByteArrayView body) : m_text(body) { fill(0); }

    bool atEnd() const { return m_filled == 0; }
    qsizetype index() const { return m_index; }
    QByteArrayView text() const { return m_text; }

    // Whether line index() + ahead (ahead < Reach) is in the report.
    bool has(int ahead)
    {
        fill(ahead);
        return ahead < m_filled;
    }
    // Line index() + ahead; it must be in the report.
    QByteArrayView line(int ahead) const { return span(ahead).in(m_text); }
    const LineSpan &span(int ahead) const { return m_lines[size_t(m_head + ahead) & Mask]; }

    void advance()
    {
        m_head = (m_head + 1) & int(Mask);
        --m_filled;
        ++m_index;
        fill(0);
    }

private:
    void fill(int ahead)
    {
        while (m_filled <= ahead && m_next < m_text.size()) {
            const char *data = m_text.data();
            const char *end = data + m_text.size();
            const char *brk = LineBreaks::FindBreakOrZero(data + m_next, end);
            if (brk < end && *brk == 0) {
                m_text.truncate(brk - data); // the report ends here
                if (brk - data == m_next)
                    break;
                end = brk;
            }
            LineSpan &line = m_lines[size_t(m_head + m_filled) & Mask];
            line = {m_next, brk - data, brk - data};
            if (brk < end) {
                ++line.next;
                if (*brk == '\r' && brk + 1 < end && brk[1] == '\n')
                    ++line.next;
            }
            m_next = line.next;
            ++m_filled;
        }
    }

    QByteArrayView m_text;
    std::array<LineSpan, Reach> m_lines {};
    int m_head = 0;
    int m_filled = 0;
    qsizetype m_next = 0; // where the first line not yet in view begins
    qsizetype m_index = 0;
};

// How many lines after the window's current one belong to its frame: up to the next frame line or
// the report's end, looking no further than the window.
int LinesInFrame(LineWindow &window);

// Whether line `ahead` after the window's current one, looking no further than `lines` lines,
// begins with "uri ".
inline bool BeginsWithUri(LineWindow &window, int ahead, int lines)
{
    return ahead <= lines && window.has(ahead) && BeginsWith(window.line(ahead), "uri ");
}

// The layout of the block that starts at the window's current line, looking no further than
// `lines` lines after it (the end of its frame): the classic one when its line + 8 begins with
// "uri ", the current one when its line + 7 does, and otherwise the classic one, whose positions
// and missing-line errors then hold (a report cut short).
inline BlockLayout LayoutOf(LineWindow &window, int lines)
{
    if (BeginsWithUri(window, ClassicLayout.uri, lines))
        return ClassicLayout;
    if (BeginsWithUri(window, CurrentLayout.uri, lines))
        return CurrentLayout;
    return ClassicLayout;
}

// True for a block without a client connection: "Connection: (nil)", or a first line followed at
// once by its "uri" line (looking no further than `lines` lines after it).
inline bool HasNoConnection(LineWindow &window, int lines)
{
    const QByteArrayView first = window.line(0);
    return (first.size() == 17 && std::memcmp(first.data() + 12, "(nil)", 5) == 0)
        || BeginsWithUri(window, 1, lines);
}

// The user name of the block that starts at the window's current line: what follows "username "
// on its user line, looking no further than `lines` lines after its first. Empty where that line
// is not there or is not a "username " line. A view into the line.
inline QByteArrayView UserNameOf(LineWindow &window, const BlockLayout &layout, int lines)
{
    static constexpr char label[] = "username ";
    if (layout.user > lines || !window.has(layout.user))
        return {};
    const QByteArrayView line = window.line(layout.user);
    return BeginsWith(line, label) ? line.sliced(sizeof label - 1) : QByteArrayView();
}

// A user name that names nobody: "-", as Squid writes it, or none at all. Such connections make one
// group, shown as NoUserName.
inline bool IsNoUser(QByteArrayView name)
{
    return name.isEmpty() || (name.size() == 1 && name.front() == '-');
}
inline constexpr char NoUserName[] = "(no user)";

// The peer text of an address line: what follows "\tremote: ", or else the line from its 8th
// character (what follows "\tpeer: "). The view points into the line.
QByteArrayView PeerOf(QByteArrayView addressLine);
