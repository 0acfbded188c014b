// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpeedHistory.h"

#include <algorithm>
#include <array>

SpeedHistory::SpeedHistory() = default;

void SpeedHistory::add(
    qint64 timeMs, double totalDownload, double totalUpload, const QList<KeySample> &keys)
{
    if (m_count > 0 && timeMs < latestTime())
        clear();
    if (m_ring.empty())
        m_ring.resize(Capacity);
    while (m_count > 0 && (m_count == Capacity || timeMs - slotAt(0).time > WindowMs))
        dropOldest();

    Slot &slot = m_ring[size_t((m_first + m_count) % Capacity)];
    slot.time = timeMs;
    slot.download = totalDownload;
    slot.upload = totalUpload;
    slot.samples.clear();
    slot.samples.reserve(size_t(keys.size()));
    for (const KeySample &k : keys) {
        const qint64 bytes = std::max<qint64>(k.bytesMoved, 0);
        if (k.downloadSpeed == 0 && bytes == 0)
            continue;
        slot.samples.push_back({idFor(k.key), float(k.downloadSpeed), bytes});
    }
    std::sort(slot.samples.begin(), slot.samples.end(),
        [](const Sample &a, const Sample &b) { return a.keyId < b.keyId; });
    // One sample per key: a key named twice adds up.
    auto out = slot.samples.begin();
    for (auto in = slot.samples.begin(); in != slot.samples.end(); ++in) {
        if (out != slot.samples.begin() && (out - 1)->keyId == in->keyId) {
            (out - 1)->speed += in->speed;
            (out - 1)->bytes += in->bytes;
        } else {
            *out++ = *in;
        }
    }
    slot.samples.erase(out, slot.samples.end());
    slot.samples.shrink_to_fit();
    for (const Sample &s : slot.samples) {
        KeyState &state = m_keys[s.keyId];
        state.bytes += s.bytes;
        ++state.slotCount;
    }
    ++m_count;
    rankTop();
}

void SpeedHistory::clear()
{
    m_ring.clear();
    m_first = 0;
    m_count = 0;
    m_keys.clear();
    m_freeIds.clear();
    m_ids.clear();
    m_top.clear();
}

qint64 SpeedHistory::latestTime() const
{
    return m_count > 0 ? slotAt(m_count - 1).time : 0;
}

QList<QPointF> SpeedHistory::totalDownload() const
{
    QList<QPointF> points;
    points.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        points.append(QPointF(qreal(slotAt(i).time), slotAt(i).download));
    return points;
}

QList<QPointF> SpeedHistory::totalUpload() const
{
    QList<QPointF> points;
    points.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        points.append(QPointF(qreal(slotAt(i).time), slotAt(i).upload));
    return points;
}

qint64 SpeedHistory::bytesMoved(const QString &key) const
{
    const auto it = m_ids.constFind(key);
    return it == m_ids.cend() ? 0 : m_keys[*it].bytes;
}

QList<QPointF> SpeedHistory::download(const QString &key) const
{
    const auto it = m_ids.constFind(key);
    QList<QPointF> points;
    points.reserve(m_count);
    for (int i = 0; i < m_count; ++i) {
        const Slot &slot = slotAt(i);
        double speed = 0;
        if (it != m_ids.cend()) {
            const auto found = std::lower_bound(slot.samples.begin(), slot.samples.end(), *it,
                [](const Sample &s, quint32 id) { return s.keyId < id; });
            if (found != slot.samples.end() && found->keyId == *it)
                speed = found->speed;
        }
        points.append(QPointF(qreal(slot.time), speed));
    }
    return points;
}

const SpeedHistory::Slot &SpeedHistory::slotAt(int i) const
{
    return m_ring[size_t((m_first + i) % Capacity)];
}

void SpeedHistory::dropOldest()
{
    Slot &slot = m_ring[size_t(m_first)];
    for (const Sample &s : slot.samples) {
        KeyState &state = m_keys[s.keyId];
        state.bytes -= s.bytes;
        if (--state.slotCount == 0) {
            m_ids.remove(state.key);
            state = KeyState();
            m_freeIds.push_back(s.keyId);
        }
    }
    slot.samples = {};
    m_first = (m_first + 1) % Capacity;
    --m_count;
}

quint32 SpeedHistory::idFor(const QString &key)
{
    const auto it = m_ids.constFind(key);
    if (it != m_ids.cend())
        return *it;
    quint32 id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.back();
        m_freeIds.pop_back();
    } else {
        id = quint32(m_keys.size());
        m_keys.emplace_back();
    }
    m_keys[id].key = key;
    m_ids.insert(key, id);
    return id;
}

void SpeedHistory::rankTop()
{
    // The best TopCount in one pass: most bytes first, then the key's text.
    const auto before = [](const KeyState *a, const KeyState *b) {
        return a->bytes != b->bytes ? a->bytes > b->bytes : a->key < b->key;
    };
    std::array<const KeyState *, TopCount> best {};
    int count = 0;
    for (const KeyState &state : m_keys) {
        if (state.slotCount == 0 || state.bytes <= 0)
            continue;
        if (count == TopCount && !before(&state, best[TopCount - 1]))
            continue;
        int i = count < TopCount ? count++ : TopCount - 1;
        for (; i > 0 && before(&state, best[size_t(i - 1)]); --i)
            best[size_t(i)] = best[size_t(i - 1)];
        best[size_t(i)] = &state;
    }
    m_top.clear();
    for (int i = 0; i < count; ++i)
        m_top.append(best[size_t(i)]->key);
}
