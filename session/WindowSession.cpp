// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowSession.h"

#include "PollOutcome.h"
#include "RefusalDiagnosis.h"
#include "net/SocketErrors.h"

namespace {

// For a refusal the text view shows: what it means and what to change, above Squid's own page.
// Squid's pages of the other refusals say enough, or the password dialog has come first.
QByteArray DiagnosisAbovePage(
    const FetchedAnswer &answer, const QString &proxy, const QString &port)
{
    const int status = answer.statusCode();
    if (answer.error != 0 || (status != 400 && status != 403 && status != 407))
        return {};
    return DiagnoseFetch(answer, proxy, port).text().toUtf8() + "\n\n" + QByteArray(72, '-')
        + "\n\n";
}

} // namespace

WindowSession::WindowSession(QObject *parent, AnalysisPool &pool, Clock clock)
    : ProxySession(parent, pool), m_clock(OrSystemClock(std::move(clock)))
{ }

void WindowSession::abort()
{
    ProxySession::abort();
    m_rearranging = false;
}

SessionTick WindowSession::tick()
{
    SessionTick tick;
    tick.turn = m_schedule.tick();
    tick.received = rcvdCount();
    tick.previous = std::exchange(m_lastRcvdCount, tick.received);
    return tick;
}

void WindowSession::setPeriodText(const QByteArray &text)
{
    m_schedule.setPeriodText(text);
}

void WindowSession::setOptions(const AnalysisOptions &options)
{
    m_options = options;
    rearrange();
}

void WindowSession::watch(QObject *watcher, TableWatcher onTable, std::function<void()> onHistory)
{
    connect(this, &WindowSession::tableRearranged, watcher, std::move(onTable));
    connect(this, &WindowSession::historyChanged, watcher, std::move(onHistory));
}

AnswerJob WindowSession::jobFor(const FetchedAnswer &answer, QByteArray body)
{
    AnswerJob job;
    if (answer.error == SocketErrors::TooLarge) {
        // What came, as it came, whatever the report, below the line that says why it stopped.
        job.kind = AnswerJob::Kind::Text;
        body.prepend(TooLargeLine(answer).toUtf8() + "\n\n");
    } else if (answer.report == QLatin1String(ActiveRequests)) {
        job.kind = AnswerJob::Kind::ActiveRequests;
        job.titles = m_titles;
        job.options = m_options; // as chosen by now, also while the answer came
        m_answerOptions = m_options;
    } else {
        job.kind = AnswerJob::Kind::Text;
        const QByteArray diagnosis = DiagnosisAbovePage(answer, proxy(), port());
        if (!diagnosis.isEmpty())
            body.prepend(diagnosis);
    }
    job.body = std::move(body);
    job.previous = previous();
    return job;
}

void WindowSession::answerMade(
    const SessionAnswer &answer, const ConnectionSnapshot &measuredAgainst)
{
    m_lastRcvdCount = 0; // the next tick shows the whole count as what arrived
    const PreparedAnswer &made = answer.answer;
    if (made.kind != AnswerJob::Kind::ActiveRequests) {
        rearrange();
        return;
    }
    m_shownOptions = m_answerOptions;
    m_titles = made.table.hasTitles();
    if (made.snapshot) {
        m_gridReport = *made.snapshot;
        m_shown = Shown {m_gridReport, measuredAgainst};
        made.speeds.addTo(m_history, m_clock());
        emit historyChanged();
    }
    rearrange(); // the options may have changed while the answer was being made
}

void WindowSession::fetchStarting()
{
    // The body is received into the storage of the report before last: a re-arrangement can no
    // longer use it.
    m_shown.reset();
}

void WindowSession::rearrange()
{
    if (!m_shown || busy() || m_rearranging || m_options == m_shownOptions)
        return; // now or never needed, or with the next answer
    AnswerJob job;
    job.kind = AnswerJob::Kind::ActiveRequests;
    job.body = m_shown->report.report();
    job.previous = m_shown->measuredAgainst;
    job.titles = m_titles;
    job.options = m_options;
    m_rearranging = true;
    analyse(std::move(job), [this, options = m_options](const PreparedAnswer &prepared) {
        m_rearranging = false;
        if (!prepared.snapshot) {
            // It read before: only memory can fail it. The table stays as it was.
            m_shown.reset();
            return;
        }
        m_shownOptions = options;
        emit tableRearranged(prepared.table);
        rearrange(); // chosen again meanwhile
    });
}
