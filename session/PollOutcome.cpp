// SPDX-License-Identifier: GPL-3.0-or-later
#include "PollOutcome.h"

#include "net/FetchedAnswer.h"
#include "net/SocketErrors.h"
#include "util/Errors.h"
#include "util/ValueFormats.h"

#include <algorithm>
#include <limits>

QByteArray PollOutcome::name() const
{
    switch (kind) {
    case Kind::Ok:
        return "ok";
    case Kind::Refused:
        return "refused";
    case Kind::Timeout:
        return "timeout";
    case Kind::Unreachable:
        return "unreachable";
    case Kind::NameNotFound:
        return "name_not_found";
    case Kind::HttpStatus:
        // The codes a manager's refusal or a wrong address gives have names of their own; any
        // other by its class, so that a proxy whose code changes at every answer makes no new
        // series each time.
        switch (httpStatus) {
        case 400:
        case 401:
        case 403:
        case 404:
        case 407:
            return "http_" + QByteArray::number(httpStatus);
        default:
            return "http_" + QByteArray::number(std::clamp(httpStatus / 100, 1, 5)) + "xx";
        }
    case Kind::BadAnswer:
        return "bad_answer";
    case Kind::TooLarge:
        return "too_large";
    case Kind::NetworkError:
        return "network_error";
    }
    return "network_error";
}

PollOutcome PollOutcome::timedOut(std::chrono::milliseconds limit)
{
    PollOutcome outcome;
    outcome.kind = Kind::Timeout;
    outcome.socketError = SocketErrors::TimedOut;
    outcome.duration = limit;
    outcome.detail = QStringLiteral("no answer within %1 s").arg(double(limit.count()) / 1000.0);
    return outcome;
}

PollOutcome PollOutcome::badAnswer(QString detail)
{
    PollOutcome outcome;
    outcome.kind = Kind::BadAnswer;
    outcome.detail = std::move(detail);
    return outcome;
}

QString TooLargeLine(const FetchedAnswer &fetch)
{
    // The count stops at 2^31 - 1: past that, an answer was stopped with the limit's bytes in (one
    // that announced more is stopped at its header, with a few).
    const qint64 received =
        fetch.byteCount < std::numeric_limits<qint32>::max() ? fetch.byteCount : fetch.maxBody;
    return QStringLiteral("Stopped at %1 bytes: the answer is larger than %2, the most one answer "
                          "may hold.")
        .arg(received)
        .arg(QString::fromLatin1(FormatLimit(fetch.maxBody)));
}

PollOutcome OutcomeOfFetch(const FetchedAnswer &fetch)
{
    PollOutcome outcome;
    outcome.duration = fetch.duration;
    outcome.socketError = fetch.error;
    outcome.httpStatus = fetch.statusCode();
    switch (fetch.error) {
    case SocketErrors::None:
        break;
    case SocketErrors::ConnectionRefused:
        outcome.kind = PollOutcome::Kind::Refused;
        outcome.detail = QStringLiteral("connection refused");
        return outcome;
    case SocketErrors::TimedOut:
        outcome.kind = PollOutcome::Kind::Timeout;
        outcome.detail = QStringLiteral("no byte for too long");
        return outcome;
    case SocketErrors::NetworkUnreachable:
    case SocketErrors::HostUnreachable:
        outcome.kind = PollOutcome::Kind::Unreachable;
        outcome.detail = SystemErrorText(fetch.error);
        return outcome;
    case SocketErrors::HostNotFound:
        outcome.kind = PollOutcome::Kind::NameNotFound;
        outcome.detail = QStringLiteral("the name does not resolve");
        return outcome;
    case SocketErrors::TooLarge:
        outcome.kind = PollOutcome::Kind::TooLarge;
        outcome.detail = TooLargeLine(fetch);
        outcome.detail[0] = outcome.detail[0].toLower();
        outcome.detail.chop(1); // the point
        return outcome;
    case SocketErrors::HeaderCut:
    case SocketErrors::LineTooLong:
        // The proxy sent something, and it was no HTTP answer.
        outcome.kind = PollOutcome::Kind::BadAnswer;
        outcome.detail = fetch.error == SocketErrors::HeaderCut
            ? QStringLiteral("the answer ended inside its header")
            : QStringLiteral("a header line too long");
        return outcome;
    default:
        outcome.kind = PollOutcome::Kind::NetworkError;
        outcome.detail = QStringLiteral("socket error %1 (%2)")
                             .arg(fetch.error)
                             .arg(SystemErrorText(fetch.error));
        return outcome;
    }
    if (outcome.httpStatus == 0) {
        outcome.kind = PollOutcome::Kind::BadAnswer;
        outcome.detail = QStringLiteral("no HTTP status line");
    } else if (outcome.httpStatus < 100 || outcome.httpStatus > 599) {
        outcome.kind = PollOutcome::Kind::BadAnswer;
        outcome.detail = QStringLiteral("a status code outside 100 to 599");
    } else if (outcome.httpStatus != 200) {
        outcome.kind = PollOutcome::Kind::HttpStatus;
        outcome.detail = QString::fromLatin1(fetch.header.first());
    }
    return outcome;
}
