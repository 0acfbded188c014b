// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/HttpCli.h"
#include "net/ManagerClient.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

// What one fetch of a report ended with.
struct FetchedAnswer
{
    QByteArray body; // every body byte received, also when the request failed on the way
    QList<QByteArray> header; // the header lines, status line first; empty when none came
    quint16 error = 0; // 0, or one of SocketErrors
    qint32 byteCount = 0; // body bytes received, up to 2^31 - 1
    // This machine's address as the proxy saw it (null when it never connected), and the request
    // form the answer came to.
    QHostAddress localAddress;
    ManagerClient::Form form = ManagerClient::Form::CacheObject;
    bool credentialsSent = false; // the cache manager's password went with the last request
    bool proxyLoginSent = false; // the proxy's login did
    qint64 maxBody = HttpCli::NoBodyLimit; // the most the body could hold (setMaxAnswerSize)
};

// Fetches cache manager reports one at a time and hands each answer over whole. It owns the HTTP
// client ("HttpCli1") and the cache manager client ("Manager") that drives it, and the buffer the
// body is received into: nobody else writes into it, and the answer leaves with takeAnswer(), so
// the body is never shared while it is being received or handed on. Runs on the caller's thread
// and never touches a widget.
//
// fetch() starts; headerData() comes for the lines the user may see as they arrive; answered()
// comes exactly once per fetch, after which takeAnswer() gives the answer. A password question
// goes through manager(). The storage of an answer no longer needed can be given back with
// recycle(): the next answer is received into it, so a refresh writes into memory the program
// already has rather than into fresh pages. Where that storage is too small for the same
// report's last body, or there is none, the body's room is made at the start for a little more
// than that body, so that a report that keeps its size needs no growth on the way (which would
// hold the old room and the new at once).
class ReportFetcher : public QObject
{
    Q_OBJECT

public:
    explicit ReportFetcher(QObject *parent = nullptr);
    // Ends a running fetch without any signal.
    ~ReportFetcher() override;

    // Starts fetching and returns at once; no signal comes from inside this call. Throws Error
    // while busy(); nothing is started then.
    void fetch(const ManagerRequest &request);
    // Ends a running fetch at once, without any signal; its answer is dropped.
    void abort();
    // From fetch() until answered() (or abort), waiting for a password included.
    bool busy() const;

    // The answer of the last fetch once answered() has come; empty before and after it is taken.
    FetchedAnswer takeAnswer();
    // Storage for the next answer's body; its bytes do not matter.
    void recycle(QByteArray storage);
    // The most body bytes an answer may hold (HttpCli::setMaxBody), from the next fetch on. An
    // answer stopped there ends with SocketErrors::TooLarge; its size is not kept for the next
    // one's room.
    void setMaxAnswerSize(qint64 bytes);
    // The longest one request may take (HttpCli::setTimeLimit); 0 for none.
    void setTimeLimit(std::chrono::milliseconds limit);

    // While a fetch runs and after: the body bytes received so far and the header lines, as
    // ManagerClient shows them (none while an answer that may be repeated is held back).
    qint32 rcvdCount() const;
    const QList<QByteArray> &rcvdHeader() const;

    ManagerClient &manager() { return *m_manager; }

signals:
    // A header line the user may see has arrived (ManagerClient::headerData).
    void headerData();
    void answered();

private:
    void onRequestDone(quint16 error);

    HttpCli *m_http; // children, found by their names "HttpCli1" and "Manager"
    ManagerClient *m_manager;
    FetchedAnswer m_answer;
    QByteArray m_spare;
    QString m_report; // of the fetch under way
    QHash<QString, qsizetype> m_lastSizes; // body bytes of each report's last answer
    qint64 m_maxAnswerSize = HttpCli::NoBodyLimit;
};
