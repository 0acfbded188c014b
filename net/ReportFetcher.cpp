// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportFetcher.h"

#include "util/Errors.h"

#include <algorithm>
#include <utility>

ReportFetcher::ReportFetcher(QObject *parent)
    : QObject(parent), m_http(new HttpCli(this)), m_manager(new ManagerClient(*m_http, this))
{
    m_http->setObjectName(QStringLiteral("HttpCli1"));
    m_manager->setObjectName(QStringLiteral("Manager"));
    connect(m_manager, &ManagerClient::headerData, this, &ReportFetcher::headerData);
    connect(m_manager, &ManagerClient::requestDone, this, &ReportFetcher::onRequestDone);
}

ReportFetcher::~ReportFetcher()
{
    // The manager goes before the client it drives (children go in the order they came).
    m_manager->disconnect(this);
    m_manager->abort();
    delete m_manager;
}

void ReportFetcher::fetch(const ManagerRequest &request)
{
    if (busy())
        throw Error(QStringLiteral("The HTTP client is busy with another request"));
    m_answer = {};
    QByteArray storage = std::exchange(m_spare, QByteArray());
    const qsizetype last = qsizetype(std::min<qint64>(m_lastSizes.value(request.report),
        m_maxAnswerSize - m_maxAnswerSize / 9)); // a little more than it, within the limit
    if (last > storage.capacity() || !storage.isDetached()) {
        // Fresh room rather than a copy of bytes that are someone else's, or of the old body.
        storage = QByteArray();
        storage.reserve(last + last / 8);
    }
    m_http->setBodyStorage(std::move(storage));
    m_report = request.report;
    m_manager->get(request);
}

void ReportFetcher::abort()
{
    m_manager->abort();
}

bool ReportFetcher::busy() const
{
    return m_manager->busy();
}

FetchedAnswer ReportFetcher::takeAnswer()
{
    return std::exchange(m_answer, {});
}

void ReportFetcher::recycle(QByteArray storage)
{
    m_spare = std::move(storage);
}

void ReportFetcher::setTimeLimit(std::chrono::milliseconds limit)
{
    m_http->setTimeLimit(limit);
}

void ReportFetcher::setMaxAnswerSize(qint64 bytes)
{
    m_maxAnswerSize = std::max<qint64>(bytes, 0);
    m_http->setMaxBody(m_maxAnswerSize);
}

qint32 ReportFetcher::rcvdCount() const
{
    return m_manager->rcvdCount();
}

const QList<QByteArray> &ReportFetcher::rcvdHeader() const
{
    return m_manager->rcvdHeader();
}

void ReportFetcher::onRequestDone(quint16 error)
{
    // The room the next answer of this report is given at once: not for one that was too large.
    if (error == SocketErrors::TooLarge)
        m_lastSizes.remove(m_report);
    else
        m_lastSizes.insert(m_report, m_http->body().size());
    m_answer = {m_http->takeBody(), m_manager->rcvdHeader(), error, m_manager->rcvdCount(),
        m_http->localAddress(), m_manager->lastForm(), m_manager->sentCredentials(),
        m_manager->sentProxyLogin(), m_maxAnswerSize};
    emit answered();
}
