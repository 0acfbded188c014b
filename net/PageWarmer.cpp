// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageWarmer.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

PageWarmer &PageWarmer::shared()
{
    static PageWarmer warmer;
    return warmer;
}

PageWarmer::~PageWarmer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        m_ranges.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PageWarmer::warm(const char *begin, qsizetype size)
{
#ifdef MADV_POPULATE_WRITE
    if (size <= 0)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_ending)
            return;
        m_ranges.emplace_back(begin, size_t(size));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { serve(); });
    }
    m_changed.notify_all();
#else
    Q_UNUSED(begin);
    Q_UNUSED(size);
#endif
}

void PageWarmer::serve()
{
#ifdef MADV_POPULATE_WRITE
    pthread_setname_np(pthread_self(), "PageWarmer");
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_ranges.empty(); });
        if (m_ending)
            return;
        const auto [begin, size] = m_ranges.front();
        m_ranges.pop_front();
        lock.unlock();
        // Whole pages only: the first and the last may be shared with other memory.
        const size_t skip = (page - reinterpret_cast<quintptr>(begin) % page) % page;
        if (size > skip) {
            const size_t length = (size - skip) / page * page;
            if (length > 0)
                ::madvise(const_cast<char *>(begin + skip), length, MADV_POPULATE_WRITE);
        }
        lock.lock();
    }
#endif
}
