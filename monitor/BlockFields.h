// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClientAddress.h"
#include "ConnectionSnapshot.h"
#include "ReportLines.h"
#include "util/ValueFormats.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstring>

// The fields of one connection block as its lines write them, and the record they make: the
// pieces both readings of a report share (RecordReading.h for the grid, LabelledRecords.h for the
// numbers), whichever way each finds the block's lines. Inline: they are asked of every block of
// reports of a hundred thousand connections.

// The counts line "\tFD 17, read 142, wrote 700267": the text behind "read " and "wrote " in its
// second and third pieces at commas. Where a label is missing the text is cut from the same place
// as if it were there, and the number then does not read.
inline QByteArrayView ReadCountText(QByteArrayView countsLine);
inline QByteArrayView WrittenCountText(QByteArrayView countsLine);
// The start line "start 1797359440.281951 (3.419860 seconds ago)": what stands between the first
// "(" and the blank before the first "seconds"...
inline QByteArrayView SecondsTextOf(QByteArrayView startLine);
// ... and when the request began, the line up to its "(": the same for one request in every
// report, and different for a later request that got the same connection id.
inline QByteArrayView StartTextOf(QByteArrayView startLine);

// A block's texts, views into the report (or into a record's own text).
struct BlockTexts
{
    QByteArrayView id;
    QByteArrayView peer;
    QByteArrayView uri;
    QByteArrayView readText;
    QByteArrayView writtenText;
    QByteArrayView secondsText;
    QByteArrayView start;
    QByteArrayView user;
};

// The record of a block in worker `kid` whose client's key is `key`, its numbers read where they
// are numbers (ConnectionRecord::unreadable says which are not). The key's text, for an Other
// key, is the caller's to keep in an extra.
inline ConnectionRecord RecordOf(const BlockTexts &texts, const ClientKeyValue &key, int kid);

// What follows is how.

namespace BlockFieldsDetail {

// Where `c` first stands in `text`, or -1.
inline qsizetype IndexOf(QByteArrayView text, char c)
{
    if (text.isEmpty())
        return -1;
    const void *found = std::memchr(text.data(), c, size_t(text.size()));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

// Where `word` first begins in `text`, or -1.
template<qsizetype N> inline qsizetype IndexOf(QByteArrayView text, const char (&word)[N])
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
inline QByteArrayView CommaField(QByteArrayView text, int number)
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
inline QByteArrayView NumberAfter(QByteArrayView piece, const char (&label)[N], qsizetype skip)
{
    const qsizetype position = IndexOf(piece, label) + 1; // 1-based, 0 when missing
    return ViewFrom(piece, position + skip);
}

} // namespace BlockFieldsDetail

inline QByteArrayView ReadCountText(QByteArrayView countsLine)
{
    return BlockFieldsDetail::NumberAfter(BlockFieldsDetail::CommaField(countsLine, 2), "read", 5);
}

inline QByteArrayView WrittenCountText(QByteArrayView countsLine)
{
    return BlockFieldsDetail::NumberAfter(BlockFieldsDetail::CommaField(countsLine, 3), "wrote", 6);
}

inline QByteArrayView SecondsTextOf(QByteArrayView startLine)
{
    const qsizetype open =
        BlockFieldsDetail::IndexOf(startLine, '(') + 1; // 1-based, 0 when missing
    const qsizetype word = BlockFieldsDetail::IndexOf(startLine, "seconds") + 1;
    const qsizetype count = word - open - 2;
    return count > 0 ? ViewFrom(startLine, open + 1).first(std::min(count, startLine.size() - open))
                     : QByteArrayView();
}

inline QByteArrayView StartTextOf(QByteArrayView startLine)
{
    const qsizetype open = BlockFieldsDetail::IndexOf(startLine, '(');
    return open < 0 ? startLine : startLine.first(open);
}

inline ConnectionRecord RecordOf(const BlockTexts &texts, const ClientKeyValue &key, int kid)
{
    ConnectionRecord record;
    record.kid = kid;
    record.family = key.family;
    record.keyHigh = key.high;
    record.keyLow = key.low;
    record.id = texts.id;
    record.peer = texts.peer;
    record.uri = texts.uri;
    record.bytesReadText = texts.readText;
    record.bytesWrittenText = texts.writtenText;
    record.secondsText = texts.secondsText;
    record.start = texts.start;
    record.user = texts.user;
    record.startValue = StartValueOf(record.start);
    record.idHead = ConnectionIdHeadOf(record.id);
    record.idSize = quint16(std::min<qsizetype>(record.id.size(), 65535));
    if (!TryStrToInt64(record.bytesReadText, &record.bytesRead))
        record.unreadable |= ConnectionRecord::ReadUnreadable;
    if (!TryStrToInt64(record.bytesWrittenText, &record.bytesWritten))
        record.unreadable |= ConnectionRecord::WrittenUnreadable;
    if (!TryDotStrToFloat(record.secondsText, &record.seconds))
        record.unreadable |= ConnectionRecord::SecondsUnreadable;
    return record;
}
