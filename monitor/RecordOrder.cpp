// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordOrder.h"

#include "util/AsciiChars.h"

#include <algorithm>

namespace {

// A text made of parts, each followed by a tab when `tabs` is set: a record's key, id, peer, URI,
// bytes read, bytes written and seconds at most.
struct TextParts
{
    std::array<QByteArrayView, 7> part;
    int count = 0;
    bool tabs = true;
};

// Walks a TextParts as one text, a run of bytes at a time.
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
        if (const int order = CompareAsciiFolded(p.first(n), q.first(n)))
            return order;
        x.skip(n);
        y.skip(n);
    }
}

// A record's whole text when its key is a text; otherwise the text after the key and its tab,
// which is what tells the records of one numeric key apart.
TextParts SortedText(const ConnectionRecord &record, const ConnectionRecords &set)
{
    const bool withKey = record.family == ClientKeyValue::Family::Other;
    const ConnectionExtra *extra = record.extra >= 0 ? &set.extras[size_t(record.extra)] : nullptr;
    TextParts text;
    if (extra && !extra->joined.isEmpty()) {
        const QByteArrayView joined = extra->joined;
        text.part[0] = withKey ? joined : joined.sliced(extra->keyText.size() + 1);
        text.count = 1;
        text.tabs = false;
        return text;
    }
    if (withKey && extra) // a text key is always kept in the record's extra
        text.part[size_t(text.count++)] = extra->keyText;
    for (QByteArrayView part : {record.id, record.peer, record.uri, record.bytesReadText,
             record.bytesWrittenText, record.secondsText})
        text.part[size_t(text.count++)] = part;
    return text;
}

// The order of two records whose keys are equal, or which both have a text key.
int CompareRecords(
    const ConnectionRecord &a, const ConnectionRecord &b, const ConnectionRecords &set)
{
    if (a.family != ClientKeyValue::Family::Other && a.extra < 0 && b.extra < 0) {
        // What follows the key begins with the id and its tab; ids mostly differ.
        const qsizetype n = std::min(a.id.size(), b.id.size());
        if (const int order = CompareAsciiFolded(a.id.first(n), b.id.first(n)))
            return order;
        if (a.id.size() != b.id.size()) {
            const uchar x = a.id.size() > n ? FoldAsciiCase(uchar(a.id[n])) : uchar('\t');
            const uchar y = b.id.size() > n ? FoldAsciiCase(uchar(b.id[n])) : uchar('\t');
            return x < y ? -1 : 1;
        }
    }
    return CompareTexts(SortedText(a, set), SortedText(b, set));
}

// Records of one client: equal keys, their texts as the records' first fields.
bool SameClient(const ConnectionRecords &set, const ConnectionRecord &a, const ConnectionRecord &b)
{
    if (a.family != b.family)
        return false;
    if (a.family != ClientKeyValue::Family::Other)
        return a.keyHigh == b.keyHigh && a.keyLow == b.keyLow;
    return set.extras[size_t(a.extra)].groupKey == set.extras[size_t(b.extra)].groupKey;
}

// The family and the key's first 62 bits as one number that sorts as the keys do; what it leaves
// equal is decided by the rest of the key and the texts.
quint64 KeyNumber(const ConnectionRecord &r)
{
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
}

} // namespace

SortHead SortHeadOf(const ConnectionRecord &record, const ConnectionRecords &set)
{
    uchar bytes[16] = {};
    int i = 0;
    const TextParts text = SortedText(record, set);
    for (int k = 0; k < text.count && i < 16; ++k) {
        const QByteArrayView part = text.part[size_t(k)];
        const qsizetype n = std::min<qsizetype>(part.size(), 16 - i);
        for (qsizetype b = 0; b < n; ++b)
            bytes[i++] = FoldAsciiCase(uchar(part[b]));
        if (text.tabs && i < 16)
            bytes[i++] = '\t';
    }
    SortHead words {};
    for (int b = 0; b < 16; ++b)
        words[size_t(b / 8)] = words[size_t(b / 8)] << 8 | bytes[b];
    return words;
}

std::vector<quint8> SortRecords(ConnectionRecords &set, const std::vector<SortHead> &heads)
{
    const std::vector<ConnectionRecord> &records = set.records;
    // The key's number and the head beside the record's place, so that most comparisons read
    // nothing else.
    struct Entry
    {
        quint64 key;
        SortHead head;
        quint32 index;
    };
    std::vector<Entry> order;
    order.reserve(records.size());
    for (size_t k = 0; k < records.size(); ++k)
        order.push_back({KeyNumber(records[k]), heads[k], quint32(k)});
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
        if (const int byText = CompareRecords(records[a.index], records[b.index], set))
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
        // The numbers tell one client from the next; only IPv6 and text keys, alike there, need
        // the records.
        groupStarts[k] = k == 0 || e.key != order[k - 1].key
            || (e.key >> 62 != quint64(ClientKeyValue::Family::IPv4)
                && !SameClient(set, records[e.index], records[order[k - 1].index]));
    }
    return groupStarts;
}
