// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxySession.h"

#include "PasswordSource.h"
#include "PollOutcome.h"
#include "RefusalDiagnosis.h"
#include "net/HttpHeader.h"
#include "net/ReportFetcher.h"
#include "net/SocketErrors.h"
#include "util/Errors.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

namespace {

// For a refusal the text view shows: what it means and what to change, above Squid's own page.
// Squid's pages of the other refusals say enough, or the password dialog has come first.
QByteArray DiagnosisAbovePage(
    const FetchOutcome &outcome, const QString &proxy, const QString &port)
{
    const int status = outcome.statusCode();
    if (outcome.error != 0 || (status != 400 && status != 403 && status != 407))
        return {};
    return DiagnoseFetch(outcome, proxy, port).text().toUtf8() + "\n\n" + QByteArray(72, '-')
        + "\n\n";
}

} // namespace

int FetchOutcome::statusCode() const
{
    return header.isEmpty() ? 0 : StatusCodeOf(header.first());
}

QByteArray FetchOutcome::headerValue(QByteArrayView name) const
{
    return HeaderFieldValues(header, name).value(0);
}

ProxySession::ProxySession(Use use, QObject *parent, AnalysisPool &pool, Clock clock)
    : GridSource(parent), m_use(use), m_clock(std::move(clock)), m_fetcher(new ReportFetcher(this)),
      m_jobs(pool, this)
{
    setObjectName(QStringLiteral("Session"));
    m_fetcher->setObjectName(QStringLiteral("Fetcher"));
    if (!m_clock)
        m_clock = [] {
            return QDateTime::currentMSecsSinceEpoch();
        };
    connect(m_fetcher, &ReportFetcher::headerData, this, &ProxySession::headerData);
    connect(m_fetcher, &ReportFetcher::answered, this, &ProxySession::onAnswered);
    connect(&m_fetcher->manager(), &ManagerClient::passwordWanted, this,
        &ProxySession::onPasswordWanted);
}

ProxySession::~ProxySession()
{
    if (m_passwords && !m_askedKey.isEmpty())
        m_passwords->dismiss(m_askedKey);
    m_fetcher->disconnect(this);
    m_fetcher->abort();
}

void ProxySession::setProxy(const QString &proxy, const QString &port)
{
    m_proxy = proxy;
    m_port = port;
}

QString ProxySession::proxyKey() const
{
    return ManagerClient::ProxyKey(m_proxy, m_port);
}

void ProxySession::setPasswordSource(PasswordSource *source)
{
    if (m_passwords && !m_askedKey.isEmpty())
        m_passwords->dismiss(std::exchange(m_askedKey, QString()));
    ++m_passwordSerial;
    m_passwords = source;
}

void ProxySession::setMaxAnswerSize(qint64 bytes)
{
    m_maxAnswerSize = std::max<qint64>(bytes, 0);
    m_fetcher->setMaxAnswerSize(m_maxAnswerSize);
}

void ProxySession::setTimeLimit(std::chrono::milliseconds limit)
{
    m_fetcher->setTimeLimit(limit);
}

void ProxySession::fetch(const QString &report, bool byHand)
{
    if (busy())
        throw Error(QStringLiteral("The HTTP client is busy with another request"));
    startFetch(report, byHand);
}

void ProxySession::request(const QString &report)
{
    if (report == m_report && busy())
        return; // asked already: the answer under way will do
    if (std::find(m_waiting.begin(), m_waiting.end(), report) != m_waiting.end())
        return;
    m_waiting.push_back(report);
    startNextRequest();
}

void ProxySession::startNextRequest()
{
    if (busy() || m_waiting.empty())
        return;
    const QString report = m_waiting.front();
    m_waiting.erase(m_waiting.begin());
    try {
        startFetch(report, false);
    } catch (const Error &) {
        // The fetcher refused to start: nothing runs, and the next request may.
        setBusy(false);
    }
}

void ProxySession::startFetch(const QString &report, bool byHand)
{
    // The body is received into the storage of the report before last: a re-arrangement can no
    // longer use it.
    m_shown.reset();
    m_report = report;
    m_started.start();
    setBusy(true);
    try {
        m_fetcher->fetch({report, m_proxy, m_port, byHand});
    } catch (...) {
        setBusy(false);
        throw;
    }
}

void ProxySession::abort()
{
    m_waiting.clear();
    if (m_passwords && !m_askedKey.isEmpty())
        m_passwords->dismiss(std::exchange(m_askedKey, QString()));
    ++m_passwordSerial;
    m_fetcher->abort();
    m_jobs.dropWaiting();
    ++m_generation; // a job still running is dropped when it ends
    m_rearranging = false;
    setBusy(false);
}

bool ProxySession::busy() const
{
    return m_busy;
}

qint32 ProxySession::rcvdCount() const
{
    return m_fetcher->rcvdCount();
}

const QList<QByteArray> &ProxySession::rcvdHeader() const
{
    return m_fetcher->rcvdHeader();
}

ManagerClient &ProxySession::manager()
{
    return m_fetcher->manager();
}

SessionTick ProxySession::tick()
{
    SessionTick tick;
    tick.turn = m_schedule.tick();
    tick.received = m_fetcher->rcvdCount();
    tick.previous = std::exchange(m_lastRcvdCount, tick.received);
    return tick;
}

void ProxySession::setPeriodText(const QByteArray &text)
{
    m_schedule.setPeriodText(text);
}

void ProxySession::setOptions(const AnalysisOptions &options)
{
    m_options = options;
    rearrange();
}

void ProxySession::onAnswered()
{
    FetchedAnswer answer = m_fetcher->takeAnswer();
    FetchOutcome outcome;
    outcome.report = m_report;
    outcome.error = answer.error;
    outcome.byteCount = answer.byteCount;
    outcome.header = answer.header;
    outcome.localAddress = answer.localAddress;
    outcome.form = answer.form;
    outcome.credentialsSent = answer.credentialsSent;
    outcome.proxyLoginSent = answer.proxyLoginSent;
    outcome.maxBody = answer.maxBody;
    outcome.duration = std::chrono::milliseconds(m_started.elapsed());

    AnswerJob job;
    job.body = std::move(answer.body);
    const bool tooLarge = outcome.error == SocketErrors::TooLarge;
    if (tooLarge && m_use == Use::Counting)
        job.body = QByteArray(); // nothing to count: its memory goes back now
    else if (tooLarge)
        job.body.prepend(TooLargeLine(outcome).toUtf8() + "\n\n");
    else if (m_use == Use::Window && m_report != QLatin1String(ActiveRequests))
        job.body.prepend(DiagnosisAbovePage(outcome, m_proxy, m_port));
    // The answer becomes what the report asked for needs, whatever is chosen by now; a window
    // shows one that was too large as what came of it.
    const bool connections = m_report == QLatin1String(ActiveRequests) && !tooLarge;
    if (m_use == Use::Window) {
        job.kind = connections ? AnswerJob::Kind::ActiveRequests : AnswerJob::Kind::Text;
        job.titles = m_titles;
        job.options = m_options;
    } else {
        job.kind = connections ? AnswerJob::Kind::Readings : AnswerJob::Kind::Body;
    }
    job.previous = m_previous;
    const AnalysisOptions options = job.options;
    m_jobs.run([job = std::move(job)]() mutable { return PrepareAnswer(std::move(job)); },
        [this, outcome, options, generation = m_generation](PreparedAnswer prepared) mutable {
            if (generation == m_generation)
                onAnswerPrepared(std::move(outcome), std::move(prepared), options);
        });
    emit fetched(outcome);
}

void ProxySession::onAnswerPrepared(
    FetchOutcome outcome, PreparedAnswer prepared, const AnalysisOptions &options)
{
    if (prepared.kind == AnswerJob::Kind::ActiveRequests) {
        m_shownOptions = options;
        m_titles = prepared.table.hasTitles();
    }
    if (prepared.snapshot) {
        const ConnectionSnapshot measuredAgainst = m_previous;
        if (prepared.kind == AnswerJob::Kind::ActiveRequests) {
            m_gridReport = *prepared.snapshot;
            m_shown = Shown {m_gridReport, measuredAgainst};
            prepared.speeds.addTo(m_history, m_clock());
        }
        // Only a whole report is measured against: an error page, or a report cut short, would
        // make every connection of the next one new.
        if (outcome.error == 0 && outcome.statusCode() == 200) {
            m_previous = *prepared.snapshot;
            // The report before last is no longer measured against: the next answer is received
            // into its storage, so a refresh writes into memory the program has already.
            m_fetcher->recycle(measuredAgainst.report());
        }
    }
    m_lastRcvdCount = 0; // the next tick shows the whole count as what arrived
    setBusy(false);

    SessionAnswer answer {std::move(outcome), std::move(prepared)};
    emit answerReady(answer);
    if (answer.answer.kind == AnswerJob::Kind::ActiveRequests && answer.answer.snapshot)
        emit historyChanged();
    rearrange(); // the options may have changed while the answer was being made
    startNextRequest();
}

void ProxySession::rearrange()
{
    if (m_use != Use::Window || !m_shown || m_busy || m_rearranging || m_options == m_shownOptions)
        return; // now or never needed, or with the next answer
    AnswerJob job;
    job.kind = AnswerJob::Kind::ActiveRequests;
    job.body = m_shown->report.report();
    job.previous = m_shown->measuredAgainst;
    job.titles = m_titles;
    job.options = m_options;
    const AnalysisOptions options = m_options;
    m_rearranging = true;
    m_jobs.run([job = std::move(job)]() mutable { return PrepareAnswer(std::move(job)); },
        [this, options, generation = m_generation](const PreparedAnswer &prepared) {
            if (generation != m_generation)
                return;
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

void ProxySession::onPasswordWanted(const PasswordQuestion &question)
{
    emit passwordWanted(question);
    ManagerClient &client = m_fetcher->manager();
    if (!m_passwords) {
        client.finishWithoutCredentials();
        return;
    }
    const quint64 serial = ++m_passwordSerial;
    m_askedKey = question.proxy;
    m_passwords->ask(question,
        [session = QPointer<ProxySession>(this), serial](std::optional<ManagerCredentials> given) {
            if (!session || session->m_passwordSerial != serial)
                return;
            session->m_askedKey.clear();
            ManagerClient &manager = session->m_fetcher->manager();
            if (given)
                manager.retryWithCredentials(*given);
            else
                manager.finishWithoutCredentials();
        });
}

void ProxySession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}
