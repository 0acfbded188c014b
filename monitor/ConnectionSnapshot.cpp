// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionSnapshot.h"

#include <QHashFunctions>
#include <algorithm>
#include <bit>
#include <cstring>

struct ConnectionSnapshot::Data
{
    std::shared_ptr<const ConnectionRecords> records;
    // Open addressing by (kid, id, start): a record's index plus one, 0 for a free slot; at least
    // twice as many buckets as records, a power of two.
    std::vector<quint32> buckets;
    size_t mask = 0;

    static size_t slotHash(int kid, size_t keyHash)
    {
        return keyHash ^ (size_t(quint32(kid)) * 0x9E3779B97F4A7C15ull);
    }
};

size_t ConnectionKeyHash(QByteArrayView id, QByteArrayView start)
{
    // The id's first 16 bytes and its size, mixed; a longer id's other bytes folded in after.
    const ConnectionIdHead head = ConnectionIdHeadOf(id);
    quint64 hash = quint64(id.size()) * 0x9E3779B97F4A7C15ull;
    const auto mix = [&hash](quint64 word) {
        hash ^= word + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
        hash *= 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    mix(head[0]);
    mix(head[1]);
    for (qsizetype i = 16; i < id.size(); ++i)
        mix(quint8(id[i]));
    mix(quint64(start.size()));
    for (qsizetype i = 0; i < start.size(); i += 8) {
        quint64 word = 0;
        std::memcpy(&word, start.data() + i, size_t(std::min<qsizetype>(8, start.size() - i)));
        mix(word);
    }
    return size_t(hash);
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
    return a.keyHash == b.keyHash && a.kid == b.kid && a.idSize == b.idSize && a.idHead == b.idHead
        && (a.idSize <= 16 || a.id == b.id) && a.start == b.start;
}

} // namespace

ConnectionSnapshot::ConnectionSnapshot(std::shared_ptr<const ConnectionRecords> records)
{
    auto data = std::make_shared<Data>();
    const std::vector<ConnectionRecord> &list = records->records;
    const size_t size = std::bit_ceil(std::max<size_t>(16, list.size() * 2));
    data->buckets.assign(size, 0);
    data->mask = size - 1;
    for (const quint32 i : records->order) {
        const ConnectionRecord &record = list[i];
        for (size_t slot = Data::slotHash(record.kid, record.keyHash) & data->mask;;
             slot = (slot + 1) & data->mask) {
            const quint32 taken = data->buckets[slot];
            if (taken == 0) {
                data->buckets[slot] = quint32(i + 1);
                break;
            }
            // The first record in order with this kid, id and start is the one that counts.
            if (SameConnection(list[taken - 1], record))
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
    if (!m_data)
        return nullptr;
    const std::vector<ConnectionRecord> &list = m_data->records->records;
    for (size_t slot = Data::slotHash(record.kid, record.keyHash) & m_data->mask;;
         slot = (slot + 1) & m_data->mask) {
        const quint32 taken = m_data->buckets[slot];
        if (taken == 0)
            return nullptr;
        if (SameConnection(list[taken - 1], record))
            return &list[taken - 1];
    }
}
