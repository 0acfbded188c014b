// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

struct FetchedAnswer;

// How one fetch of a poll ended, as a kind a program can count and show: the answer came and
// reads as the report asked for, or what stood in the way.
struct PollOutcome
{
    enum class Kind {
        Ok,
        Refused, // nothing listens at the proxy's port
        Timeout, // no answer within the poll's time limit, or no byte for the client's idle time
        Unreachable, // no route to the proxy's network or host
        NameNotFound, // the proxy's name does not resolve
        HttpStatus, // an answer whose status is not 200 (403, 401, 407, 400, ...): httpStatus
        // A 200 that is no such report, or an answer that is no HTTP answer (no status line, a
        // status code outside 100 to 599)
        BadAnswer,
        NetworkError, // any other socket fault (reset, out of sockets, ...): socketError
        TooLarge, // an answer larger than the most one may hold, stopped there
    };

    Kind kind = Kind::Ok;
    int httpStatus = 0; // the answer's status code; 0 without a status line
    quint16 socketError = 0; // 0, or the socket error (net/SocketErrors.h)
    std::chrono::milliseconds duration {0}; // from the request until the answer was read
    QString detail; // what went wrong, in a few words; empty when Ok

    bool ok() const { return kind == Kind::Ok; }
    // The proxy sent something back (Ok, HttpStatus, BadAnswer): it is there and listening.
    bool answered() const
    {
        return kind == Kind::Ok || kind == Kind::HttpStatus || kind == Kind::BadAnswer
            || kind == Kind::TooLarge;
    }
    // A short stable name of the kind, for counting, from a fixed set: "ok", "refused",
    // "timeout", "unreachable", "name_not_found", "http_400", "http_401", "http_403",
    // "http_404", "http_407", any other status by its class ("http_1xx" to "http_5xx"),
    // "bad_answer", "too_large", "network_error".
    QByteArray name() const;

    static PollOutcome timedOut(std::chrono::milliseconds limit);
    static PollOutcome badAnswer(QString detail);
};

// What the transport and the status line say of `fetch`: a socket fault, a status other than 200,
// a missing status line; Ok for a 200, whose body is still to be judged by its report.
PollOutcome OutcomeOfFetch(const FetchedAnswer &fetch);

// Why a fetch that ended with SocketErrors::TooLarge was stopped: "Stopped at 268435456 bytes:
// the answer is larger than 256 MiB, the most one answer may hold."
QString TooLargeLine(const FetchedAnswer &fetch);
