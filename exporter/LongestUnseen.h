// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

// Of the entries of `hash` that `absent(entry)` picks, the keys of the `excess` last seen longest
// ago (`entry.seen`): what to forget when more are kept than a bound allows.
template<typename Key, typename Entry, typename Absent>
std::vector<Key> LongestUnseen(const QHash<Key, Entry> &hash, size_t excess, Absent absent)
{
    std::vector<std::pair<decltype(Entry::seen), Key>> picked;
    for (auto at = hash.cbegin(); at != hash.cend(); ++at) {
        if (absent(*at))
            picked.emplace_back(at->seen, at.key());
    }
    excess = std::min(excess, picked.size());
    const auto cut = picked.begin() + qsizetype(excess);
    std::nth_element(picked.begin(), cut, picked.end());
    std::vector<Key> keys;
    keys.reserve(excess);
    for (auto at = picked.begin(); at != cut; ++at)
        keys.push_back(at->second);
    return keys;
}
