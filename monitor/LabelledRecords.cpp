// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelledRecords.h"

#include "BlockFields.h"
#include "ClientAddress.h"
#include "ReportBlocks.h"
#include "util/Errors.h"
#include "util/ValueFormats.h"

#include <cstring>

namespace {

// The fields whose value may run over several lines.
enum class Field { None, Uri, User };

// Whether `line` is one Squid writes after `field`, which then ends there.
bool EndsField(QByteArrayView line, Field field)
{
    // The caller passes on only lines that are not empty, so front() has a byte to read.
    if (line.front() == '\t')
        return true;
    if (BeginsWith(line, "delay_pool "))
        return true;
    // The labels below end a URI only: a later line of a user name that begins with "start " stays
    // part of the name.
    if (field == Field::User)
        return false;
    switch (line.front()) {
    case 'l':
        return BeginsWith(line, "logType ");
    case 'o':
        return BeginsWith(line, "out.offset ") || BeginsWith(line, "old_entry ");
    case 'r':
        return BeginsWith(line, "req_sz ");
    case 'e':
        return BeginsWith(line, "entry ");
    case 's':
        return BeginsWith(line, "start ");
    case 'u':
        return BeginsWith(line, "username ");
    default:
        return false;
    }
}

// The number after "out.size " on the line "out.offset N, out.size N": the request's own reply
// so far; -1 where the line is not there or it is no number.
qint64 OutSizeOf(QByteArrayView line)
{
    static constexpr char label[] = "out.size ";
    const qsizetype found = line.indexOf(QByteArrayView(label));
    qint64 size = -1;
    // sizeof counts the label's closing zero, hence the - 1: in "out.offset 0, out.size 512" the
    // number is read from "512".
    if (found < 0 || !TryStrToInt64(line.sliced(found + qsizetype(sizeof label) - 1), &size))
        return -1;
    return size;
}

// The view from the start of `first` to the end of `last`, both views into one text (`first` may
// be empty, where its field's label ends).
QByteArrayView Spanning(QByteArrayView first, QByteArrayView last)
{
    // Nothing is copied: the result takes in whatever lies between the two views, so "a" and "b"
    // on neighbouring lines give "a\nb", with the carriage return too where the lines end in one.
    return QByteArrayView(first.data(), last.data() + last.size() - first.data());
}

// Works in one pass: read cuts the text into lines, take finds where blocks and frames begin and
// end, takeBlockLine gathers one block's fields, and endBlock turns them into a record, a counted
// skip or nothing.
class LabelledReader
{
public:
    explicit LabelledReader(ConnectionRecords &out) : m_out(out) { }

    int read(QByteArrayView text)
    {
        const char *at = text.data();
        const char *const end = at + text.size();
        while (at < end) {
            const char *lf = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            QByteArrayView line(at, (lf ? lf : end) - at);
            // Only before a line feed: a last line "abc\r" that has none keeps its carriage
            // return.
            if (lf && line.endsWith('\r'))
                line.chop(1);
            take(line);
            at = lf ? lf + 1 : end;
        }
        // The last block has no line after it that would end it.
        endBlock();
        return m_skipped;
    }

private:
    // The views point into the text given to read, so they hold only while that text stays in
    // place.
    struct Block
    {
        QByteArrayView first; // "Connection: ..."
        int lines = 0; // after the first
        bool noConnection = false;
        QByteArrayView counts;
        QByteArrayView address;
        // Kept apart from the view because a URI may be empty; hasUser does the same for the user
        // name.
        bool hasUri = false;
        QByteArrayView uri;
        QByteArrayView out; // "out.offset N, out.size N"
        QByteArrayView start;
        QByteArrayView user;
        bool hasUser = false;
        Field open = Field::None; // the field the next lines may belong to
    };

    void take(QByteArrayView line)
    {
        int kid;
        if (IsConnectionLine(line)) {
            endBlock();
            m_inBlock = true;
            m_block = {};
            m_block.first = line;
            // "Connection: " has 12 bytes and "(nil)" 5, so the size check also keeps memcmp
            // inside the line.
            m_block.noConnection =
                line.size() == 17 && std::memcmp(line.data() + 12, "(nil)", 5) == 0;
        } else if (IsFrameStart(line, &kid)) {
            // Before m_kid changes, since endBlock gives the open block's record the kid of the
            // frame it was read in.
            endBlock();
            m_kid = kid;
            m_framed = true;
        } else if (IsFrameEnd(line)) {
            // While m_framed is still set, so that endBlock can tell a block the frame cut off.
            endBlock();
            m_kid = NoKid;
            m_framed = false;
        } else if (m_inBlock) {
            takeBlockLine(line);
        }
    }

    void takeBlockLine(QByteArrayView line)
    {
        Block &block = m_block;
        ++block.lines;
        if (block.open != Field::None) {
            if (line.isEmpty())
                return; // the block's end, or line feeds in the field: the next line tells
            if (!EndsField(line, block.open)) {
                QByteArrayView &value = block.open == Field::Uri ? block.uri : block.user;
                // Empty lines passed over earlier come back here: "a", "" and "b" give "a\n\nb".
                value = Spanning(value, line); // the line feeds on the way included
                return;
            }
            // The line that ended the field goes on below, as it may itself be one the block
            // needs, such as "start ".
            block.open = Field::None;
        }
        if (line.isEmpty())
            return;
        if (block.lines == 1) {
            block.counts = line;
            block.noConnection = block.noConnection || BeginsWith(line, "uri ");
            return;
        }
        // The fields are read in stages: address until the URI, sizes until the start line, then
        // the user name. A label met outside its stage is passed over, so a "\tremote: " line
        // after the URI cannot replace the address.
        if (!block.hasUri) {
            if (block.address.isEmpty()
                && (BeginsWith(line, "\tremote: ") || BeginsWith(line, "\tpeer: ")))
                block.address = line;
            else if (BeginsWith(line, "uri ")) {
                block.hasUri = true;
                block.uri = line.sliced(4);
                block.open = Field::Uri;
            }
        } else if (block.start.isEmpty()) {
            if (BeginsWith(line, "start "))
                block.start = line;
            else if (block.out.isEmpty() && BeginsWith(line, "out.offset "))
                block.out = line;
        } else if (!block.hasUser && BeginsWith(line, "username ")) {
            block.hasUser = true;
            block.user = line.sliced(9);
            block.open = Field::User;
        }
    }

    void endBlock()
    {
        // Makes the call harmless at a boundary with no block open, such as a frame's first line
        // after another's end.
        if (!m_inBlock)
            return;
        m_inBlock = false;
        const Block &block = m_block;
        if (block.noConnection)
            return;
        // Has to come before the check below, which would count the block as skipped; outside a
        // frame a missing start line is counted there.
        if (block.start.isEmpty() && m_framed)
            return; // cut off by its worker's frame
        if (block.lines == 0 || block.address.isEmpty() || !block.hasUri || block.start.isEmpty()) {
            ++m_skipped;
            return;
        }
        const QByteArrayView peer = PeerOf(block.address);
        ClientKeyValue key;
        // An address that does not read costs its own block only, and the reading goes on with the
        // next.
        try {
            key = ClientKeyOf(block.address, peer);
        } catch (const Error &) {
            ++m_skipped;
            return;
        }
        ConnectionRecord record =
            RecordOf({ViewFrom(block.first, 13), peer, block.uri, ReadCountText(block.counts),
                         WrittenCountText(block.counts), SecondsTextOf(block.start),
                         StartTextOf(block.start), block.user},
                key, m_kid);
        record.outSize = OutSizeOf(block.out);
        if (key.family == ClientKeyValue::Family::Other) {
            // RecordOf has had the key by now, so its text can be moved out. The index is the
            // list's size before the push, which is the place the new entry gets.
            ConnectionExtra extra;
            extra.keyText = std::move(key.text);
            extra.groupKey = extra.keyText;
            record.extra = qint32(m_out.extras.size());
            m_out.extras.push_back(std::move(extra));
        }
        m_out.records.push_back(record);
    }

    ConnectionRecords &m_out;
    int m_skipped = 0;
    int m_kid = NoKid;
    bool m_framed = false;
    bool m_inBlock = false;
    Block m_block;
};

} // namespace

int ReadLabelledRecords(QByteArrayView text, ConnectionRecords &out)
{
    return LabelledReader(out).read(text);
}
