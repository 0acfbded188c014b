// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordReading.h"

#include "ClientAddress.h"
#include "ReportBlocks.h"
#include "util/Errors.h"
#include "util/ValueFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// Where `c` first stands in `text`, or -1.
qsizetype IndexOf(QByteArrayView text, char c)
{
    if (text.isEmpty())
        return -1;
    const void *found = std::memchr(text.data(), c, size_t(text.size()));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

// Where `word` first begins in `text`, or -1.
template<qsizetype N> qsizetype IndexOf(QByteArrayView text, const char (&word)[N])
{
    for (qsizetype from = 0; from + (N - 1) <= text.size();) {
        const qsizetype at = IndexOf(text.sliced(from, text.size() - from - (N - 2)), word[0]);
        if (at < 0)
            return -1;
        if (std::memcmp(text.data() + from + at, word, N - 1) == 0)
            return from + at;
        from += at + 1;
    }
    return -1;
}

// Field `number` of `text` at commas, the end of the text closing the last: FieldOf, in short.
QByteArrayView CommaField(QByteArrayView text, int number)
{
    qsizetype begin = 0;
    for (int field = 1; field < number; ++field) {
        const qsizetype next = IndexOf(text.sliced(begin), ',');
        if (next < 0)
            return {};
        begin += next + 1;
    }
    const qsizetype end = IndexOf(text.sliced(begin), ',');
    return text.sliced(begin, end < 0 ? text.size() - begin : end);
}

// The text of `piece` from the character `skip` places after the first character of the first
// `label`: the number behind "read " or "wrote ". Without the label it is cut from character
// `skip` on, and the conversion then fails on whatever stands there.
template<qsizetype N>
QByteArrayView NumberAfter(QByteArrayView piece, const char (&label)[N], qsizetype skip)
{
    const qsizetype position = IndexOf(piece, label) + 1; // 1-based, 0 when missing
    return ViewFrom(piece, position + skip);
}

// What stands between the first "(" and the blank before the first "seconds".
QByteArrayView SecondsText(QByteArrayView line)
{
    const qsizetype open = IndexOf(line, '(') + 1; // 1-based, 0 when missing
    const qsizetype word = IndexOf(line, "seconds") + 1;
    const qsizetype count = word - open - 2;
    return count > 0 ? ViewFrom(line, open + 1).first(std::min(count, line.size() - open))
                     : QByteArrayView();
}

// The number after "out.size " on the line "out.offset N, out.size N", which stands two lines
// after the uri line in every layout; -1 where it is not there or is no number.
qint64 OutSizeOf(LineWindow &window, const BlockLayout &layout, int lines)
{
    static constexpr char label[] = "out.size ";
    const int at = layout.uri + 2;
    if (at > lines || !window.has(at))
        return -1;
    const QByteArrayView line = window.line(at);
    if (!BeginsWith(line, "out.offset "))
        return -1;
    const qsizetype found = IndexOf(line, label);
    qint64 size = -1;
    if (found < 0 || !TryStrToInt64(line.sliced(found + qsizetype(sizeof label) - 1), &size))
        return -1;
    return size;
}

// When the request began, as the start line writes it before its "(": the same for one request
// in every report, and different for a later request that got the same connection id.
QByteArrayView StartText(QByteArrayView line)
{
    const qsizetype open = IndexOf(line, '(');
    return open < 0 ? line : line.first(open);
}

bool HasTab(QByteArrayView text)
{
    return IndexOf(text, '\t') >= 0;
}

// A view as a QByteArray that shares its bytes, for the routines that take one.
QByteArray RawBytes(QByteArrayView view)
{
    return QByteArray::fromRawData(view.data(), view.size());
}

// Line `ahead` after the window's current one, or the list index error naming it.
QByteArrayView NeedLine(LineWindow &window, int ahead)
{
    if (!window.has(ahead))
        RaiseListIndexError(window.index() + ahead);
    return window.line(ahead);
}

// The texts of a record in the order of its whole text, the key first.
enum Text { KeyText, IdText, PeerText, UriText, ReadText, WrittenText, SecondsText_, TextCount };

class RecordReader
{
public:
    RecordReader(ConnectionRecords &out, std::vector<SortHead> *heads, BadBlocks bad)
        : m_out(out), m_heads(heads), m_bad(bad)
    { }

    int read(QByteArrayView text)
    {
        int kid = NoKid;
        bool framed = false;
        for (LineWindow window(text); !window.atEnd(); window.advance()) {
            const QByteArrayView first = window.line(0);
            if (!IsConnectionLine(first)) {
                int opened;
                if (IsFrameStart(first, &opened)) {
                    kid = opened;
                    framed = true;
                } else if (IsFrameEnd(first)) {
                    kid = NoKid;
                    framed = false;
                }
                continue;
            }
            // In a frame the block's lines end with the frame; outside one they are taken by
            // their place, and a block cut short by the report's end names its first missing line.
            const int lines = framed ? LinesInFrame(window) : LineWindow::Reach - 1;
            if (HasNoConnection(window, lines))
                continue;
            const BlockLayout layout = LayoutOf(window, lines);
            if (framed && lines < layout.start)
                continue; // cut off
            if (m_bad == BadBlocks::Fail) {
                readBlock(window, layout, lines, kid);
                continue;
            }
            const size_t extras = m_out.extras.size();
            try {
                readBlock(window, layout, lines, kid);
            } catch (const Error &) {
                m_out.extras.resize(extras);
                ++m_skipped;
            }
        }
        return m_skipped;
    }

private:
    void readBlock(LineWindow &window, const BlockLayout &layout, int lines, int kid)
    {
        // The lines are taken in this order, so that a block cut short reports its first missing
        // line and an address that does not read comes before it.
        const QByteArrayView addressLine = NeedLine(window, layout.address);
        const QByteArrayView peer = PeerOf(addressLine);
        ClientKeyValue key = ClientKeyOf(addressLine, peer);
        const QByteArrayView uri = ViewFrom(NeedLine(window, layout.uri), 5);
        // The pieces of the counts line at its commas, the line's end closing the last.
        const QByteArrayView counts = window.line(1);
        const QByteArrayView startLine = NeedLine(window, layout.start);

        ConnectionRecord record;
        record.kid = kid;
        record.family = key.family;
        record.keyHigh = key.high;
        record.keyLow = key.low;
        std::array<QByteArrayView, TextCount> texts {
            QByteArrayView(),
            ViewFrom(window.line(0), 13),
            peer,
            uri,
            NumberAfter(CommaField(counts, 2), "read", 5),
            NumberAfter(CommaField(counts, 3), "wrote", 6),
            SecondsText(startLine),
        };
        const bool textKey = key.family == ClientKeyValue::Family::Other;
        const bool tab = std::any_of(texts.begin() + 1, texts.end(), HasTab) || HasTab(key.text);
        if (textKey || tab) {
            ConnectionExtra extra;
            extra.keyText = textKey ? std::move(key.text) : ClientKey(RawBytes(addressLine), peer);
            texts[KeyText] = extra.keyText;
            extra.groupKey = extra.keyText;
            if (tab)
                shift(extra, texts);
            record.extra = qint32(m_out.extras.size());
            m_out.extras.push_back(std::move(extra)); // its texts keep their place
        }

        record.id = texts[IdText];
        record.peer = texts[PeerText];
        record.uri = texts[UriText];
        record.bytesReadText = texts[ReadText];
        record.bytesWrittenText = texts[WrittenText];
        record.secondsText = texts[SecondsText_];
        record.start = StartText(startLine);
        record.user = UserNameOf(window, layout, lines);
        record.outSize = OutSizeOf(window, layout, lines);
        record.startValue = StartValueOf(record.start);
        record.idHead = ConnectionIdHeadOf(record.id);
        record.idSize = quint16(std::min<qsizetype>(record.id.size(), 65535));
        if (!TryStrToInt64(record.bytesReadText, &record.bytesRead))
            record.unreadable |= ConnectionRecord::ReadUnreadable;
        if (!TryStrToInt64(record.bytesWrittenText, &record.bytesWritten))
            record.unreadable |= ConnectionRecord::WrittenUnreadable;
        if (!TryDotStrToFloat(record.secondsText, &record.seconds))
            record.unreadable |= ConnectionRecord::SecondsUnreadable;
        m_out.records.push_back(record);
        if (m_heads)
            m_heads->push_back(SortHeadOf(record, m_out));
    }

    // The texts as the first seven fields at tabs of their whole text, each text with a tab.
    static void shift(ConnectionExtra &extra, std::array<QByteArrayView, TextCount> &texts)
    {
        for (QByteArrayView text : texts) {
            extra.joined += text;
            extra.joined += '\t';
        }
        const QByteArrayView joined = extra.joined;
        qsizetype begin = 0;
        for (QByteArrayView &text : texts) {
            const qsizetype end = joined.indexOf('\t', begin);
            text = joined.sliced(begin, end - begin);
            begin = end + 1;
        }
        extra.groupKey = texts[KeyText];
    }

    ConnectionRecords &m_out;
    std::vector<SortHead> *m_heads;
    BadBlocks m_bad;
    int m_skipped = 0;
};

} // namespace

int ReadRecords(
    QByteArrayView text, ConnectionRecords &out, std::vector<SortHead> *heads, BadBlocks bad)
{
    return RecordReader(out, heads, bad).read(text);
}
