// SPDX-License-Identifier: GPL-3.0-or-later
#include "RefusalDiagnosis.h"

#include "PollOutcome.h"
#include "net/ManagerClient.h"
#include "net/SocketErrors.h"
#include "util/ValueFormats.h"

#include <QStringList>

namespace {

using Kind = Diagnosis::Kind;

// This machine's address as the proxy saw it, as squid.conf writes one: an IPv4 address that
// came over IPv6 (::ffff:10.0.0.5) as IPv4.
QString SeenAddress(const QHostAddress &address)
{
    // The placeholder goes into the advice and the acl line as it is, for the reader to replace.
    if (address.isNull())
        return QStringLiteral("<this machine's address>");
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4).toString() : address.toString();
}

// Takes the first word of each comma-separated part as a scheme, so `Digest realm="a", Basic
// realm="b"` is found by its second part. A parameter split off by a comma, such as `qop="auth"`,
// simply does not match. A missing header gives one empty part and so false.
bool OffersBasic(const QByteArray &challenge)
{
    for (const QByteArray &part : challenge.split(',')) {
        const QByteArray scheme = part.trimmed().split(' ').value(0);
        if (scheme.compare("Basic", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The acl line comes first because squid.conf must define a name before http_access uses it. The
// closing newline lets the text follow other configuration lines, and text() trims it.
QString AccessLines(const QString &address)
{
    return QStringLiteral("acl kelmaro src %1\nhttp_access allow kelmaro manager\n").arg(address);
}

// What was sent, in the form the answer came to.
QString RequestLines(const FetchedAnswer &outcome, const QString &key)
{
    // Only this form carries the proxy's own host and port; the other names localhost, so `key`
    // plays no part in it.
    if (outcome.form == ManagerClient::Form::Origin)
        return QStringLiteral("GET /squid-internal-mgr/%1 with Host: %2").arg(outcome.report, key);
    return QStringLiteral("GET cache_object://localhost/%1 with Host: localhost")
        .arg(outcome.report);
}

// Leaving out `lines` means there is nothing to put in squid.conf, and text() then drops that
// part.
Diagnosis Make(Kind kind, QString summary, QString advice, QString lines = {})
{
    return {kind, std::move(summary), std::move(advice), std::move(lines)};
}

// Expects a real connection error: DiagnoseFetch has already dealt with None and TooLarge, which
// would otherwise land in the default case and be described as an errno of the system.
Diagnosis SocketDiagnosis(quint16 error, const QString &host, const QString &port)
{
    const QString where = QStringLiteral("%1 port %2").arg(host, port);
    const QString number = QStringLiteral(" (Socket Error = %1)").arg(error);
    switch (error) {
    case SocketErrors::ConnectionRefused:
        return Make(Kind::Refused, QStringLiteral("Connection refused") + number,
            QStringLiteral("Nothing listens at %1. Check the address and the port (the port of an "
                           "http_port line of squid.conf), that Squid runs, and that no firewall "
                           "rejects the connection.")
                .arg(where));
    // Both errors get the same advice, which names the host alone, since routing does not depend
    // on the port.
    case SocketErrors::NetworkUnreachable:
    case SocketErrors::HostUnreachable:
        return Make(Kind::Unreachable,
            (error == SocketErrors::NetworkUnreachable ? QStringLiteral("Network unreachable")
                                                       : QStringLiteral("Host unreachable"))
                + number,
            QStringLiteral("No route leads to %1. Check the address, this machine's network, and "
                           "any firewall on the way.")
                .arg(host));
    case SocketErrors::TimedOut:
        return Make(Kind::TimedOut, QStringLiteral("No answer in time") + number,
            QStringLiteral("%1 did not answer. A firewall may drop the packets on the way, the "
                           "address may be wrong, or the proxy may be too busy to answer.")
                .arg(where));
    case SocketErrors::HostNotFound:
        return Make(Kind::NameNotFound, QStringLiteral("Name not found") + number,
            QStringLiteral("The name %1 does not resolve. Check its spelling, or give the "
                           "proxy's address instead.")
                .arg(host));
    default:
        return Make(Kind::SocketError, QStringLiteral("Socket Error = %1").arg(error),
            QStringLiteral("The connection to %1 failed with the system's error %2 (see "
                           "errno(3)).")
                .arg(where)
                .arg(error));
    }
}

} // namespace

// Joins summary, advice and lines with a blank line between them. Empty parts are skipped, so a
// diagnosis with only a summary comes out as that one line.
QString Diagnosis::text() const
{
    QStringList parts {summary};
    if (!advice.isEmpty())
        parts << advice;
    if (!lines.isEmpty())
        parts << lines.trimmed();
    return parts.join(QStringLiteral("\n\n"));
}

// Judges in a fixed order: the size limit, then other socket errors, then the HTTP status. A
// transfer that broke off is thus explained by its error even if a status line had arrived before
// it.
Diagnosis DiagnoseFetch(const FetchedAnswer &outcome, const QString &proxy, const QString &port)
{
    // The key is split again instead of using the arguments as typed, because an address typed as
    // "host:port" overrides the separate port.
    const QString key = ManagerClient::ProxyKey(proxy, port);
    // The last colon is the separator, so colons within the host stay with it: "proxy:3128" gives
    // "proxy" and "3128". The key must contain a colon, as first() and sliced() need valid
    // positions.
    const qsizetype colon = key.lastIndexOf(u':');
    const QString host = key.first(colon);
    const QString portText = key.sliced(colon + 1);
    if (outcome.error == SocketErrors::TooLarge)
        return Make(Kind::TooLarge,
            QStringLiteral("Answer larger than %1 (Socket Error = %2)")
                .arg(QString::fromLatin1(FormatLimit(outcome.maxBody)))
                .arg(outcome.error),
            TooLargeLine(outcome)
                + QStringLiteral(" %1 port %2 kept sending its answer to \"%3\" past that: it may "
                                 "be no Squid's cache manager, or one far busier than the limit "
                                 "allows for (active_requests at 100,000 connections is some 100 "
                                 "MB).")
                      .arg(host, portText, outcome.report));
    if (outcome.error != SocketErrors::None)
        return SocketDiagnosis(outcome.error, host, portText);

    const int status = outcome.statusCode();
    const QString address = SeenAddress(outcome.localAddress);
    switch (status) {
    // An empty diagnosis means the fetch itself went well. Whether the body is the report asked
    // for is not looked at here; ProxyStatus::takeConnections adds its own text for that.
    case 200:
        return {};
    case 403:
        return Make(Kind::Forbidden,
            QStringLiteral("403 Forbidden: the cache manager does not let %1 in").arg(address),
            QStringLiteral("Squid answers the cache manager only to clients its http_access rules "
                           "let in for the manager ACL, and it saw this machine as %1. Put these "
                           "lines in squid.conf before any http_access deny line, then reload "
                           "Squid (squid -k reconfigure). Squid 2.7 to 3.1 also need \"acl "
                           "manager proto cache_object\", which their default squid.conf has.")
                .arg(address),
            AccessLines(address));
    // The order of the three cases matters. Without a Basic challenge no password can help, so
    // that is settled first, even if credentials were sent. Only then does credentialsSent tell a
    // refused password from one not yet given.
    case 401: {
        if (!OffersBasic(outcome.headerValue("WWW-Authenticate")))
            return Make(Kind::NoBasicAuthentication,
                QStringLiteral("401 Unauthorized without a password question: this Squid was "
                               "built without Basic authentication"),
                QStringLiteral("A Squid built with --disable-auth never reads a password, so the "
                               "report \"%1\" cannot be unlocked with one. Either run a build with "
                               "Basic authentication (--enable-auth-basic, what distributions "
                               "ship), or leave the reports the monitor reads without a password "
                               "and let only this machine (%2) reach the manager, before any "
                               "http_access deny line:")
                    .arg(outcome.report, address),
                QStringLiteral("cachemgr_passwd none info counters active_requests\n")
                    + AccessLines(address));
        if (outcome.credentialsSent)
            return Make(Kind::PasswordRefused,
                QStringLiteral("401 Unauthorized: the cache manager refused the password"),
                QStringLiteral("The password given is not the one squid.conf's cachemgr_passwd "
                               "line sets for the report \"%1\". Give it again (Edit…), or check "
                               "the line that names the report, or \"all\".")
                    .arg(outcome.report));
        return Make(Kind::PasswordWanted,
            QStringLiteral("401 Unauthorized: the cache manager wants a password"),
            QStringLiteral("squid.conf locks the report \"%1\" with a cachemgr_passwd line. Give "
                           "its password (Edit…), or leave the reports the monitor reads without "
                           "one:")
                .arg(outcome.report),
            QStringLiteral("cachemgr_passwd none info counters active_requests\n"));
    }
    // A 407 concerns the proxy's login for its users, not the cache manager's password, so it
    // looks at proxyLoginSent and not credentialsSent. Both outcomes end in the same alternative,
    // letting this machine through by address, and so share `letThrough` and the access lines.
    case 407: {
        const QString letThrough =
            QStringLiteral("or let this machine (%1) reach the manager without logging in: put "
                           "these lines before the http_access lines that ask for a login "
                           "(proxy_auth), then reload Squid (squid -k reconfigure).")
                .arg(address);
        if (outcome.proxyLoginSent)
            return Make(Kind::ProxyLoginRefused,
                QStringLiteral("407 Proxy Authentication Required: the proxy refused the login"),
                QStringLiteral("The proxy's own user name and password were not accepted. Give "
                               "them again (Edit…), ")
                    + letThrough,
                AccessLines(address));
        return Make(Kind::ProxyLoginWanted,
            QStringLiteral("407 Proxy Authentication Required: the proxy wants its users to log "
                           "in first"),
            QStringLiteral("Its authentication rules come before the cache manager's access rule. "
                           "Either give the proxy's own login (Edit…; it is kept apart from the "
                           "cache manager's password and sent as Proxy-Authorization), ")
                + letThrough,
            AccessLines(address));
    }
    case 400: {
        // An answer to the Origin form is taken to mean that the older form was refused as well,
        // so the text names both requests. With the other form, %2 becomes empty and only the one
        // request is named.
        const bool both = outcome.form == ManagerClient::Form::Origin;
        return Make(Kind::BadRequest,
            both ? QStringLiteral("400 Bad Request on both request forms")
                 : QStringLiteral("400 Bad Request"),
            QStringLiteral("The proxy did not take the request %1%2. The host and port in it must "
                           "be the proxy's own: its visible_hostname (or an address it listens "
                           "on) and the port of its http_port line. Give those as the address "
                           "and port, or set visible_hostname in squid.conf to %3.")
                .arg(RequestLines(outcome, key),
                    both ? QStringLiteral(", nor the older form GET "
                                          "cache_object://localhost/%1")
                               .arg(outcome.report)
                         : QString(),
                    host));
    }
    // Reached only without a socket error: bytes came, but no status could be read from them.
    case 0:
        return Make(Kind::OtherStatus, QStringLiteral("No HTTP answer"),
            QStringLiteral("%1 port %2 answered with something that is not HTTP: is it a proxy?")
                .arg(host, portText));
    // The proxy's own status line serves as the summary, without advice. value(0) gives an empty
    // line if there is no header, where indexing would be out of range.
    default:
        return Make(Kind::OtherStatus, QString::fromLatin1(outcome.header.value(0)), {});
    }
}
