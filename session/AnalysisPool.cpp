// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisPool.h"

#include <QCoreApplication>
#include <QThread>
#include <pthread.h>

AnalysisPool::AnalysisPool(int threads)
    : m_maxThreads(threads > 0 ? threads : qMax(1, QThread::idealThreadCount()))
{ }

AnalysisPool::~AnalysisPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

AnalysisPool &AnalysisPool::shared()
{
    // Ended by the application object's end, so that its jobs end before Qt does.
    static AnalysisPool *pool = nullptr;
    if (!pool) {
        pool = new AnalysisPool;
        qAddPostRoutine([] { delete std::exchange(pool, nullptr); });
    }
    return *pool;
}

void AnalysisPool::start(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(work));
        if (m_idle < int(m_jobs.size()) && int(m_threads.size()) < m_maxThreads)
            m_threads.emplace_back([this] { serve(); });
    }
    m_changed.notify_all();
}

void AnalysisPool::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
}

void AnalysisPool::serve()
{
    pthread_setname_np(pthread_self(), "AnalysisPool");
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        --m_idle;
        if (m_jobs.empty())
            return; // ending, nothing left to do
        std::function<void()> work = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        work();
        work = nullptr; // what the job held goes here, outside the lock
        lock.lock();
        --m_running;
        m_changed.notify_all(); // for waitForDone
    }
}
