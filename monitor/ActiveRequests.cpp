// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActiveRequests.h"

#include "ArrangedRows.h"
#include "ClientAddress.h"
#include "ConnectionMeasure.h"
#include "RecordReading.h"
#include "ReportBlocks.h"
#include "util/AsciiChars.h"
#include "util/DecimalSeparator.h"
#include "util/Errors.h"
#include "util/ValueFormats.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A view as a QByteArray that shares its bytes, for the routines that take one.
QByteArray RawBytes(QByteArrayView view)
{
    return QByteArray::fromRawData(view.data(), view.size());
}

// The texts of a record in the order of its whole text, the key first.
enum Text { KeyText, IdText, PeerText, UriText, ReadText, WrittenText, SecondsText_, TextCount };

// ---- Sorting ----------------------------------------------------------------------------------

// The order of two runs of n bytes with ASCII letter case ignored.
int CompareFolded(const char *p, const char *q, qsizetype n)
{
    qsizetype i = 0;
    for (;;) {
        // Records of one client share much of their text: skip equal words first.
        for (quint64 x, y; i + 8 <= n; i += 8) {
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, q + i, 8);
            if (x != y)
                break;
        }
        while (i < n && p[i] == q[i])
            ++i;
        if (i == n)
            return 0;
        const uchar x = FoldAsciiCase(uchar(p[i]));
        const uchar y = FoldAsciiCase(uchar(q[i]));
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
    }
}

// A text made of parts, each followed by a tab when `tabs` is set.
struct TextParts
{
    std::array<QByteArrayView, TextCount> part;
    int count = 0;
    bool tabs = true;
};

class PartsCursor
{
public:
    explicit PartsCursor(const TextParts &text) : m_text(text) { settle(); }

    // The bytes from here to the end of the part, or its tab; empty at the end.
    QByteArrayView chunk() const
    {
        if (m_part >= m_text.count)
            return {};
        const QByteArrayView part = m_text.part[size_t(m_part)];
        return m_position < part.size() ? part.sliced(m_position) : QByteArrayView("\t", 1);
    }
    void skip(qsizetype n)
    {
        if (m_position < m_text.part[size_t(m_part)].size()) {
            m_position += n;
        } else {
            ++m_part; // past the tab
            m_position = 0;
        }
        settle();
    }

private:
    void settle()
    {
        while (!m_text.tabs && m_part < m_text.count
            && m_position >= m_text.part[size_t(m_part)].size()) {
            ++m_part;
            m_position = 0;
        }
    }

    const TextParts &m_text;
    int m_part = 0;
    qsizetype m_position = 0;
};

int CompareTexts(const TextParts &a, const TextParts &b)
{
    PartsCursor x(a), y(b);
    for (;;) {
        const QByteArrayView p = x.chunk();
        const QByteArrayView q = y.chunk();
        if (p.isEmpty() || q.isEmpty())
            return p.isEmpty() ? (q.isEmpty() ? 0 : -1) : 1;
        const qsizetype n = std::min(p.size(), q.size());
        if (const int order = CompareFolded(p.data(), q.data(), n))
            return order;
        x.skip(n);
        y.skip(n);
    }
}

// The order of records by their whole texts: key, id, peer, URI, bytes read, bytes written and
// seconds, each followed by a tab, as the report wrote them, letter case ignored. A numeric key
// has a text of fixed length that sorts as the number does, so the key's number decides first;
// the texts after it are compared only for records of one client.
class RecordOrder
{
public:
    explicit RecordOrder(const ConnectionRecords &records) : m_records(records) { }

    // The order of two records whose keys are equal, or which both have a text key.
    int compareTexts(const ConnectionRecord &a, const ConnectionRecord &b) const
    {
        const bool wholeText = a.family == ClientKeyValue::Family::Other;
        if (!wholeText && a.extra < 0 && b.extra < 0) {
            // What follows the key begins with the id and its tab; ids mostly differ.
            const qsizetype n = std::min(a.id.size(), b.id.size());
            if (const int order = CompareFolded(a.id.data(), b.id.data(), n))
                return order;
            if (a.id.size() != b.id.size()) {
                const uchar x = a.id.size() > n ? FoldAsciiCase(uchar(a.id[n])) : uchar('\t');
                const uchar y = b.id.size() > n ? FoldAsciiCase(uchar(b.id[n])) : uchar('\t');
                return x < y ? -1 : 1;
            }
        }
        return CompareTexts(texts(a, wholeText), texts(b, wholeText));
    }

    // The first 16 bytes of what compareTexts() compares, letter case folded, as two numbers that
    // compare as the bytes do (zeros after a shorter text, which no text holds).
    std::array<quint64, 2> head(const ConnectionRecord &record) const
    {
        uchar bytes[16] = {};
        const TextParts text = texts(record, record.family == ClientKeyValue::Family::Other);
        PartsCursor cursor(text);
        for (int i = 0; i < 16;) {
            const QByteArrayView chunk = cursor.chunk();
            if (chunk.isEmpty())
                break;
            const qsizetype n = std::min<qsizetype>(chunk.size(), 16 - i);
            for (qsizetype k = 0; k < n; ++k)
                bytes[i++] = FoldAsciiCase(uchar(chunk[k]));
            cursor.skip(n);
        }
        std::array<quint64, 2> words {};
        for (int i = 0; i < 16; ++i)
            words[size_t(i / 8)] = words[size_t(i / 8)] << 8 | bytes[i];
        return words;
    }

private:
    // The whole text, or the text after the key and its tab.
    TextParts texts(const ConnectionRecord &record, bool withKey) const
    {
        const ConnectionExtra *extra =
            record.extra >= 0 ? &m_records.extras[size_t(record.extra)] : nullptr;
        TextParts text;
        if (extra && !extra->joined.isEmpty()) {
            const QByteArrayView joined = extra->joined;
            text.part[0] = withKey ? joined : joined.sliced(extra->keyText.size() + 1);
            text.count = 1;
            text.tabs = false;
            return text;
        }
        if (withKey)
            text.part[size_t(text.count++)] = extra->keyText;
        for (QByteArrayView part : {record.id, record.peer, record.uri, record.bytesReadText,
                 record.bytesWrittenText, record.secondsText})
            text.part[size_t(text.count++)] = part;
        return text;
    }

    const ConnectionRecords &m_records;
};

// Records of one client: equal keys, their texts as the records' first fields.
bool SameClient(const ConnectionRecords &set, const ConnectionRecord &a, const ConnectionRecord &b)
{
    if (a.family != b.family)
        return false;
    if (a.family != ClientKeyValue::Family::Other)
        return a.keyHigh == b.keyHigh && a.keyLow == b.keyLow;
    return set.extras[size_t(a.extra)].groupKey == set.extras[size_t(b.extra)].groupKey;
}

// Sorts set.order; returns for each place in it whether a client's group begins there.
std::vector<quint8> SortRecords(ConnectionRecords &set, const std::vector<SortHead> &heads)
{
    std::vector<ConnectionRecord> &records = set.records;
    // The keys beside the records' places, so that most comparisons read nothing else.
    // and the first bytes of the texts after them (what tells one client's connections apart).
    // The family and the key's first 62 bits make one number; what they leave equal is decided
    // by the rest of the key and the texts, read from the records.
    struct Entry
    {
        quint64 key;
        std::array<quint64, 2> head;
        quint32 index;
    };
    const auto keyOf = [](const ConnectionRecord &r) {
        const quint64 family = quint64(r.family) << 62;
        switch (r.family) {
        case ClientKeyValue::Family::IPv4:
            return family | r.keyHigh;
        case ClientKeyValue::Family::IPv6:
            return family | r.keyHigh >> 2;
        case ClientKeyValue::Family::Other:
            break;
        }
        return family;
    };
    const RecordOrder texts(set);
    std::vector<Entry> order;
    order.reserve(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const ConnectionRecord &r = records[k];
        order.push_back({keyOf(r), r.extra < 0 ? heads[k] : texts.head(r), quint32(k)});
    }
    // First by the number alone, a digit at a time: each pass keeps the order of equal digits, so
    // records whose numbers are equal stay in the report's order. Passes over a digit that all
    // numbers share are left out: an IPv4 address has four of eleven bits.
    {
        constexpr int Bits = 11;
        constexpr size_t Buckets = size_t(1) << Bits;
        std::vector<Entry> spare(order.size());
        std::vector<size_t> counts(Buckets);
        for (int shift = 0; shift < 64; shift += Bits) {
            std::fill(counts.begin(), counts.end(), 0);
            for (const Entry &e : order)
                ++counts[size_t(e.key >> shift) & (Buckets - 1)];
            if (std::find(counts.begin(), counts.end(), order.size()) != counts.end())
                continue;
            size_t place = 0;
            for (size_t &count : counts)
                place += std::exchange(count, place);
            for (const Entry &e : order)
                spare[counts[size_t(e.key >> shift) & (Buckets - 1)]++] = e;
            order.swap(spare);
        }
    }
    // Then each run of equal numbers, mostly one client's connections, by the rest: the rest of
    // an IPv6 key, the first bytes of the texts, the whole texts, the place in the report.
    const auto less = [&](const Entry &a, const Entry &b) {
        if (a.key >> 62 == quint64(ClientKeyValue::Family::IPv6)) {
            const ConnectionRecord &x = records[a.index];
            const ConnectionRecord &y = records[b.index];
            if (x.keyHigh != y.keyHigh || x.keyLow != y.keyLow)
                return x.keyHigh != y.keyHigh ? x.keyHigh < y.keyHigh : x.keyLow < y.keyLow;
        }
        if (a.head != b.head)
            return a.head < b.head;
        if (const int byText = texts.compareTexts(records[a.index], records[b.index]))
            return byText < 0;
        return a.index < b.index;
    };
    for (auto run = order.begin(); run != order.end();) {
        const auto end = std::find_if(
            run, order.end(), [key = run->key](const Entry &e) { return e.key != key; });
        if (end - run > 1)
            std::sort(run, end, less);
        run = end;
    }
    set.order.clear();
    set.order.reserve(order.size());
    std::vector<quint8> groupStarts(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const Entry &e = order[k];
        set.order.push_back(e.index);
        // The keys beside the places tell one client from the next; only IPv6 and text keys,
        // alike there, need the records.
        groupStarts[k] = k == 0 || e.key != order[k - 1].key
            || (e.key >> 62 != quint64(ClientKeyValue::Family::IPv4)
                && !SameClient(set, records[e.index], records[order[k - 1].index]));
    }
    return groupStarts;
}

// ---- Filling ----------------------------------------------------------------------------------

// The rows with the default options: clients in address order, each client's connections in
// the order of their texts, every connection shown. Worked out in that order, so that an error
// leaves the rows before the record that failed.
void FillRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, std::span<const ConnectionSnapshot> previous,
    SpeedFeed *speeds)
{
    using Row = ConnectionsTable::Row;
    const std::vector<ConnectionRecord> &records = set.records;
    const std::vector<quint32> &order = set.order;
    table.startRows();
    const size_t groups = size_t(std::count(groupStarts.begin(), groupStarts.end(), 1));
    table.reserve(1 + order.size() + 2 * groups);

    ConnectionSums group;
    ConnectionSums total;
    quint32 header = 0; // the record the group's header names
    qint64 groupMoved = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const quint32 index = order[k];
        const ConnectionRecord &record = records[index];
        if (groupStarts[k]) {
            table.append({RowKind::GroupHeader, ConnectionsTable::ColumnCount, false, index});
            group = {};
            header = index;
            groupMoved = 0;
        }

        // The cells are written in their order: a number that does not read ends the row there.
        Row row {RowKind::Connection, 2, false, index};
        if (record.unreadable) {
            row.columns = (record.unreadable & ConnectionRecord::ReadUnreadable) ? 2
                : (record.unreadable & ConnectionRecord::WrittenUnreadable)      ? 3
                                                                                 : 4;
            table.append(row);
            RaiseUnreadable(record);
        }
        const ConnectionMeasure measure = MeasureConnection(record, previous[record.source]);
        row.columns = ConnectionsTable::ColumnCount;
        row.isNew = measure.isNew;
        row.upload = measure.upload;
        row.download = measure.download;
        table.append(row);
        group.add(record.bytesRead, record.bytesWritten, row.upload, row.download);
        total.add(record.bytesRead, record.bytesWritten, row.upload, row.download);
        groupMoved = SaturatingAdd(groupMoved, measure.moved);

        if (k + 1 == order.size() || groupStarts[k + 1]) {
            table.append(
                {RowKind::Subtotal, ConnectionsTable::ColumnCount, false, table.appendSums(group)});
            if (speeds && (group.download != 0 || groupMoved != 0))
                speeds->keys.append({QString::fromLatin1(ClientAddress(records[header].peer)),
                    group.download, groupMoved});
        }
    }
    // Last, so that it stays empty when a record fails.
    table.setTotal(total);
    table.setConnectionCounts(qsizetype(order.size()), qsizetype(records.size()));
    if (speeds) {
        speeds->totalDownload = total.download;
        speeds->totalUpload = total.upload;
    }
}

} // namespace

void RaiseUnreadable(const ConnectionRecord &record)
{
    if (record.unreadable & ConnectionRecord::ReadUnreadable)
        RaiseIntegerError(record.bytesReadText.toByteArray());
    if (record.unreadable & ConnectionRecord::WrittenUnreadable)
        RaiseIntegerError(record.bytesWrittenText.toByteArray());
    DotStrToFloat(RawBytes(record.secondsText)); // throws the conversion error of the text
    RaiseFloatError(record.secondsText.toByteArray());
}

ConnectionSnapshot FillActiveRequests(
    ConnectionsTable &table, QByteArray report, const ConnectionSnapshot &previous)
{
    return FillActiveRequests(table, std::move(report), previous, AnalysisOptions(), nullptr);
}

ConnectionSnapshot FillActiveRequests(ConnectionsTable &table, QByteArray report,
    const ConnectionSnapshot &previous, const AnalysisOptions &options, SpeedFeed *speeds)
{
    const DecimalSeparatorScope separator; // one look at the locale for all the numbers
    table.startFilling();
    if (speeds)
        *speeds = {};
    auto records = std::make_shared<ConnectionRecords>();
    records->report = std::move(report);
    // Squid writes some 450 bytes a connection: room for all of them at once. Not more: a block of
    // memory that large comes fresh from the system, page by page, on every refresh.
    records->records.reserve(size_t(records->report.size() / 400));
    std::vector<SortHead> heads;
    heads.reserve(records->records.capacity());
    ReadRecords(records->report, *records, &heads, BadBlocks::Fail);
    const std::vector<quint8> groupStarts = SortRecords(*records, heads);

    table.setTitles();
    table.setRecords(records);
    table.setGrouping(options.grouping);
    try {
        if (options.isDefault())
            FillRows(table, *records, groupStarts, {&previous, 1}, speeds);
        else
            FillArrangedRows(table, *records, groupStarts, {&previous, 1}, options, speeds);
    } catch (...) {
        table.cutShort();
        if (speeds)
            *speeds = {};
        throw;
    }
    return ConnectionSnapshot(std::move(records));
}

void FillMergedConnections(ConnectionsTable &table, const std::vector<ProxyConnections> &proxies,
    const AnalysisOptions &options, SpeedFeed *speeds)
{
    table.startFilling();
    if (speeds)
        *speeds = {};
    auto merged = std::make_shared<ConnectionRecords>();
    std::vector<ConnectionSnapshot> previous;
    previous.reserve(proxies.size());
    size_t size = 0;
    for (const ProxyConnections &proxy : proxies)
        size += size_t(proxy.current.size());
    merged->records.reserve(size);
    for (size_t p = 0; p < proxies.size(); ++p) {
        merged->sourceNames.push_back(proxies[p].name);
        previous.push_back(proxies[p].previous);
        const std::shared_ptr<const ConnectionRecords> part = proxies[p].current.recordSet();
        if (!part)
            continue;
        const qint32 extras = qint32(merged->extras.size());
        merged->extras.insert(merged->extras.end(), part->extras.begin(), part->extras.end());
        for (ConnectionRecord record : part->records) {
            if (record.unreadable)
                continue; // neither counted nor measured: the reading left it out already
            record.source = quint16(p);
            if (record.extra >= 0)
                record.extra += extras;
            merged->records.push_back(record);
        }
        merged->parts.push_back(part);
    }
    std::vector<SortHead> heads;
    heads.reserve(merged->records.size());
    const RecordOrder texts(*merged);
    for (const ConnectionRecord &record : merged->records)
        heads.push_back(texts.head(record));
    const std::vector<quint8> groupStarts = SortRecords(*merged, heads);

    table.setTitles();
    table.setMerged();
    table.setRecords(merged);
    table.setGrouping(options.grouping);
    if (options.isDefault())
        FillRows(table, *merged, groupStarts, previous, speeds);
    else
        FillArrangedRows(table, *merged, groupStarts, previous, options, speeds);
}
