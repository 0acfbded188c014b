// SPDX-License-Identifier: GPL-3.0-or-later
#include "PollSession.h"

#include "net/SocketErrors.h"

// Picks by report name the function that reads an info, counters or service_times answer and
// returns it bound to the body as work to run; other answers go to ProxySession.
AnswerWork PollSession::workFor(const FetchedAnswer &answer, QByteArray body)
{
    PreparedAnswer (*read)(const QByteArray &) noexcept = nullptr;
    if (answer.report == u"info")
        read = PrepareInfo;
    else if (answer.report == u"counters")
        read = PrepareCounters;
    else if (answer.report == u"service_times")
        read = PrepareServiceTimes;
    // A TooLarge answer was stopped partway, so its body is not read for figures.
    if (!read || answer.error == SocketErrors::TooLarge)
        return ProxySession::workFor(answer, std::move(body));
    // The body goes with the work, on the worker.
    return [read, body = std::move(body)] {
        return read(body);
    };
}
