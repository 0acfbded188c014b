// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogSequences.h"

#include <algorithm>
#include <cstdlib>

// A line on a known stream is measured against that stream's highest number. A stream's first line
// takes over the number of an ended one, erased there so that no second stream goes on from it.
quint64 LogSequences::take(quint64 stream, qint64 sequence)
{
    const auto last = m_last.find(stream);
    if (last != m_last.end()) {
        const quint64 lost = sequence > *last + 1 ? quint64(sequence - *last - 1) : 0;
        *last = std::max(*last, sequence);
        return lost;
    }
    // The stream's first line. From 0: a log opened anew, which follows no other.
    qint64 before = -1;
    // With 40 and 95 ended, a first number of 98 is 57 from the one and 2 from the other: 95 is
    // taken up, and 96 and 97 are lost.
    if (sequence > 0 && !m_ended.empty()) {
        const auto closest =
            std::min_element(m_ended.begin(), m_ended.end(), [&](qint64 a, qint64 b) {
                return std::llabs(sequence - a - 1) < std::llabs(sequence - b - 1);
            });
        before = *closest;
        m_ended.erase(closest);
    }
    // Starting again at 90 after 95 keeps 95, so 91 to 95 lose nothing.
    m_last.insert(stream, std::max(before, sequence));
    return before >= 0 && sequence > before + 1 ? quint64(sequence - before - 1) : 0;
}

void LogSequences::ended(quint64 stream)
{
    const auto last = m_last.constFind(stream);
    if (last == m_last.cend())
        return; // no line came on it
    m_ended.push_back(*last);
    m_last.erase(last);
    if (m_ended.size() > MaxEnded)
        m_ended.pop_front();
}
