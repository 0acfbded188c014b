// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/FetchedAnswer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <limits>

class HttpCli;

// What a password-protected cache manager is given. Squid compares only the password; the user
// name may be empty.
struct ManagerCredentials
{
    QString user; // holds no ':', which would end it early
    QString password;

    // "Basic " and the base64 of the UTF-8 bytes of user, ":", password.
    QByteArray basicAuthorization() const;
};

// One report to fetch, with the proxy texts as the user typed them.
struct ManagerRequest
{
    QString report;
    QString proxy;
    QString port;
    bool byHand = true; // false for a fetch of auto-refresh
    // The most body bytes each attempt's answer may hold, and the longest each may take
    // (HttpRequest::maxBody, HttpRequest::timeLimit): a repeat after a password has them anew.
    qint64 maxBody = std::numeric_limits<qint64>::max();
    std::chrono::milliseconds timeLimit {0};
};

// A 401 that asks for the cache manager's password, or a 407 that asks for the proxy's own login
// (a proxy whose users log in before any request, the manager's included), for whoever can ask
// the user. The two are kept apart: a proxy may want both, one after the other.
struct PasswordQuestion
{
    enum class Kind {
        Manager, // 401: sent as Authorization
        Proxy, // 407: sent as Proxy-Authorization
    };

    QString proxy; // "host:port" of the proxy, the key its form and credentials are kept under
    QString report;
    bool rejected = false; // the request carried credentials, and the proxy refused them
    bool byHand = true; // the request's ManagerRequest::byHand
    Kind kind = Kind::Manager;
};
Q_DECLARE_METATYPE(PasswordQuestion)

// Fetches one cache manager report at a time through an HTTP client, in the request form the
// proxy answers and with the password it wants. Whoever calls get() sees one request: one
// requestDone, and the header lines and byte count of the answer that ends it, whatever was
// repeated on the way. Runs on the caller's thread and never touches a widget.
//
// Two request forms: "GET cache_object://localhost/<report>", which Squid 2.x to 6.x answer and
// every proxy is first asked in, and "GET /squid-internal-mgr/<report>" with the proxy's
// "host:port" in the Host line, which Squid 3.2 and later answer and Squid 7 alone of the two. A
// password goes in an Authorization line, a proxy's login in a Proxy-Authorization line, never
// into the URL, so that they never reach the proxy's access log.
//
// A proxy that answers the cache_object form with 400 and "X-Squid-Error: ERR_INVALID_URL" (Squid
// 7, which dropped that scheme) is asked again at once in the origin form, and in that form from
// then on, for as long as this object lives; a refusal of the origin form is the answer.
//
// A 401 with a Basic challenge (WWW-Authenticate) emits passwordWanted and waits:
// retryWithCredentials() repeats the request with them and keeps them for the proxy (in memory
// only), finishWithoutCredentials() makes the 401 the answer. Credentials the proxy refuses are
// forgotten. A 401 without a challenge (a Squid built without Basic authentication, which never
// reads a password) is the answer. A 407 with a Basic challenge (Proxy-Authenticate) goes the same
// way with a question of Kind::Proxy, and its credentials are kept apart and sent as
// Proxy-Authorization; a 407 without one is the answer.
//
// An answer that may be repeated (a 400 to the cache_object form, any 401 or 407) is held back
// until it is known to be the last: until then headerData is not emitted and rcvdCount() reads 0.
// requestDone hands over the answer that is the last, with what was asked and how filled in.
class ManagerClient : public QObject
{
    Q_OBJECT

public:
    using Form = ManagerForm;

    // Drives `http`, which must outlive this object and be used by no one else.
    explicit ManagerClient(HttpCli &http, QObject *parent = nullptr);

    // Starts fetching and returns at once; no signal comes from inside this call. The body is
    // received by the HTTP client, into `storage` (its bytes do not matter) on the first attempt.
    // Throws Error while busy(); nothing is started then.
    void get(const ManagerRequest &request, QByteArray storage = {});
    // Ends a running request at once, without any signal.
    void abort();
    // From get() until requestDone is emitted (or abort), waiting for a password included.
    bool busy() const;

    // Answers passwordWanted; either does nothing unless a question is open.
    void retryWithCredentials(const ManagerCredentials &credentials);
    void finishWithoutCredentials();

    // The form this object asks the proxy in, for proxy and port texts as get() takes them.
    Form formFor(const QString &proxy, const QString &port) const;
    bool hasCredentials(const QString &proxyKey) const;
    bool hasProxyCredentials(const QString &proxyKey) const;

    // The answer's body byte count, as HttpCli gives it, but 0 while the answer is held back.
    qint32 rcvdCount() const;

    // "host:port" for proxy and port texts: the host as typed (an IPv6 address in brackets) and
    // the port as a number. The origin form's Host value, and the key of the form and the
    // credentials kept for a proxy.
    static QString ProxyKey(const QString &proxy, const QString &port);

signals:
    // Once per header line of the answer, with the line; for a held-back answer that turns out
    // to be the last, for each of its lines at once.
    void headerData(const QByteArray &line);
    // Exactly once per get(), after the last body byte, once this client is idle.
    void requestDone(const FetchedAnswer &answer);
    // A 401 or 407 with a Basic challenge; the request waits for retryWithCredentials() or
    // finishWithoutCredentials(), which may also be called from inside this signal.
    void passwordWanted(const PasswordQuestion &question);

private:
    enum class Phase { Idle, Requesting, WaitingForPassword, Finishing };

    void startAttempt();
    // Holds the request and asks for the manager's password or the proxy's login.
    void askForPassword(PasswordQuestion::Kind kind);
    void onHeaderData(const QByteArray &line);
    void onRequestDone(const FetchedAnswer &answer);
    void finish(FetchedAnswer answer);

    HttpCli &m_http;
    QHash<QString, Form> m_forms; // proxies known to refuse the cache_object form
    QHash<QString, ManagerCredentials> m_credentials;
    QHash<QString, ManagerCredentials> m_proxyCredentials; // proxy logins, by proxy key

    Phase m_phase = Phase::Idle;
    quint64 m_serial = 0; // tells this request from a later one, for signals emitted in turn
    ManagerRequest m_request;
    QByteArray m_storage; // for the first attempt's body, until it starts
    QString m_key;
    Form m_form = Form::CacheObject;
    bool m_sentCredentials = false;
    bool m_sentProxyCredentials = false;
    PasswordQuestion::Kind m_asked = PasswordQuestion::Kind::Manager; // the open question's
    bool m_held = false;
    bool m_statusSeen = false; // the attempt under way has had its first header line
    FetchedAnswer m_heldAnswer; // while a question is open: the answer, if no credentials come
    QElapsedTimer m_started;
};
