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

void WindowSession::watchTables(QObject *watcher, TableWatcher onTable)
{
    connect(this, &WindowSession::tableMade, watcher, onTable);
    connect(this, &WindowSession::tableRearranged, watcher, std::move(onTable));
}

void WindowSession::watchHistory(QObject *watcher, std::function<void()> onPoint)
{
    connect(this, &WindowSession::historyChanged, watcher, std::move(onPoint));
}

AnswerWork WindowSession::workFor(const FetchedAnswer &answer, QByteArray body)
{
    if (answer.error == SocketErrors::TooLarge) {
        // What came, as it came, whatever the report, below the line that says why it stopped.
        body.prepend(TooLargeLine(answer).toUtf8() + "\n\n");
    } else if (answer.report == QLatin1String(ActiveRequests)) {
        // As chosen by now, also while the answer came.
        m_answerOptions = m_options;
        return [body = std::move(body), previous = previous(), options = m_options,
                   titles = m_titles]() mutable {
            return PrepareGrid(std::move(body), previous, options, titles);
        };
    } else {
        const QByteArray diagnosis = DiagnosisAbovePage(answer, proxy(), port());
        if (!diagnosis.isEmpty())
            body.prepend(diagnosis);
    }
    return [body = std::move(body)]() mutable {
        return PrepareText(std::move(body));
    };
}

void WindowSession::answerMade(
    const PreparedAnswer &made, const ConnectionSnapshot &measuredAgainst)
{
    m_lastRcvdCount = 0; // the next tick shows the whole count as what arrived
    if (const auto *grid = std::get_if<GridAnswer>(&made.made)) {
        m_shownOptions = m_answerOptions;
        m_titles = grid->table.hasTitles();
        emit tableMade(grid->table);
        if (grid->snapshot) {
            m_gridReport = *grid->snapshot;
            m_shown = Shown {m_gridReport, measuredAgainst};
            grid->speeds.addTo(m_history, m_clock());
            emit historyChanged();
        }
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
    m_rearranging = true;
    analyse(
        [report = m_shown->report.report(), previous = m_shown->measuredAgainst,
            options = m_options, titles = m_titles]() mutable {
            return PrepareGrid(std::move(report), previous, options, titles);
        },
        [this, options = m_options](const PreparedAnswer &prepared) {
            m_rearranging = false;
            const auto *grid = std::get_if<GridAnswer>(&prepared.made);
            if (!prepared.snapshot() || !grid) {
                // It read before: only memory can fail it. The table stays as it was.
                m_shown.reset();
                return;
            }
            m_shownOptions = options;
            emit tableRearranged(grid->table);
            rearrange(); // chosen again meanwhile
        });
}
