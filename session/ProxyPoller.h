// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisPool.h"
#include "PollOutcome.h"
#include "ProxySession.h"
#include "monitor/ConnectionReadings.h"
#include "monitor/ReportFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

class PasswordSource;

// One poll of active_requests: how it ended and, when it came through, every connection as
// numbers, measured against the last poll that came through.
struct ConnectionsPoll
{
    PollOutcome outcome;
    ConnectionReadings readings; // empty unless outcome.ok()
    // The fetch as it ended, for a diagnosis of a refusal: its header lines, this machine's
    // address as the proxy saw it, what went with the request. A poll the time limit ended has
    // the error SocketErrors::TimedOut.
    FetchedAnswer fetch;
};

// One fetch of the figures of the proxy as a whole: info, then counters, then service_times where
// asked for. `outcome` is Ok when all came through, else the first failure; what came through
// before it is there.
struct FiguresPoll
{
    PollOutcome outcome;
    std::optional<InfoFigures> info;
    std::optional<CounterFigures> counters;
    std::optional<ServiceTimes> serviceTimes;
};

// Polls one proxy on a schedule of its own, through a ProxySession of its own:
// active_requests every period, and info and counters (and service_times) after it every so
// often. Each poll's
// outcome and what it read come as values in signals, on the poller's thread, never from inside a
// call. Everything is asynchronous, so a proxy that stalls or refuses holds up only its own
// poller: another poller on the same thread polls on time.
//
// A poll begins at each turn of the period; a turn that comes while the poll before still runs is
// skipped, so polls never overlap. Each fetch of a poll has the time limit: one that has not
// answered by then is ended and counts as a timeout; while the proxy's question for a password is
// open (a user typing it) the limit waits, and the repeat has the HTTP client's own idle limit.
// The figures are fetched once the
// active_requests fetch has had an answer (any HTTP answer: a 403 there may still let info
// through); after a refusal, a timeout or another socket fault they wait for the next poll. They
// are due at the first poll after start() and then once `figuresEvery` has passed since they were
// last fetched; with figuresEvery 0, with every poll.
//
// The proxy, period, limits and password source may be changed at any time; they count from the
// next poll. stop() ends a poll under way without a signal; after it, nothing more comes.
class ProxyPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultPeriod {2000};
    static constexpr std::chrono::milliseconds DefaultFiguresEvery {15000};
    static constexpr std::chrono::milliseconds DefaultTimeLimit {10000};
    // A proxy's active_requests at 100,000 connections is some 100 MB.
    static constexpr qint64 DefaultMaxAnswerSize = qint64(256) << 20;

    explicit ProxyPoller(QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared());
    ~ProxyPoller() override;

    // The proxy: a name or address and a port (as ProxySession::setProxy).
    void setProxy(const QString &proxy, const QString &port);
    // Asked whenever the proxy wants a password; none: a 401 is the outcome. Not owned; must
    // outlive the poller or be replaced first.
    void setPasswordSource(PasswordSource *source);
    void setPeriod(std::chrono::milliseconds period); // more than 0
    void setFiguresEvery(std::chrono::milliseconds every); // 0: with every poll
    // Whether the figures take service_times too (after counters); not at first.
    void setServiceTimes(bool fetch) { m_serviceTimes = fetch; }
    void setTimeLimit(std::chrono::milliseconds limit); // more than 0
    // The most bytes one answer may hold (ProxySession::setMaxAnswerSize); DefaultMaxAnswerSize
    // until set. A larger one ends its poll as Kind::TooLarge.
    void setMaxAnswerSize(qint64 bytes);

    std::chrono::milliseconds period() const { return m_period; }
    std::chrono::milliseconds figuresEvery() const { return m_figuresEvery; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    // The first poll begins at once (after this call returns), the next one period later.
    void start();
    void stop();
    bool running() const { return m_timer.isActive(); }
    // From the beginning of a poll until its last signal.
    bool polling() const { return m_stage != Stage::Idle; }

    const ProxySession &session() const { return *m_session; }

signals:
    void connectionsPolled(const ConnectionsPoll &poll);
    void figuresPolled(const FiguresPoll &poll);

private:
    enum class Stage { Idle, Connections, Info, Counters, ServiceTimes };

    void beginPoll();
    void fetch(Stage stage);
    void onAnswer(const SessionAnswer &answer);
    void onTimeLimit();
    void onConnections(
        PollOutcome outcome, ConnectionReadings readings, const FetchedAnswer &fetched);
    void onFigure(Stage stage, PollOutcome outcome, const QByteArray &body);
    // Reads the report of `stage` into m_figures; false when the answer holds no such report.
    bool keepReport(Stage stage, const QByteArray &body);
    static QString ReportOf(Stage stage);
    void endFigures(PollOutcome outcome);

    ProxySession *m_session; // a child
    QTimer m_timer; // the period
    QTimer m_limit; // the fetch under way's time limit
    std::chrono::milliseconds m_period = DefaultPeriod;
    std::chrono::milliseconds m_figuresEvery = DefaultFiguresEvery;
    std::chrono::milliseconds m_timeLimit = DefaultTimeLimit;
    bool m_serviceTimes = false;

    Stage m_stage = Stage::Idle;
    QElapsedTimer m_pollStarted;
    QElapsedTimer m_figuresFetched; // invalid until the figures were first fetched
    FiguresPoll m_figures; // of the poll under way
};
