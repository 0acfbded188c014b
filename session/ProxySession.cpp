// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxySession.h"

#include "PasswordSource.h"
#include "RefusalDiagnosis.h"
#include "net/HttpCli.h"
#include "net/HttpHeader.h"
#include "util/Errors.h"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

namespace {

// For a refusal the text view shows: what it means and what to change, above Squid's own page.
// Squid's pages of the other refusals say enough, or the password dialog has come first.
QByteArray DiagnosisAbovePage(
    const FetchedAnswer &outcome, const QString &proxy, const QString &port)
{
    const int status = outcome.statusCode();
    if (outcome.error != 0 || (status != 400 && status != 403 && status != 407))
        return {};
    return DiagnoseFetch(outcome, proxy, port).text().toUtf8() + "\n\n" + QByteArray(72, '-')
        + "\n\n";
}

} // namespace

ProxySession::ProxySession(Use use, QObject *parent, AnalysisPool &pool, Clock clock)
    : GridSource(parent), m_use(use), m_clock(std::move(clock)), m_http(new HttpCli(this)),
      m_manager(new ManagerClient(*m_http, this)), m_jobs(pool, this)
{
    setObjectName(QStringLiteral("Session"));
    m_http->setObjectName(QStringLiteral("HttpCli1"));
    m_manager->setObjectName(QStringLiteral("Manager"));
    if (!m_clock)
        m_clock = [] {
            return QDateTime::currentMSecsSinceEpoch();
        };
    connect(m_manager, &ManagerClient::headerData, this, &ProxySession::headerData);
    connect(m_manager, &ManagerClient::requestDone, this, &ProxySession::onAnswered);
    connect(m_manager, &ManagerClient::passwordWanted, this, &ProxySession::onPasswordWanted);
}

ProxySession::~ProxySession()
{
    if (m_passwords && !m_askedKey.isEmpty())
        m_passwords->dismiss(m_askedKey);
    // The manager goes before the client it drives (children go in the order they came).
    m_manager->disconnect(this);
    m_manager->abort();
    delete m_manager;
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

void ProxySession::fetch(const QString &report, bool byHand)
{
    if (busy())
        throw BusyError();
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
    setBusy(true);
    QByteArray storage = std::exchange(m_spare, QByteArray());
    const qsizetype last = m_lastSizes.value(report);
    if (last > storage.capacity() || !storage.isDetached()) {
        // Fresh room rather than a copy of bytes that are someone else's, or of the old body: a
        // little more than the last body, so that a report that keeps its size needs no growth
        // on the way (which would hold the old room and the new at once).
        storage = QByteArray();
        storage.reserve(last + last / 8);
    }
    try {
        m_manager->get({report, m_proxy, m_port, byHand}, std::move(storage));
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
    m_manager->abort();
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
    return m_manager->rcvdCount();
}

SessionTick ProxySession::tick()
{
    SessionTick tick;
    tick.turn = m_schedule.tick();
    tick.received = m_manager->rcvdCount();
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

void ProxySession::onAnswered(const FetchedAnswer &answer)
{
    m_lastSizes.insert(m_report, answer.body.size());
    FetchedAnswer outcome = answer;
    AnswerJob job;
    job.body = std::exchange(outcome.body, QByteArray());
    if (m_use == Use::Window && m_report != QLatin1String(ActiveRequests)) {
        const QByteArray diagnosis = DiagnosisAbovePage(outcome, m_proxy, m_port);
        if (!diagnosis.isEmpty())
            job.body.prepend(diagnosis);
    }
    // The answer becomes what the report asked for needs, whatever is chosen by now.
    const bool connections = m_report == QLatin1String(ActiveRequests);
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
    FetchedAnswer outcome, PreparedAnswer prepared, const AnalysisOptions &options)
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
            m_spare = measuredAgainst.report();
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
    if (!m_passwords) {
        m_manager->finishWithoutCredentials();
        return;
    }
    const quint64 serial = ++m_passwordSerial;
    m_askedKey = question.proxy;
    m_passwords->ask(question,
        [session = QPointer<ProxySession>(this), serial](std::optional<ManagerCredentials> given) {
            if (!session || session->m_passwordSerial != serial)
                return;
            session->m_askedKey.clear();
            if (given)
                session->m_manager->retryWithCredentials(*given);
            else
                session->m_manager->finishWithoutCredentials();
        });
}

void ProxySession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}
