// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>
#include <chrono>
#include <limits>

// The two ways of asking Squid's cache manager for a report (ManagerClient.h).
enum class ManagerForm {
    CacheObject, // "GET cache_object://localhost/<report>", Squid 2.x to 6.x
    Origin, // "GET /squid-internal-mgr/<report>", Squid 3.2 and later
};

// One fetched answer, the one value it travels in from the HTTP client up to whoever asked for
// the report: HttpCli fills in what came over the connection, ManagerClient what was asked and
// how. A plain value, handed on in signals.
struct FetchedAnswer
{
    // What came over the connection.
    quint16 error = 0; // 0, or one of SocketErrors
    QList<QByteArray> header; // the header lines without their ends, the status line first
    // Every body byte received, also when the request failed on the way. A session hands it on to
    // what the report is made into and passes the rest on without it.
    QByteArray body;
    qint32 byteCount = 0; // body bytes received, up to 2^31 - 1
    QHostAddress
        localAddress; // this machine's address as the proxy saw it; null if never connected
    // The most bytes the body could hold (HttpRequest::maxBody): an answer stopped there ended
    // with SocketErrors::TooLarge, `byteCount` of it received.
    qint64 maxBody = std::numeric_limits<qint64>::max();

    // What was asked, and how.
    QString report;
    ManagerForm form = ManagerForm::CacheObject; // the form the answer came to
    bool credentialsSent = false; // the cache manager's password went with the last attempt
    bool proxyLoginSent = false; // the proxy's login did
    std::chrono::milliseconds duration {0}; // from the fetch's start to its end, repeats included

    // The status code of the status line ("HTTP/1.0 403 Forbidden": 403); 0 without one, or for a
    // first line that is none (StatusCodeOf).
    int statusCode() const;
    // A header field's value ("X-Squid-Error"), letter case of the name ignored; empty if none.
    QByteArray headerValue(QByteArrayView name) const;
};
Q_DECLARE_METATYPE(FetchedAnswer)
