// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxyStatus.h"

// Folds finished polls into one proxy's status. A connections poll replaces outcome and diagnosis
// at each call but its figures only on success, while a figures poll overwrites just what it
// brought. Both move lastAnswerMs when the proxy answered, and counters are kept from call to call
// because a rate needs two readings.
void ProxyStatus::takeConnections(
    const ConnectionsPoll &poll, qint64 nowMs, const QString &proxy, const QString &port)
{
    polled = true;
    outcome = poll.outcome;
    diagnosis = {};
    if (poll.outcome.answered())
        lastAnswerMs = nowMs;
    if (!poll.outcome.ok()) {
        // DiagnoseFetch finds nothing wrong with a 200, so a body that could not be read is
        // explained from the poll's own detail.
        if (poll.outcome.kind == PollOutcome::Kind::BadAnswer && poll.fetch.statusCode() == 200)
            diagnosis = {Diagnosis::Kind::OtherStatus,
                QStringLiteral("Not an active_requests report: %1").arg(poll.outcome.detail), {},
                {}};
        else
            diagnosis = DiagnoseFetch(poll.fetch, proxy, port);
        if (diagnosis.isNone())
            diagnosis = {Diagnosis::Kind::SocketError, poll.outcome.detail, {}, {}};
        // Only the snapshot is emptied; the counts and speeds stay those of the last good poll.
        current = {};
        return;
    }
    const ConnectionReadings &readings = poll.readings;
    current = readings.snapshot;
    connections = qsizetype(readings.connections.size());
    connectedClients = readings.clients;
    downloadSpeed = readings.downloadSpeed;
    uploadSpeed = readings.uploadSpeed;
}

void ProxyStatus::takeFigures(const FiguresPoll &poll, qint64 nowMs)
{
    if (poll.outcome.answered())
        lastAnswerMs = std::max(lastAnswerMs, nowMs);
    if (poll.info) {
        version = poll.info->version;
        uptimeSeconds = poll.info->uptimeSeconds;
        if (poll.info->clients)
            infoClients = qsizetype(*poll.info->clients);
        if (poll.info->requestsPerMinute)
            requestsPerSecond = *poll.info->requestsPerMinute / 60.0;
        if (poll.info->requestHitRatio.fiveMinutes)
            hitRatio = poll.info->requestHitRatio.fiveMinutes;
    }
    if (!poll.counters)
        return;
    const CounterValues &counters = poll.counters->values;
    const auto requests = counters.constFind("client_http.requests");
    const auto hits = counters.constFind("client_http.hits");
    if (lastCounters && nowMs > lastCountersMs && requests != counters.constEnd()) {
        // Growth from 1200 to 1500 requests over 60000 ms gives 300 * 1000 / 60000 = 5 per second.
        // A negative growth, as after a counter reset, leaves info's figures standing.
        const double grown = *requests - lastCounters->value("client_http.requests", *requests);
        if (grown >= 0) {
            requestsPerSecond = grown * 1000.0 / double(nowMs - lastCountersMs);
            if (grown > 0 && hits != counters.constEnd())
                hitRatio = (*hits - lastCounters->value("client_http.hits", *hits)) / grown;
        }
    }
    lastCounters = counters;
    lastCountersMs = nowMs;
}
