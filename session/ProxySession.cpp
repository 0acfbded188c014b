// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxySession.h"

#include "PasswordSource.h"
#include "net/HttpCli.h"
#include "net/SocketErrors.h"
#include "util/Errors.h"

#include <QPointer>
#include <algorithm>

ProxySession::ProxySession(QObject *parent, AnalysisPool &pool)
    : QObject(parent), m_http(new HttpCli(this)), m_manager(new ManagerClient(*m_http, this)),
      m_jobs(pool, this)
{
    setObjectName(QStringLiteral("Session"));
    m_http->setObjectName(QStringLiteral("HttpCli1"));
    m_manager->setObjectName(QStringLiteral("Manager"));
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

void ProxySession::setMaxAnswerSize(qint64 bytes)
{
    m_maxAnswerSize = std::max<qint64>(bytes, 0);
}

void ProxySession::setTimeLimit(std::chrono::milliseconds limit)
{
    m_timeLimit = std::max(limit, std::chrono::milliseconds(0));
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
    fetchStarting();
    m_report = report;
    setBusy(true);
    QByteArray storage = std::exchange(m_spare, QByteArray());
    // A little more than the last body, within the limit.
    const qsizetype last =
        qsizetype(std::min<qint64>(m_lastSizes.value(report), m_maxAnswerSize / 9 * 8));
    if (last > storage.capacity() || !storage.isDetached()) {
        // Fresh room rather than a copy of bytes that are someone else's, or of the old body: a
        // little more than the last body, so that a report that keeps its size needs no growth
        // on the way (which would hold the old room and the new at once).
        storage = QByteArray();
        storage.reserve(last + last / 8);
    }
    try {
        m_manager->get(
            {report, m_proxy, m_port, byHand, m_maxAnswerSize, m_timeLimit}, std::move(storage));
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
    setBusy(false);
}

bool ProxySession::busy() const
{
    return m_busy;
}

AnswerWork ProxySession::workFor(const FetchedAnswer &answer, QByteArray body)
{
    // An answer stopped at the limit is nothing to read: its memory goes back now.
    if (answer.error == SocketErrors::TooLarge)
        body = QByteArray();
    if (answer.report == QLatin1String(ActiveRequests))
        return [body = std::move(body), previous = m_previous]() mutable {
            return PrepareReadings(std::move(body), previous);
        };
    return [body = std::move(body)]() mutable {
        return PrepareBody(std::move(body));
    };
}

void ProxySession::answerMade(const PreparedAnswer &, const ConnectionSnapshot &) { }

void ProxySession::analyse(AnswerWork work, std::function<void(PreparedAnswer)> done)
{
    m_jobs.run(std::move(work),
        [this, done = std::move(done), generation = m_generation](PreparedAnswer prepared) {
            if (generation == m_generation)
                done(std::move(prepared));
        });
}

void ProxySession::onAnswered(const FetchedAnswer &answer)
{
    // The room the next answer of this report is given at once: none for one that was too large.
    if (answer.error == SocketErrors::TooLarge)
        m_lastSizes.remove(m_report);
    else
        m_lastSizes.insert(m_report, answer.body.size());
    FetchedAnswer outcome = answer;
    // The answer becomes what the report asked for needs, whatever is shown by now.
    AnswerWork work = workFor(outcome, std::exchange(outcome.body, QByteArray()));
    analyse(std::move(work), [this, outcome](PreparedAnswer prepared) mutable {
        onAnswerPrepared(std::move(outcome), std::move(prepared));
    });
    emit fetched(outcome);
}

void ProxySession::onAnswerPrepared(FetchedAnswer outcome, PreparedAnswer prepared)
{
    const ConnectionSnapshot measuredAgainst = m_previous;
    // Only a whole report is measured against: an error page, or a report cut short, would make
    // every connection of the next one new.
    const ConnectionSnapshot *made = prepared.snapshot();
    if (made && outcome.error == 0 && outcome.statusCode() == 200) {
        m_previous = *made;
        // The report before last is no longer measured against: the next answer is received
        // into its storage, so a refresh writes into memory the program has already.
        m_spare = measuredAgainst.report();
    }
    setBusy(false);
    const SessionAnswer answer {std::move(outcome), std::move(prepared)};
    answerMade(answer.answer, measuredAgainst);
    emit answerReady(answer);
    startNextRequest();
}

qint32 ProxySession::rcvdCount() const
{
    return m_manager->rcvdCount();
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
