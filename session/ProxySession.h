// SPDX-License-Identifier: GPL-3.0-or-later
// The session layer: one proxy's whole work, on Qt Core and Network, without widgets. It may use
// monitor, net and util; the windows (ui) and the programs without a window use it.
#pragma once

#include "AnalysisPool.h"
#include "GridSource.h"
#include "monitor/AnalysisOptions.h"
#include "monitor/AnswerJob.h"
#include "monitor/ConnectionSnapshot.h"
#include "monitor/RefreshSchedule.h"
#include "monitor/SpeedHistory.h"
#include "net/ManagerClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class PasswordSource;
class ReportFetcher;

// How one fetch of a report ended, before anything was made of its body.
struct FetchOutcome
{
    QString report; // the report asked for
    quint16 error = 0; // 0, or the socket error (net/SocketErrors.h)
    qint32 byteCount = 0; // body bytes received
    QList<QByteArray> header; // the answer's header lines, status line first; none without one
    std::chrono::milliseconds duration {0}; // from the fetch's start to its end
    // This machine's address as the proxy saw it (null when it never connected), and the request
    // form the answer came to (after Squid 7's refusal of the first, the second).
    QHostAddress localAddress;
    ManagerClient::Form form = ManagerClient::Form::CacheObject;
    bool credentialsSent = false; // the cache manager's password went with the last request
    bool proxyLoginSent = false; // the proxy's login did
    // The most bytes the body could hold: an answer stopped there ended with
    // SocketErrors::TooLarge, `byteCount` of it received.
    qint64 maxBody = std::numeric_limits<qint64>::max();

    // The status code of the status line ("HTTP/1.0 403 Forbidden": 403); 0 without one, or for
    // a first line that is none (StatusCodeOf).
    int statusCode() const;
    // A header field's value ("X-Squid-Error"), letter case of the name ignored; empty if none.
    QByteArray headerValue(QByteArrayView name) const;
};

// A fetched answer made into what its report is shown or counted as.
struct SessionAnswer
{
    FetchOutcome fetch;
    // What the body became, by the report asked for: the text view's text or the grid's rows
    // (Use::Window), the body or the connections as numbers (Use::Counting). `answer.error` says
    // what went wrong making it. The text of a 400, 403 or 407 begins with the refusal's
    // diagnosis (RefusalDiagnosis.h), then Squid's page.
    PreparedAnswer answer;
};

// One ticking of the window's one-second heartbeat, as the session sees it.
struct SessionTick
{
    bool turn = false; // a turn of auto-refresh by the schedule
    qint32 received = 0; // body bytes of the current (or last) fetch
    // What the previous tick read, or 0 when a fetch has ended since: received less this is what
    // arrived in between (negative when a new fetch began since).
    qint32 previous = 0;
};

// Everything the program knows and does for one proxy: its address, the request form and
// password it wants (through ManagerClient), the reports asked for, the answers made into text,
// grid rows or numbers off the caller's thread (on a shared AnalysisPool), the snapshot the next
// active_requests answer is measured against, re-arranging the last table with other options,
// the speed history, and the schedule and meter of a one-second heartbeat. A window, a list of
// proxies or a program without a window holds one per proxy, shows what it says and passes the
// user's acts on; the session never touches a widget.
//
// A fetch runs from fetch() (or a queued request's turn) until answerReady: busy() all that time,
// waiting for a password included. Its answer is made into what the report that was asked for
// needs, whatever the caller shows meanwhile. Signals come on the session's thread, never from
// inside a call.
class ProxySession : public GridSource
{
    Q_OBJECT

public:
    enum class Use {
        Window, // text reports as the text view's text, active_requests as the grid's rows
        Counting, // text reports as their bodies, active_requests as ConnectionReadings
    };
    // Milliseconds since the epoch, for the speed history.
    using Clock = std::function<qint64()>;

    static constexpr const char *ActiveRequests = "active_requests";

    explicit ProxySession(Use use, QObject *parent = nullptr,
        AnalysisPool &pool = AnalysisPool::shared(), Clock clock = {});
    // Ends a fetch under way and drops a job's result: no signal comes any more.
    ~ProxySession() override;

    Use use() const { return m_use; }

    // The proxy, as typed: a name or address (or "host:port", whose port then counts) and a port.
    void setProxy(const QString &proxy, const QString &port);
    QString proxy() const { return m_proxy; }
    QString port() const { return m_port; }
    // "host:port", the key the proxy's request form and credentials are kept under.
    QString proxyKey() const;

    // Asked whenever the proxy wants a password; none: a 401 is the answer. Not owned; must
    // outlive the session or be replaced first.
    void setPasswordSource(PasswordSource *source);

    // The most bytes one answer's body may hold, from the next fetch on; none until set. An
    // answer stopped there ends with SocketErrors::TooLarge and its memory goes back at once: a
    // counting session makes nothing of it, a window's shows what came as text, with the line
    // TooLargeLine() above it, whatever the report.
    void setMaxAnswerSize(qint64 bytes);
    qint64 maxAnswerSize() const { return m_maxAnswerSize; }
    // The longest one request may take (HttpCli::setTimeLimit), from the next fetch on; 0 (the
    // start) for none. A request still under way then ends as a timeout (SocketErrors::TimedOut).
    // A password question the user answers is no part of it: the repeat has the limit anew.
    void setTimeLimit(std::chrono::milliseconds limit);

    // Fetches `report` now. `byHand` false for the fetches of auto-refresh, which a password
    // question the user declined does not ask again. Throws Error while busy(); nothing starts.
    void fetch(const QString &report, bool byHand = true);
    // Fetches `report` after the fetches before it; a report already waiting is not asked twice.
    void request(const QString &report);
    // Ends a fetch under way and drops the requests waiting, without answerReady.
    void abort();
    // From the start of a fetch until its answerReady.
    bool busy() const;
    // The reports waiting for their turn.
    int waitingRequests() const { return int(m_waiting.size()); }

    // While a fetch runs and after it: the body bytes received so far and the header lines.
    qint32 rcvdCount() const;
    const QList<QByteArray> &rcvdHeader() const;
    ManagerClient &manager();

    // The heartbeat: counts a tick of the auto-refresh schedule and reads the transfer meter.
    SessionTick tick();
    // Reads the auto-refresh period from its text (RefreshSchedule::setPeriodText).
    void setPeriodText(const QByteArray &text);
    const RefreshSchedule &schedule() const { return m_schedule; }

    // How the grid's rows are ordered, grouped and filtered (Use::Window). A change re-arranges
    // the table last shown at once, off this thread, against the same previous report: the speeds
    // stay, the history gets no point, and busy() stays as it is; tableRearranged then brings the
    // rows. While a fetch runs, or when no table is shown, the change comes with the next answer.
    void setOptions(const AnalysisOptions &options) override;
    const AnalysisOptions &options() const { return m_options; }
    // A re-arrangement is under way: its tableRearranged is still to come.
    bool rearranging() const { return m_rearranging; }
    // The options of the table last handed out (answerReady or tableRearranged).
    const AnalysisOptions &shownOptions() const { return m_shownOptions; }

    // The snapshot of the last whole active_requests answer (a 200, received to its end) analysed
    // to its end: the next is measured against it.
    const ConnectionSnapshot &previous() const { return m_previous; }
    // The snapshot of the last active_requests answer shown as a grid, whole or not: the grid's
    // connections are read from its report.
    const ConnectionSnapshot &shownReport() const { return m_gridReport; }
    // The download and upload speeds of every refresh, for the speed history's window.
    const SpeedHistory &history() const override { return m_history; }

signals:
    // A header line of the answer has arrived (see rcvdHeader()).
    void headerData();
    // The fetch has ended; what it becomes follows with answerReady.
    void fetched(const FetchOutcome &outcome);
    // The fetch's answer, made into what its report needs. busy() is false from here on.
    void answerReady(const SessionAnswer &answer);
    // The proxy wants a password; the PasswordSource is asked (this signal is for observers).
    void passwordWanted(const PasswordQuestion &question);
    void busyChanged(bool busy);

private:
    void startFetch(const QString &report, bool byHand);
    void startNextRequest();
    void onAnswered();
    void onAnswerPrepared(
        FetchOutcome outcome, PreparedAnswer prepared, const AnalysisOptions &options);
    void onPasswordWanted(const PasswordQuestion &question);
    void rearrange();
    void setBusy(bool busy);

    const Use m_use;
    Clock m_clock;
    ReportFetcher *m_fetcher; // a child, "Fetcher"
    AnalysisQueue<PreparedAnswer> m_jobs;
    PasswordSource *m_passwords = nullptr;
    quint64 m_passwordSerial = 0; // tells the question asked last from earlier ones
    QString m_askedKey; // the proxy of a question not yet answered

    QString m_proxy;
    QString m_port;
    qint64 m_maxAnswerSize = std::numeric_limits<qint64>::max();
    QString m_report; // of the fetch under way
    QElapsedTimer m_started;
    std::vector<QString> m_waiting; // requests after the one under way
    bool m_busy = false;
    quint64 m_generation = 0; // counts aborts: a job begun before one is dropped

    RefreshSchedule m_schedule;
    qint32 m_lastRcvdCount = 0; // the meter's count at the previous tick, 0 after a completion

    AnalysisOptions m_options;
    AnalysisOptions m_shownOptions;
    ConnectionSnapshot m_previous;
    ConnectionSnapshot m_gridReport;
    // The report last shown as a grid and the one it was measured against, while a
    // re-arrangement may use them: until the next fetch starts, whose body is received into the
    // storage of the report before last.
    struct Shown
    {
        ConnectionSnapshot report;
        ConnectionSnapshot measuredAgainst;
    };
    std::optional<Shown> m_shown;
    bool m_titles = false; // a grid was filled: its title row shows the titles
    bool m_rearranging = false;
    SpeedHistory m_history;
};
