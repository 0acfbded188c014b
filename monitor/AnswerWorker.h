// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"
#include "util/StreamToLines.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>

// A received answer and what it is to become: the text view's text, or the connections grid
// measured against the last snapshot.
struct AnswerJob
{
    enum class Kind { Text, ActiveRequests };

    Kind kind = Kind::Text;
    QByteArray body;
    ConnectionSnapshot previous; // ActiveRequests: the snapshot to measure against
    bool titles = false; // ActiveRequests: the grid's title row shows its titles already
    AnalysisOptions options; // ActiveRequests: how the rows are ordered, grouped and filtered
};

// What the window's thread swaps in. Plain values: nothing in it refers to the window.
struct PreparedAnswer
{
    AnswerJob::Kind kind = AnswerJob::Kind::Text;
    ViewText text; // Text
    ConnectionsTable table; // ActiveRequests: the grid's rows, also those an error leaves
    std::optional<ConnectionSnapshot> snapshot; // ActiveRequests, when the analysis came through
    SpeedFeed speeds; // ActiveRequests: for the speed history; empty unless the snapshot is there
    QString error; // the error that ended the analysis; empty when there was none
};

// Does the job where it is called. Never throws: an error of the analysis (or any other, such as
// running out of memory) ends the work and is handed back as its text.
PreparedAnswer PrepareAnswer(AnswerJob job) noexcept;

// Prepares answers on a thread of its own, one at a time, so that a report of any size leaves the
// window's event loop free. start() hands a job over and returns at once; finished() comes on the
// owner's thread once the result can be taken. Nothing crosses between the threads but the job
// and the result, handed over under a lock; no exception crosses at all.
class AnswerWorker : public QObject
{
    Q_OBJECT

public:
    explicit AnswerWorker(QObject *parent = nullptr);
    // Waits for a job under way to end; its result is dropped.
    ~AnswerWorker() override;

    // From start() until the result is taken.
    bool busy() const { return m_busy; }
    // Starts a job; the worker must not be busy.
    void start(AnswerJob job);
    // The result, once finished() has come.
    PreparedAnswer take();

signals:
    void finished();
    void jobReady(QPrivateSignal);
    void stopRequested(QPrivateSignal);

private:
    class Runner;

    void runJob(Runner &runner); // on the worker's thread
    void onRunnerDone();

    std::mutex m_mutex; // guards m_job and m_result
    QThread m_thread;
    std::unique_ptr<Runner> m_runner; // on m_thread while it runs
    std::optional<AnswerJob> m_job;
    std::optional<PreparedAnswer> m_result;
    bool m_busy = false; // the owner's thread only
};
