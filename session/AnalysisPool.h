// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A few worker threads (at most one per core) that the analysis jobs of every session share, so
// that twenty proxies cost no more threads than one. Jobs go through an AnalysisQueue, never here.
class AnalysisPool
{
public:
    // At most `threads` jobs at a time; the machine's cores when 0.
    explicit AnalysisPool(int threads = 0);
    // Waits for the jobs under way; their results go nowhere.
    ~AnalysisPool();
    AnalysisPool(const AnalysisPool &) = delete;
    AnalysisPool &operator=(const AnalysisPool &) = delete;

    // The program's pool, made on first use and ended with the application object.
    static AnalysisPool &shared();

    int maxThreads() const { return m_threads.maxThreadCount(); }
    void start(std::function<void()> work) { m_threads.start(std::move(work)); }
    // For tests: waits until no job runs.
    void waitForDone() { m_threads.waitForDone(); }

private:
    QThreadPool m_threads;
};

// One owner's jobs on a pool, run one after another in the order given: a job starts once the
// result of the one before has been handed over. Lives on its owner's thread; `done` is called
// there. A job's result crosses between the threads as a value, under one lock that both sides
// take; once the queue is gone (with its owner), a job still running finishes and its result is
// dropped, never delivered.
template<class Result>
class AnalysisQueue
{
public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result)>;

    // `context` is the object `done` runs for: on its thread, and never after it is gone.
    AnalysisQueue(AnalysisPool &pool, QObject *context) : m_pool(pool), m_context(context) { }
    ~AnalysisQueue()
    {
        const std::lock_guard lock(m_channel->mutex);
        m_channel->context = nullptr;
    }
    AnalysisQueue(const AnalysisQueue &) = delete;
    AnalysisQueue &operator=(const AnalysisQueue &) = delete;

    // Queues `work`; `done` gets its result.
    void run(Work work, Done done)
    {
        m_waiting.push_back({ std::move(work), std::move(done) });
        startNext();
    }
    // A job is running, or waiting to.
    bool busy() const { return m_running || !m_waiting.empty(); }
    // Jobs not yet started are dropped; one running still delivers.
    void dropWaiting() { m_waiting.clear(); }

private:
    struct Job
    {
        Work work;
        Done done;
    };
    // What the two threads share, under its lock: the context to deliver to, while it is there,
    // and the result on its way.
    struct Channel
    {
        std::mutex mutex;
        QObject *context = nullptr;
        std::optional<Result> result;
    };

    void startNext()
    {
        if (m_running || m_waiting.empty())
            return;
        Job job = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        m_running = true;
        m_done = std::move(job.done);
        m_channel->context = m_context;
        m_pool.start([channel = m_channel, work = std::move(job.work), this]() mutable {
            Result result = work();
            work = nullptr; // what the job held goes here, on the worker
            const std::lock_guard lock(channel->mutex);
            if (!channel->context)
                return; // the queue is gone: `this` with it
            channel->result = std::move(result);
            // Posted under the lock the delivery takes first, so the hand-over is ordered by a
            // lock that race checkers see. Qt drops the call if the context goes first.
            QMetaObject::invokeMethod(
                channel->context, [this, channel] { deliver(channel); }, Qt::QueuedConnection);
        });
    }

    void deliver(const std::shared_ptr<Channel> &channel)
    {
        std::optional<Result> result;
        {
            const std::lock_guard lock(channel->mutex);
            if (!channel->context)
                return; // the queue went before its context: `this` with it
            result.swap(channel->result);
        }
        m_running = false;
        Done done = std::move(m_done);
        if (result && done)
            done(std::move(*result));
        startNext();
    }

    AnalysisPool &m_pool;
    QObject *m_context;
    std::shared_ptr<Channel> m_channel = std::make_shared<Channel>();
    std::vector<Job> m_waiting;
    Done m_done;
    bool m_running = false;
};
