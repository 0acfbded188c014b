// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordReading.h"

#include "BlockFields.h"
#include "ClientAddress.h"
#include "ReportBlocks.h"
#include "util/Errors.h"

#include <algorithm>
#include <cstring>

namespace {

bool HasTab(QByteArrayView text)
{
    return !text.isEmpty() && std::memchr(text.data(), '\t', size_t(text.size())) != nullptr;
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
    RecordReader(ConnectionRecords &out, std::vector<SortHead> *heads) : m_out(out), m_heads(heads)
    { }

    void read(QByteArrayView text)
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
            readBlock(window, layout, lines, kid);
        }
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

        std::array<QByteArrayView, TextCount> texts {
            QByteArrayView(),
            ViewFrom(window.line(0), 13),
            peer,
            uri,
            ReadCountText(counts),
            WrittenCountText(counts),
            SecondsTextOf(startLine),
        };
        const bool textKey = key.family == ClientKeyValue::Family::Other;
        const bool tab = std::any_of(texts.begin() + 1, texts.end(), HasTab) || HasTab(key.text);
        qint32 extraIndex = -1;
        if (textKey || tab) {
            ConnectionExtra extra;
            extra.keyText = textKey ? std::move(key.text) : ClientKey(RawBytes(addressLine), peer);
            texts[KeyText] = extra.keyText;
            extra.groupKey = extra.keyText;
            if (tab)
                shift(extra, texts);
            extraIndex = qint32(m_out.extras.size());
            m_out.extras.push_back(std::move(extra)); // its texts keep their place
        }

        ConnectionRecord record = RecordOf(
            {texts[IdText], texts[PeerText], texts[UriText], texts[ReadText], texts[WrittenText],
                texts[SecondsText_], StartTextOf(startLine), UserNameOf(window, layout, lines)},
            key, kid);
        record.extra = extraIndex;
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
};

} // namespace

void ReadRecords(QByteArrayView text, ConnectionRecords &out, std::vector<SortHead> *heads)
{
    RecordReader(out, heads).read(text);
}
