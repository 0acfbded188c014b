// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerWorker.h"

#include "ActiveRequests.h"
#include "util/Errors.h"

#include <exception>

PreparedAnswer PrepareAnswer(AnswerJob job) noexcept
{
    PreparedAnswer answer;
    answer.kind = job.kind;
    try {
        if (job.kind == AnswerJob::Kind::Text) {
            answer.text = StreamToText(std::move(job.body));
        } else {
            if (job.titles)
                answer.table.setTitles();
            answer.snapshot = FillActiveRequests(answer.table, std::move(job.body), job.previous,
                                                 job.options, &answer.speeds);
        }
    } catch (const Error &e) {
        answer.error = e.message();
    } catch (const std::exception &e) {
        answer.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        answer.error = QStringLiteral("Unknown error");
    }
    return answer;
}

// Lives on the worker's thread and runs the jobs there.
class AnswerWorker::Runner : public QObject
{
    Q_OBJECT

public:
    explicit Runner(AnswerWorker &worker) : m_worker(worker) { }

    void run() { m_worker.runJob(*this); }

signals:
    void done();

private:
    AnswerWorker &m_worker;
};

AnswerWorker::AnswerWorker(QObject *parent) : QObject(parent), m_runner(new Runner(*this))
{
    m_thread.setObjectName(QStringLiteral("AnswerWorker"));
    m_runner->moveToThread(&m_thread);
    // Made before the thread starts, so that all that the two threads share from here on is the
    // job and the result under the lock.
    connect(this, &AnswerWorker::jobReady, m_runner.get(), &Runner::run);
    connect(m_runner.get(), &Runner::done, this, &AnswerWorker::onRunnerDone);
    // The thread is ended from inside, once the jobs handed to it are done; the runner comes back
    // to this thread first, to be deleted here.
    QThread *owner = thread();
    connect(this, &AnswerWorker::stopRequested, m_runner.get(), [this, owner] {
        const std::lock_guard lock(m_mutex);
        m_runner->moveToThread(owner);
        QThread::currentThread()->quit();
    });
    m_thread.start();
}

// Each signal to the other thread is sent under the lock that the slot on the other side takes
// first: Qt's own hand-over of the signal is then ordered by a lock that race checkers see too.
AnswerWorker::~AnswerWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        emit stopRequested(QPrivateSignal());
    }
    m_thread.wait();
    const std::lock_guard lock(m_mutex); // after the thread's last step under it
}

void AnswerWorker::start(AnswerJob job)
{
    Q_ASSERT(!m_busy);
    m_busy = true;
    const std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    m_result.reset();
    emit jobReady(QPrivateSignal());
}

void AnswerWorker::runJob(Runner &runner)
{
    AnswerJob job;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_job)
            return;
        job = std::move(*m_job);
        m_job.reset();
    }
    PreparedAnswer answer = PrepareAnswer(std::move(job));
    job = {}; // the snapshot it measured against goes here when nothing else keeps it
    const std::lock_guard lock(m_mutex);
    m_result = std::move(answer);
    emit runner.done();
}

void AnswerWorker::onRunnerDone()
{
    bool ready;
    {
        const std::lock_guard lock(m_mutex);
        ready = m_result.has_value();
    }
    if (ready && m_busy)
        emit finished();
}

PreparedAnswer AnswerWorker::take()
{
    PreparedAnswer result;
    {
        const std::lock_guard lock(m_mutex);
        if (m_result)
            result = std::move(*m_result);
        m_result.reset();
    }
    m_busy = false;
    return result;
}

#include "AnswerWorker.moc"
