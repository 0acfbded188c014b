// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxyPoller.h"

#include "net/SocketErrors.h"
#include "util/Errors.h"

namespace {

// Whether an answer to active_requests that holds no connection is one: a Squid always lists
// the request that asks for the report, except where workers answer, each in a frame of its own,
// and the one that took the request is not listed.
bool IsConnectionsReport(const ConnectionReadings &readings)
{
    return !readings.connections.empty() || readings.snapshot.report().contains("by kid");
}

} // namespace

ProxyPoller::ProxyPoller(QObject *parent, AnalysisPool &pool)
    : QObject(parent), m_session(new ProxySession(this, pool))
{
    setObjectName(QStringLiteral("Poller"));
    m_session->setMaxAnswerSize(DefaultMaxAnswerSize);
    m_timer.setInterval(m_period);
    m_limit.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ProxyPoller::beginPoll);
    connect(&m_limit, &QTimer::timeout, this, &ProxyPoller::onTimeLimit);
    connect(m_session, &ProxySession::answerReady, this, &ProxyPoller::onAnswer);
    // No time limit ends a question the user is answering.
    connect(m_session, &ProxySession::passwordWanted, &m_limit, &QTimer::stop);
}

ProxyPoller::~ProxyPoller()
{
    m_session->disconnect(this);
}

void ProxyPoller::setProxy(const QString &proxy, const QString &port)
{
    m_session->setProxy(proxy, port);
}

void ProxyPoller::setPasswordSource(PasswordSource *source)
{
    m_session->setPasswordSource(source);
}

void ProxyPoller::setPeriod(std::chrono::milliseconds period)
{
    m_period = std::max(period, std::chrono::milliseconds(1));
    m_timer.setInterval(m_period);
}

void ProxyPoller::setFiguresEvery(std::chrono::milliseconds every)
{
    m_figuresEvery = std::max(every, std::chrono::milliseconds(0));
}

void ProxyPoller::setTimeLimit(std::chrono::milliseconds limit)
{
    m_timeLimit = std::max(limit, std::chrono::milliseconds(1));
}

void ProxyPoller::setMaxAnswerSize(qint64 bytes)
{
    m_session->setMaxAnswerSize(bytes);
}

void ProxyPoller::start()
{
    if (running())
        return;
    m_timer.start();
    QTimer::singleShot(0, this, [this] {
        if (running())
            beginPoll();
    });
}

void ProxyPoller::stop()
{
    m_timer.stop();
    m_limit.stop();
    m_session->abort();
    m_stage = Stage::Idle;
}

void ProxyPoller::beginPoll()
{
    if (polling())
        return; // the poll before still runs: this turn is skipped
    m_pollStarted.start();
    fetch(Stage::Connections);
}

QString ProxyPoller::ReportOf(Stage stage)
{
    switch (stage) {
    case Stage::Info:
        return QStringLiteral("info");
    case Stage::Counters:
        return QStringLiteral("counters");
    case Stage::ServiceTimes:
        return QStringLiteral("service_times");
    case Stage::Idle:
    case Stage::Connections:
        break;
    }
    return QString::fromLatin1(ProxySession::ActiveRequests);
}

void ProxyPoller::fetch(Stage stage)
{
    m_stage = stage;
    const QString report = ReportOf(stage);
    try {
        m_session->fetch(report, false);
    } catch (const Error &error) {
        // Only a session that is busy refuses, and a poller's session is busy only with its own
        // polls; the poll ends here as a fault, and the next turn tries again.
        m_stage = Stage::Idle;
        PollOutcome outcome;
        outcome.kind = PollOutcome::Kind::NetworkError;
        outcome.detail = error.message();
        if (stage == Stage::Connections)
            emit connectionsPolled({outcome, {}, {}});
        else
            emit figuresPolled(
                {outcome, m_figures.info, m_figures.counters, m_figures.serviceTimes});
        return;
    }
    m_limit.start(m_timeLimit);
}

void ProxyPoller::onAnswer(const SessionAnswer &answer)
{
    m_limit.stop();
    const Stage stage = m_stage;
    PollOutcome outcome = OutcomeOfFetch(answer.fetch);
    if (outcome.ok() && !answer.answer.error.isEmpty())
        outcome = PollOutcome::badAnswer(answer.answer.error);
    if (stage == Stage::Connections) {
        outcome.duration = std::chrono::milliseconds(m_pollStarted.elapsed());
        const auto *readings = std::get_if<ConnectionReadings>(&answer.answer.made);
        onConnections(
            std::move(outcome), readings ? *readings : ConnectionReadings(), answer.fetch);
    } else if (stage != Stage::Idle) {
        outcome.duration = answer.fetch.duration;
        const auto *body = std::get_if<BodyAnswer>(&answer.answer.made);
        onFigure(stage, std::move(outcome), body ? body->body : QByteArray());
    }
}

void ProxyPoller::onTimeLimit()
{
    const Stage stage = m_stage;
    m_session->abort();
    const PollOutcome outcome = PollOutcome::timedOut(m_timeLimit);
    if (stage == Stage::Connections) {
        m_stage = Stage::Idle;
        FetchedAnswer fetch;
        fetch.report = QString::fromLatin1(ProxySession::ActiveRequests);
        fetch.error = SocketErrors::TimedOut;
        fetch.duration = m_timeLimit;
        emit connectionsPolled({outcome, {}, fetch});
    } else if (stage != Stage::Idle) {
        endFigures(outcome);
    }
}

void ProxyPoller::onConnections(
    PollOutcome outcome, ConnectionReadings readings, const FetchedAnswer &fetched)
{
    if (outcome.ok() && !IsConnectionsReport(readings))
        outcome = PollOutcome::badAnswer(QStringLiteral("no active_requests report in the answer"));
    // The proxy answered something: it is there, and its figures may still come through.
    const bool answered = outcome.answered();
    const bool figuresDue =
        !m_figuresFetched.isValid() || m_figuresFetched.elapsed() >= qint64(m_figuresEvery.count());
    const bool ok = outcome.ok();
    m_stage = Stage::Idle;
    emit connectionsPolled(
        {std::move(outcome), ok ? std::move(readings) : ConnectionReadings(), fetched});
    if (m_stage != Stage::Idle || !running())
        return; // stopped, or polled anew, from the signal
    if (answered && figuresDue) {
        m_figuresFetched.start();
        m_figures = {};
        fetch(Stage::Info);
    }
}

void ProxyPoller::onFigure(Stage stage, PollOutcome outcome, const QByteArray &body)
{
    if (outcome.ok() && !keepReport(stage, body))
        outcome = PollOutcome::badAnswer(
            QStringLiteral("no %1 report in the answer").arg(ReportOf(stage)));
    if (m_figures.outcome.ok())
        m_figures.outcome = outcome; // the first failure stands
    // A locked or odd report may still leave the next open; a proxy that went away does not.
    const Stage next = stage == Stage::Info          ? Stage::Counters
        : stage == Stage::Counters && m_serviceTimes ? Stage::ServiceTimes
                                                     : Stage::Idle;
    if (next != Stage::Idle && outcome.answered())
        fetch(next);
    else
        endFigures(m_figures.outcome);
}

bool ProxyPoller::keepReport(Stage stage, const QByteArray &body)
{
    switch (stage) {
    case Stage::Info: {
        InfoFigures info = ReadInfo(body);
        if (info.version.isEmpty())
            return false;
        m_figures.info = std::move(info);
        return true;
    }
    case Stage::Counters: {
        CounterFigures counters = ReadCounters(body);
        if (counters.values.isEmpty())
            return false;
        m_figures.counters = std::move(counters);
        return true;
    }
    case Stage::ServiceTimes: {
        ServiceTimes times = ReadServiceTimes(body);
        if (times.times.empty())
            return false;
        m_figures.serviceTimes = std::move(times);
        return true;
    }
    case Stage::Idle:
    case Stage::Connections:
        break;
    }
    return false;
}

void ProxyPoller::endFigures(PollOutcome outcome)
{
    m_stage = Stage::Idle;
    FiguresPoll poll = std::exchange(m_figures, {});
    poll.outcome = std::move(outcome);
    emit figuresPolled(poll);
}
