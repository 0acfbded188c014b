// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// Faults in the pages that a buffer is about to receive into, on a thread of its own: the system
// clears a fresh page on its first write, and a receiving thread that meets a fresh page at every
// 4 KiB spends a third of its time there. Only a hint: the bytes are never read or written, a
// range that is gone meanwhile is refused by the system, and where it cannot do it (Linux before
// 5.14, other systems) nothing happens. One thread serves the whole program.
class PageWarmer
{
public:
    static PageWarmer &shared();

    PageWarmer() = default;
    // Drops what waits and ends the thread.
    ~PageWarmer();
    PageWarmer(const PageWarmer &) = delete;
    PageWarmer &operator=(const PageWarmer &) = delete;

    // Faults in the pages of [begin, begin + size) soon, after the ranges asked for before.
    void warm(const char *begin, qsizetype size);

private:
    void serve();

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    std::deque<std::pair<const char *, size_t>> m_ranges;
    std::thread m_thread;
    bool m_ending = false;
};
