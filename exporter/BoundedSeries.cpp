// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundedSeries.h"

#include "LabelValue.h"

#include <algorithm>

namespace {

template<typename Sums, typename More> void AddTo(Sums &sums, const More &more)
{
    sums.uploaded += more.uploaded;
    sums.downloaded += more.downloaded;
    sums.requests += more.requests;
    sums.denied += more.denied;
}

} // namespace

BoundedSeries::BoundedSeries(int maxSeries, std::chrono::milliseconds forgetAfter, Admit admit)
    : m_maxSeries(std::max(maxSeries, 0)), m_forgetAfter(forgetAfter), m_admit(std::move(admit))
{ }

void BoundedSeries::setLimits(int maxSeries, std::chrono::milliseconds forgetAfter, Admit admit)
{
    m_maxSeries = std::max(maxSeries, 0);
    m_forgetAfter = forgetAfter;
    m_admit = std::move(admit);
    if (m_admit) {
        m_series.removeIf([&](const QHash<QByteArray, Series>::iterator &series) {
            return !m_admit(series.key());
        });
    }
    const qsizetype over = m_series.size() - m_maxSeries;
    if (over <= 0)
        return;
    std::vector<Clock::time_point> active;
    active.reserve(size_t(m_series.size()));
    for (const Series &series : std::as_const(m_series))
        active.push_back(series.active);
    std::nth_element(active.begin(), active.begin() + (over - 1), active.end());
    const Clock::time_point newestToGo = active[size_t(over - 1)];
    // Those idle longer than the newest to go all go; of those as idle as it, as many as remain.
    qsizetype toGo = over;
    m_series.removeIf([&](const QHash<QByteArray, Series>::iterator &series) {
        const bool older = series->active < newestToGo;
        toGo -= older ? 1 : 0;
        return older;
    });
    m_series.removeIf([&](const QHash<QByteArray, Series>::iterator &series) {
        if (toGo == 0 || series->active != newestToGo)
            return false;
        --toGo;
        return true;
    });
}

void BoundedSeries::add(const std::vector<Moved> &moved, Clock::time_point now)
{
    // The series idle for too long go first, so that their room is there for this poll's keys.
    const Clock::time_point idleSince = now - m_forgetAfter;
    m_series.removeIf([&](const QHash<QByteArray, Series>::iterator &series) {
        return series->active < idleSince;
    });

    // This poll's bytes by key first: a key is asked about once however many connections it has.
    QHash<QByteArrayView, Moved> byKey;
    byKey.reserve(qsizetype(moved.size()));
    for (const Moved &bytes : moved) {
        Moved &sum = byKey[bytes.key];
        sum.key = bytes.key;
        AddTo(sum, bytes);
    }

    std::vector<Moved> newcomers;
    for (const Moved &sum : std::as_const(byKey)) {
        // A view into the caller's text, looked up without copying it.
        const QByteArray key = QByteArray::fromRawData(sum.key.data(), sum.key.size());
        if (const auto at = m_series.find(key); at != m_series.end()) {
            AddTo(*at, sum);
            at->active = now;
        } else if (key != Other && (!m_admit || m_admit(sum.key))) {
            newcomers.push_back(sum);
        } else {
            AddTo(m_other, sum);
        }
    }

    const qsizetype room = std::max<qsizetype>(m_maxSeries - m_series.size(), 0);
    const auto cut = newcomers.begin() + std::min(room, qsizetype(newcomers.size()));
    std::partial_sort(newcomers.begin(), cut, newcomers.end(), [](const Moved &a, const Moved &b) {
        return a.uploaded + a.downloaded > b.uploaded + b.downloaded;
    });
    for (auto at = newcomers.begin(); at != newcomers.end(); ++at) {
        if (at < cut) {
            const QByteArray key = at->key.toByteArray();
            Series series;
            series.label = LabelValue(key);
            AddTo(series, *at);
            series.active = now;
            m_series.insert(key, series);
        } else {
            AddTo(m_other, *at);
        }
    }
}
