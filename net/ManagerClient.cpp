// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManagerClient.h"

#include "HttpCli.h"
#include "HttpHeader.h"
#include "util/Errors.h"

#include <QUrl>
#include <utility>

namespace {

// Whether `text` begins with the word `word`: the word, then the end or a blank.
bool StartsWithWord(const QByteArray &text, const QByteArray &word, Qt::CaseSensitivity cs)
{
    if (text.size() < word.size())
        return false;
    const bool same = cs == Qt::CaseSensitive
        ? text.startsWith(word)
        : text.left(word.size()).compare(word, Qt::CaseInsensitive) == 0;
    return same
        && (text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t');
}

// Squid 7's answer to a cache_object URL: "X-Squid-Error: ERR_INVALID_URL 0".
bool IsInvalidUrlError(const QList<QByteArray> &header)
{
    for (const QByteArray &value : HeaderFieldValues(header, "X-Squid-Error")) {
        if (StartsWithWord(value, "ERR_INVALID_URL", Qt::CaseSensitive))
            return true;
    }
    return false;
}

// A WWW-Authenticate (or Proxy-Authenticate) field that offers Basic, alone or among other
// schemes.
bool HasBasicChallenge(const QList<QByteArray> &header, const QByteArray &field)
{
    for (const QByteArray &value : HeaderFieldValues(header, field)) {
        for (const QByteArray &challenge : value.split(',')) {
            if (StartsWithWord(challenge.trimmed(), "Basic", Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

} // namespace

QByteArray ManagerCredentials::basicAuthorization() const
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

ManagerClient::ManagerClient(HttpCli &http, QObject *parent) : QObject(parent), m_http(http)
{
    connect(&m_http, &HttpCli::headerData, this, &ManagerClient::onHeaderData);
    connect(&m_http, &HttpCli::requestDone, this, &ManagerClient::onRequestDone);
}

QString ManagerClient::ProxyKey(const QString &proxy, const QString &port)
{
    const HttpRoute route =
        RouteFor(QByteArray("cache_object://") + HttpCli::HostLabel + '/', proxy, port);
    const std::optional<quint16> number = PortFromText(route.portText);
    const QString portText = number ? QString::number(*number) : route.portText;
    QString host = route.host;
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    } else {
        // A name outside ASCII goes in its ASCII form, as it is looked up; text that is no host
        // name at all (a control character, say) cannot be connected to and is never sent.
        const QByteArray ace = QUrl::toAce(host);
        if (!ace.isEmpty())
            host = QString::fromLatin1(ace);
    }
    return host + QLatin1Char(':') + portText;
}

ManagerClient::Form ManagerClient::formFor(const QString &proxy, const QString &port) const
{
    return m_forms.value(ProxyKey(proxy, port), Form::CacheObject);
}

bool ManagerClient::hasCredentials(const QString &proxyKey) const
{
    return m_credentials.contains(proxyKey);
}

bool ManagerClient::hasProxyCredentials(const QString &proxyKey) const
{
    return m_proxyCredentials.contains(proxyKey);
}

bool ManagerClient::busy() const
{
    return m_phase != Phase::Idle;
}

qint32 ManagerClient::rcvdCount() const
{
    return m_held ? 0 : m_http.rcvdCount();
}

void ManagerClient::get(const ManagerRequest &request, QByteArray storage)
{
    if (busy() || m_http.busy())
        throw BusyError();
    ++m_serial;
    m_request = request;
    m_key = ProxyKey(request.proxy, request.port);
    m_form = m_forms.value(m_key, Form::CacheObject);
    m_storage = std::move(storage);
    m_started.start();
    startAttempt();
}

void ManagerClient::abort()
{
    ++m_serial;
    m_http.abort();
    m_phase = Phase::Idle;
    m_held = false;
    m_heldAnswer = {};
}

void ManagerClient::retryWithCredentials(const ManagerCredentials &credentials)
{
    if (m_phase != Phase::WaitingForPassword)
        return;
    (m_asked == PasswordQuestion::Kind::Proxy ? m_proxyCredentials : m_credentials)
        .insert(m_key, credentials);
    m_heldAnswer = {};
    startAttempt();
}

void ManagerClient::finishWithoutCredentials()
{
    if (m_phase == Phase::WaitingForPassword)
        finish(std::exchange(m_heldAnswer, {}));
}

// The request in the form asked for. Its bytes are RequestBytes()'s (HttpCli.h), line for line;
// what the form decides is the request line's target and the Host line:
//
//   cache_object, which Squid 2.x to 6.x answer; every proxy is first asked in this form:
//     GET cache_object://localhost/<report> HTTP/1.0       Host: localhost
//
//   origin, which Squid 3.2 and later answer, and Squid 7 alone of the two:
//     GET /squid-internal-mgr/<report> HTTP/1.0            Host: <proxy host>:<port>
//     (e.g. 192.168.0.10:3128, [::1]:3128)
//
// In either form the cache manager's password goes in an Authorization line and the proxy's
// login in a Proxy-Authorization line, each "Basic " and the base64 of user:password, and each
// only when there is one. No "/" follows the report name: Squid 3 and later answer 404 to one.
void ManagerClient::startAttempt()
{
    const bool origin = m_form == Form::Origin;
    const QByteArray report = m_request.report.toLatin1();
    QByteArray url;
    if (!origin)
        url = QByteArray("cache_object://") + HttpCli::HostLabel + '/' + report;
    else if (m_request.proxy.isEmpty())
        url = QByteArray("http://") + HttpCli::HostLabel + "/squid-internal-mgr/" + report;
    else
        url = "/squid-internal-mgr/" + report;

    const auto credentials = m_credentials.constFind(m_key);
    m_sentCredentials = credentials != m_credentials.constEnd();
    const auto login = m_proxyCredentials.constFind(m_key);
    m_sentProxyCredentials = login != m_proxyCredentials.constEnd();
    HttpRequest request;
    request.url = url;
    request.proxy = m_request.proxy;
    request.proxyPort = m_request.port;
    if (origin)
        request.host = m_key.toLatin1();
    if (m_sentCredentials)
        request.authorization = credentials->basicAuthorization();
    if (m_sentProxyCredentials)
        request.proxyAuthorization = login->basicAuthorization();
    // A repeat is received afresh: the storage went with the answer it repeats.
    request.bodyStorage = std::exchange(m_storage, QByteArray());
    request.maxBody = m_request.maxBody;
    request.timeLimit = m_request.timeLimit;
    m_held = false;
    m_statusSeen = false;
    m_phase = Phase::Requesting;
    // The client is idle here (checked by get(), or it has just completed), so it starts.
    m_http.getASync(std::move(request));
}

void ManagerClient::askForPassword(PasswordQuestion::Kind kind)
{
    // Credentials the proxy refused are forgotten: the question says they were refused.
    const bool proxy = kind == PasswordQuestion::Kind::Proxy;
    const bool sent = proxy ? m_sentProxyCredentials : m_sentCredentials;
    if (sent)
        (proxy ? m_proxyCredentials : m_credentials).remove(m_key);
    m_phase = Phase::WaitingForPassword;
    m_asked = kind;
    emit passwordWanted({m_key, m_request.report, sent, m_request.byHand, kind});
}

void ManagerClient::onHeaderData(const QByteArray &line)
{
    if (m_phase != Phase::Requesting)
        return;
    if (!m_statusSeen) {
        m_statusSeen = true;
        const int status = StatusCodeOf(line);
        m_held = status == 401 || status == 407 || (status == 400 && m_form == Form::CacheObject);
    }
    if (!m_held)
        emit headerData(line);
}

void ManagerClient::onRequestDone(const FetchedAnswer &answer)
{
    if (m_phase != Phase::Requesting)
        return;
    if (answer.error == 0 && m_held) {
        const int status = answer.statusCode();
        if (status == 400 && m_form == Form::CacheObject && IsInvalidUrlError(answer.header)) {
            m_form = Form::Origin;
            m_forms.insert(m_key, Form::Origin);
            startAttempt();
            return;
        }
        const bool manager = status == 401 && HasBasicChallenge(answer.header, "WWW-Authenticate");
        if (manager || (status == 407 && HasBasicChallenge(answer.header, "Proxy-Authenticate"))) {
            m_heldAnswer = answer;
            askForPassword(
                manager ? PasswordQuestion::Kind::Manager : PasswordQuestion::Kind::Proxy);
            return;
        }
    }
    finish(answer);
}

void ManagerClient::finish(FetchedAnswer answer)
{
    const quint64 serial = m_serial;
    m_phase = Phase::Finishing;
    if (m_held) {
        m_held = false;
        for (const QByteArray &line : answer.header) {
            emit headerData(line);
            if (m_serial != serial) // a slot aborted this request
                return;
        }
    }
    m_phase = Phase::Idle;
    answer.report = m_request.report;
    answer.form = m_form;
    answer.credentialsSent = m_sentCredentials;
    answer.proxyLoginSent = m_sentProxyCredentials;
    answer.duration = std::chrono::milliseconds(m_started.elapsed());
    emit requestDone(answer);
}
