// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PollOutcome.h"
#include "ProxyPoller.h"
#include "RefusalDiagnosis.h"
#include "monitor/ConnectionSnapshot.h"
#include "monitor/ReportFigures.h"

#include <optional>

// What the Proxies window knows of one proxy from its polls: how the last poll of its connections
// ended and what that means, when it last answered, its connections' figures, and the figures of
// the proxy as a whole from info and counters. Every figure is of the last poll that brought it;
// one never brought is unknown.
struct ProxyStatus
{
    bool polled = false; // a poll of the connections has ended
    PollOutcome outcome; // of the last one
    Diagnosis diagnosis; // of the last one; none when it came through
    qint64 lastAnswerMs = 0; // when the proxy last answered anything, ms since the epoch; 0: never

    // Of the last poll of the connections that came through.
    std::optional<qsizetype> connections;
    std::optional<qsizetype> connectedClients; // the client addresses of those connections
    std::optional<double> downloadSpeed; // bytes per second, all connections together
    std::optional<double> uploadSpeed;

    // Of the last figures that came through.
    QByteArray version;
    std::optional<double> uptimeSeconds;
    std::optional<qsizetype> infoClients; // "Number of clients accessing cache"
    // From the growth of counters' client_http.requests (and .hits) since the counters before,
    // else info's averages since the start and its 5-minute hit ratio.
    std::optional<double> requestsPerSecond;
    std::optional<double> hitRatio; // 0 to 1

    // The last report that came through, its connections measured, for the merged grid; empty
    // while the last poll failed, so that a proxy in trouble shows no connections of an earlier
    // report as if they were now.
    ConnectionSnapshot current;

    // The last counters and when they came, for the next growth.
    std::optional<CounterValues> lastCounters;
    qint64 lastCountersMs = 0;

    // The clients as the info report counts them, else those of the connections.
    std::optional<qsizetype> clients() const
    {
        return infoClients ? infoClients : connectedClients;
    }

    // Takes a poll of the connections of `proxy` and `port` (as typed) that ended at `nowMs`.
    void takeConnections(
        const ConnectionsPoll &poll, qint64 nowMs, const QString &proxy, const QString &port);
    // Takes a poll of the figures that ended at `nowMs`.
    void takeFigures(const FiguresPoll &poll, qint64 nowMs);
};
