// SPDX-License-Identifier: GPL-3.0-or-later
// The session layer: one proxy's whole work, on Qt Core and Network, without widgets. It may use
// monitor, net and util; the windows (ui) and the programs without a window use it.
#pragma once

#include "AnalysisPool.h"
#include "monitor/ConnectionSnapshot.h"
#include "monitor/PreparedAnswer.h"
#include "net/FetchedAnswer.h"
#include "net/ManagerClient.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <vector>

class HttpCli;
class PasswordSource;

// A fetched answer made into what its report is shown or counted as.
struct SessionAnswer
{
    FetchedAnswer fetch; // without its body, which went into `answer`
    // What the body became, by the report asked for and by whoever holds the session: for a
    // ProxySession a BodyAnswer, or for active_requests ConnectionReadings; for a WindowSession a
    // TextAnswer or a GridAnswer. `answer.error` says what went wrong making it.
    PreparedAnswer answer;
};

// The work that makes an answer's body into what it is for, run on a worker.
using AnswerWork = std::function<PreparedAnswer()>;

// What every holder of one proxy needs, a window, a list of proxies or a program without a
// window alike: its address, the request form and password it wants (through ManagerClient,
// which drives the HTTP client), the reports asked for one after another, the answers made into
// what they are for off the caller's thread (on a shared AnalysisPool), and the snapshot the next
// active_requests answer is measured against. Made as it is, it makes a text report into its body
// and active_requests into ConnectionReadings; a window's session (WindowSession) makes them into
// what a window shows. It never touches a widget.
//
// A fetch runs from fetch() (or a queued request's turn) until answerReady: busy() all that time,
// waiting for a password included; busyChanged(false) comes right before answerReady, or alone
// after abort() or a fetch that could not start. Its answer is made into what the report that was
// asked for needs, whatever the caller shows meanwhile. Signals come on the session's thread,
// never from inside a call.
class ProxySession : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ActiveRequests = "active_requests";

    explicit ProxySession(QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared());
    // Ends a fetch under way and drops a job's result: no signal comes any more.
    ~ProxySession() override;

    // The proxy, as typed: a name or address (or "host:port", whose port then counts) and a port.
    void setProxy(const QString &proxy, const QString &port);
    QString proxy() const { return m_proxy; }
    QString port() const { return m_port; }
    // "host:port", the key the proxy's request form and credentials are kept under.
    QString proxyKey() const;

    // Asked whenever the proxy wants a password; none: a 401 is the answer. Not owned; must
    // outlive the session or be replaced first.
    void setPasswordSource(PasswordSource *source);

    // The most bytes one answer's body may hold (HttpRequest::maxBody), from the next fetch on;
    // none until set. An answer stopped there ends with SocketErrors::TooLarge; its memory goes
    // back at once, and no room is kept for it: a ProxySession makes nothing of it, a
    // WindowSession shows what came as text, with TooLargeLine() above it, whatever the report.
    void setMaxAnswerSize(qint64 bytes);
    qint64 maxAnswerSize() const { return m_maxAnswerSize; }
    // The longest one request may take (HttpRequest::timeLimit), from the next fetch on; 0 (the
    // start) for none. A request still under way then ends as a timeout (SocketErrors::TimedOut).
    // A password question the user answers is no part of it: the repeat has the limit anew.
    void setTimeLimit(std::chrono::milliseconds limit);

    // Fetches `report` now. `byHand` false for the fetches of auto-refresh, which a password
    // question the user declined does not ask again. Throws Error while busy(); nothing starts.
    void fetch(const QString &report, bool byHand = true);
    // Fetches `report` after the fetches before it; a report already waiting is not asked twice.
    void request(const QString &report);
    // Ends a fetch under way and drops the requests waiting and every job's result, without
    // answerReady.
    virtual void abort();
    // From the start of a fetch until its answerReady.
    bool busy() const;
    // The reports waiting for their turn.
    int waitingRequests() const { return int(m_waiting.size()); }

    // The snapshot of the last whole active_requests answer (a 200, received to its end) analysed
    // to its end: the next is measured against it.
    const ConnectionSnapshot &previous() const { return m_previous; }

signals:
    // A header line of the answer has arrived, the status line first.
    void headerData(const QByteArray &line);
    // The fetch has ended; what it becomes follows with answerReady. The body is not in it.
    void fetched(const FetchedAnswer &answer);
    // The fetch's answer, made into what its report needs. busy() is false from here on.
    void answerReady(const SessionAnswer &answer);
    // The proxy wants a password; the PasswordSource is asked (this signal is for observers).
    void passwordWanted(const PasswordQuestion &question);
    void busyChanged(bool busy);

protected:
    // What the body of `answer` (the answer to answer.report) is to become, decided on the
    // session's thread once it has come, and made on a worker: here the body as it came, or for
    // active_requests its connections as numbers measured against previous().
    virtual AnswerWork workFor(const FetchedAnswer &answer, QByteArray body);
    // What the answer was made into, right before answerReady hands it over: what a holder keeps
    // of it. `measuredAgainst` is the snapshot an active_requests answer was measured against
    // (previous() until now).
    virtual void answerMade(const PreparedAnswer &made, const ConnectionSnapshot &measuredAgainst);
    // A fetch begins: its body is received into the storage of the report before last, which
    // must have no other holder by then to be written into.
    virtual void fetchStarting() { }

    // Runs `work` after the work before it, off this thread; `done` gets what it made, on this
    // thread, unless abort() comes first.
    void analyse(AnswerWork work, std::function<void(PreparedAnswer)> done);
    // The body bytes of the fetch under way (or the last) received so far: 0 while an answer
    // that may be repeated is held back.
    qint32 rcvdCount() const;

private:
    void startFetch(const QString &report, bool byHand);
    void startNextRequest();
    void onAnswered(const FetchedAnswer &answer);
    void onAnswerPrepared(FetchedAnswer outcome, PreparedAnswer prepared);
    void onPasswordWanted(const PasswordQuestion &question);
    void setBusy(bool busy);

    HttpCli *m_http; // children, "HttpCli1" and "Manager"
    ManagerClient *m_manager;
    // Storage for the next answer's body: the report before last's, which the last no longer
    // needs; and the size of each report's last body, to make room for the next at once.
    QByteArray m_spare;
    QHash<QString, qsizetype> m_lastSizes;
    AnalysisQueue<PreparedAnswer> m_jobs;
    PasswordSource *m_passwords = nullptr;
    quint64 m_passwordSerial = 0; // tells the question asked last from earlier ones
    QString m_askedKey; // the proxy of a question not yet answered

    QString m_proxy;
    QString m_port;
    qint64 m_maxAnswerSize = std::numeric_limits<qint64>::max();
    std::chrono::milliseconds m_timeLimit {0};
    QString m_report; // of the fetch under way
    std::vector<QString> m_waiting; // requests after the one under way
    bool m_busy = false;
    quint64 m_generation = 0; // counts aborts: a job begun before one is dropped

    ConnectionSnapshot m_previous;
};
