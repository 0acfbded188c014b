// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A few worker threads (at most one per core) that the analysis jobs of every session share, so
// that twenty proxies cost no more threads than one. Jobs go through an AnalysisQueue, never here.
// Threads start when there is work for them and stay until the pool ends. Jobs are handed over
// under the pool's own lock, which race checkers see.
class AnalysisPool
{
public:
    // At most `threads` jobs at a time; the machine's cores when 0.
    explicit AnalysisPool(int threads = 0);
    // Waits for the jobs under way and those waiting; their results go nowhere.
    ~AnalysisPool();
    AnalysisPool(const AnalysisPool &) = delete;
    AnalysisPool &operator=(const AnalysisPool &) = delete;

    // The program's pool, made on first use and ended with the application object.
    static AnalysisPool &shared();

    int maxThreads() const { return m_maxThreads; }
    void start(std::function<void()> work);
    // Waits until no job runs or waits.
    void waitForDone();

private:
    void serve();

    const int m_maxThreads;
    std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    int m_running = 0;
    bool m_ending = false;
};

// Lets `value` go on one of the pool's threads: handing a large block back to the system then costs
// the caller's thread nothing. What `value` shares with the caller must be safe to let go of on
// another thread, as Qt's implicitly shared values are.
template<class T> void LetGoOnPool(AnalysisPool &pool, T value)
{
    pool.start([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

// Tells a queue, on its owner's thread, that a job's result is there. A signal without values:
// the result itself crosses under the queue's lock, never inside Qt's event.
class AnalysisNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void resultReady();
};

// One owner's jobs on a pool, run one after another in the order given: a job starts once the
// result of the one before has been handed over. Lives on its owner's thread; `done` is called
// there. A job's result crosses between the threads as a value, under one lock that both sides
// take; once the queue is gone (with its owner), a job still running finishes and its result is
// dropped, never delivered.
template<class Result> class AnalysisQueue
{
public:
    using Work = std::function<Result()>;
    using Done = std::function<void(Result)>;

    // `context` is the object `done` runs for: its thread is the one `done` runs on.
    AnalysisQueue(AnalysisPool &pool, QObject *context) : m_pool(pool)
    {
        // A child of the context, so that it goes with the context at the latest.
        auto *notifier = new AnalysisNotifier(context);
        // Made here, on the owner's thread, before any worker can signal.
        QObject::connect(
            notifier, &AnalysisNotifier::resultReady, notifier,
            [this, alive = std::weak_ptr<const bool>(m_alive)] {
                if (!alive.expired())
                    deliver();
            },
            Qt::QueuedConnection);
        m_channel->notifier = notifier;
    }
    ~AnalysisQueue()
    {
        AnalysisNotifier *notifier;
        {
            const std::lock_guard lock(m_channel->mutex);
            notifier = std::exchange(m_channel->notifier, nullptr);
        }
        // Later, as the queue may go from inside the notifier's own delivery; a result signalled
        // but not yet delivered goes with it.
        notifier->deleteLater();
    }
    AnalysisQueue(const AnalysisQueue &) = delete;
    AnalysisQueue &operator=(const AnalysisQueue &) = delete;

    // Queues `work`, which must not throw; `done` gets its result.
    void run(Work work, Done done)
    {
        m_waiting.push_back({std::move(work), std::move(done)});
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
    // What the two threads share, under its lock: whom to tell, while the queue is there, and the
    // result on its way.
    struct Channel
    {
        std::mutex mutex;
        AnalysisNotifier *notifier = nullptr;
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
        m_pool.start([channel = m_channel, work = std::move(job.work)]() mutable {
            Result result = work();
            work = nullptr; // what the job held goes here, on the worker
            const std::lock_guard lock(channel->mutex);
            if (!channel->notifier)
                return; // the queue is gone
            channel->result = std::move(result);
            // Emitted under the lock the delivery takes first, so the hand-over is ordered by a
            // lock that race checkers see too.
            emit channel->notifier->resultReady();
        });
    }

    void deliver()
    {
        std::optional<Result> result;
        {
            const std::lock_guard lock(m_channel->mutex);
            result.swap(m_channel->result);
        }
        m_running = false;
        Done done = std::move(m_done);
        const std::weak_ptr<const bool> alive = m_alive;
        if (result && done)
            done(std::move(*result));
        if (!alive.expired()) // `done` may have ended the queue's owner, and the queue with it
            startNext();
    }

    AnalysisPool &m_pool;
    const std::shared_ptr<Channel> m_channel = std::make_shared<Channel>();
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::vector<Job> m_waiting;
    Done m_done;
    bool m_running = false;
};
