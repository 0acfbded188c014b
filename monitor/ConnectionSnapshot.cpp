// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionSnapshot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

struct ConnectionSnapshot::Data
{
    // Open addressing by (kid, id, start): at least twice as many slots as records, a power of
    // two. A slot holds a record's index plus one (0 for a free slot) and the upper half of its
    // hash, so that a probe past another connection reads nothing but the slot.
    struct Slot
    {
        quint32 index = 0;
        quint32 tag = 0;
    };

    std::shared_ptr<const ConnectionRecords> records;
    std::vector<Slot> table;
    size_t mask = 0;
    // By record: whether it is the one the table finds for its key (not a later one of the same
    // kid, id and start).
    std::vector<quint8> counts;

    const ConnectionRecord *find(const ConnectionRecord &record, quint64 hash) const;
};

quint64 StartValueOf(QByteArrayView start)
{
    static constexpr char label[] = "start ";
    constexpr qsizetype labelSize = sizeof label - 1;
    // "start " + seconds + "." + six digits + " "
    if (start.size() < labelSize + 9 || start.size() > labelSize + 20
        || std::memcmp(start.data(), label, labelSize) != 0 || start.back() != ' ')
        return 0;
    const QByteArrayView number = start.sliced(labelSize, start.size() - labelSize - 1);
    const qsizetype point = number.size() - 7;
    if (number[point] != '.' || (number[0] == '0' && point > 1))
        return 0;
    quint64 value = 0;
    for (qsizetype i = 0; i < number.size(); ++i) {
        if (i == point)
            continue;
        const char c = number[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + quint64(c - '0');
    }
    return value + 1;
}

ConnectionIdHead ConnectionIdHeadOf(QByteArrayView id)
{
    char bytes[16] = {};
    if (!id.isEmpty())
        std::memcpy(bytes, id.data(), size_t(std::min<qsizetype>(id.size(), 16)));
    ConnectionIdHead head;
    std::memcpy(head.data(), bytes, 16);
    return head;
}

namespace {

bool SameConnection(const ConnectionRecord &a, const ConnectionRecord &b)
{
    return a.startValue == b.startValue && a.kid == b.kid && a.idSize == b.idSize
        && a.idHead == b.idHead && (a.idSize <= 16 || a.id == b.id)
        && (a.startValue != 0 || a.start == b.start);
}

// The hash a record is found by, of its kid, id and start: from its first 64 bytes alone, but for
// an id longer than 16 bytes or a start without a number.
quint64 KeyHash(const ConnectionRecord &record)
{
    quint64 hash = quint64(record.idSize) * 0x9E3779B97F4A7C15ull;
    const auto mix = [&hash](quint64 word) {
        hash ^= word + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    mix(record.idHead[0]);
    mix(record.idHead[1]);
    mix(record.startValue);
    mix(quint64(quint32(record.kid)));
    if (record.idSize > 16) {
        for (qsizetype i = 16; i < record.id.size(); ++i)
            mix(quint8(record.id[i]));
    }
    if (record.startValue == 0) {
        for (const char c : record.start)
            mix(quint8(c));
    }
    return hash;
}

// Hashes `records` a few places ahead of the one in hand and has the table's slot for each fetched
// from memory meanwhile: a table of a hundred thousand connections does not fit the processor's
// caches, and a slot waited for one after another costs a memory access each.
class HashesAhead
{
public:
    static constexpr size_t Ahead = 16;

    HashesAhead(const std::vector<ConnectionRecord> &records, const void *table, size_t slotSize,
        size_t mask)
        : m_records(records), m_table(static_cast<const char *>(table)), m_slotSize(slotSize),
          m_mask(mask)
    {
        for (size_t i = 0; i < std::min(Ahead, records.size()); ++i)
            m_hashes[i] = fetch(i);
    }

    // The hash of record i, asked for in order.
    quint64 take(size_t i)
    {
        const quint64 hash = m_hashes[i % Ahead];
        if (i + Ahead < m_records.size())
            m_hashes[i % Ahead] = fetch(i + Ahead);
        return hash;
    }

private:
    quint64 fetch(size_t i) const
    {
        const quint64 hash = KeyHash(m_records[i]);
        __builtin_prefetch(m_table + (hash & m_mask) * m_slotSize);
        return hash;
    }

    const std::vector<ConnectionRecord> &m_records;
    const char *m_table;
    size_t m_slotSize;
    size_t m_mask;
    std::array<quint64, Ahead> m_hashes {};
};

} // namespace

const ConnectionRecord *ConnectionSnapshot::Data::find(
    const ConnectionRecord &record, quint64 hash) const
{
    const std::vector<ConnectionRecord> &list = records->records;
    const quint32 tag = quint32(hash >> 32);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &taken = table[slot];
        if (taken.index == 0)
            return nullptr;
        if (taken.tag == tag && SameConnection(list[taken.index - 1], record))
            return &list[taken.index - 1];
    }
}

ConnectionSnapshot::ConnectionSnapshot(std::shared_ptr<const ConnectionRecords> records)
{
    auto data = std::make_shared<Data>();
    const std::vector<ConnectionRecord> &list = records->records;
    const size_t size = std::bit_ceil(std::max<size_t>(16, list.size() * 2));
    data->table.assign(size, {});
    data->mask = size - 1;
    data->counts.assign(list.size(), 0);
    // In the records' order, the order they lie in memory. Where two records are one connection,
    // the first in the grid's order counts: their places in it are looked up then, which is rare.
    std::vector<quint32> rank;
    HashesAhead hashes(list, data->table.data(), sizeof(Data::Slot), data->mask);
    for (quint32 i = 0; i < quint32(list.size()); ++i) {
        const ConnectionRecord &record = list[i];
        const quint64 hash = hashes.take(i);
        const quint32 tag = quint32(hash >> 32);
        for (size_t slot = hash & data->mask;; slot = (slot + 1) & data->mask) {
            Data::Slot &taken = data->table[slot];
            if (taken.index == 0) {
                taken = {i + 1, tag};
                data->counts[i] = 1;
                break;
            }
            if (taken.tag != tag || !SameConnection(list[taken.index - 1], record))
                continue;
            if (rank.empty()) {
                rank.resize(list.size());
                for (quint32 place = 0; place < quint32(records->order.size()); ++place)
                    rank[records->order[place]] = place;
            }
            if (rank[i] < rank[taken.index - 1]) {
                data->counts[taken.index - 1] = 0;
                data->counts[i] = 1;
                taken.index = i + 1;
            }
            break;
        }
    }
    data->records = std::move(records);
    m_data = std::move(data);
}

qsizetype ConnectionSnapshot::size() const
{
    return m_data ? qsizetype(m_data->records->records.size()) : 0;
}

QByteArray ConnectionSnapshot::report() const
{
    return m_data ? m_data->records->report : QByteArray();
}

const std::vector<ConnectionRecord> &ConnectionSnapshot::records() const
{
    static const std::vector<ConnectionRecord> none;
    return m_data ? m_data->records->records : none;
}

std::shared_ptr<const ConnectionRecords> ConnectionSnapshot::recordSet() const
{
    return m_data ? m_data->records : nullptr;
}

const ConnectionRecord *ConnectionSnapshot::find(const ConnectionRecord &record) const
{
    return m_data ? m_data->find(record, KeyHash(record)) : nullptr;
}

std::vector<const ConnectionRecord *> ConnectionSnapshot::findAll(
    const std::vector<ConnectionRecord> &records) const
{
    std::vector<const ConnectionRecord *> found(records.size(), nullptr);
    if (!m_data)
        return found;
    // A proxy lists its connections in much the same order each time: the record after the one
    // found last is tried first, and the table asked only where that is not the one.
    const std::vector<ConnectionRecord> &list = m_data->records->records;
    size_t next = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const ConnectionRecord &record = records[i];
        if (next < list.size() && m_data->counts[next] && SameConnection(list[next], record)) {
            found[i] = &list[next++];
            continue;
        }
        found[i] = m_data->find(record, KeyHash(record));
        if (found[i])
            next = size_t(found[i] - list.data()) + 1;
    }
    return found;
}
