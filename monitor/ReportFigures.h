// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <optional>

// What the `info` report says of the proxy as a whole, where it says it. Squid 2.7 to 7 write
// these lines alike; a line that is not there, or does not read, leaves its figure unknown.
struct InfoFigures
{
    QByteArray version; // "6.14-VCS", from "Squid Object Cache: Version 6.14-VCS"
    std::optional<double> uptimeSeconds; // "UP Time:\t4.110 seconds"
    std::optional<qint64> clients; // "Number of clients accessing cache:\t1"
    std::optional<qint64> httpRequests; // "Number of HTTP requests received:\t9"
    std::optional<double> requestsPerMinute; // "Average HTTP requests per minute since start:"
    // "Hits as % of all requests:\t5min: 12.5%, 60min: 3.0%": the 5-minute figure, as a ratio.
    std::optional<double> hitRatio5min;
};
InfoFigures ReadInfo(QByteArrayView body);

// The `counters` report: "name = value" lines (client_http.requests = 1234, client_http.kbytes_in
// = 56, ...), each value as a number; lines that do not read are left out.
using CounterValues = QHash<QByteArray, double>;
CounterValues ReadCounters(QByteArrayView body);
