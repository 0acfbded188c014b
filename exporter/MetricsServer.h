// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServeSettings.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <prometheus/metric_family.h>
#include <string>
#include <vector>

// How much any client may take of the server. Past a bound a client's connection is closed
// (counted by why in kelmaro_exporter_http_connections_dropped_total) and nobody else notices.
struct ServerLimits
{
    size_t headerBytes = 8192; // of a request's line and header (431 past it)
    // From a connection's start, or the end of its last answer, until a whole request header is
    // in (a TLS handshake included): an idle or trickling client is closed after it.
    std::chrono::milliseconds requestTime {10000};
    // To write one answer: a client that does not read it is closed after it.
    std::chrono::milliseconds answerTime {60000};
    // Connections held at once; at the limit the one that has waited longest for its request is
    // closed to make room (or the new one, when every one is being answered).
    int maxConnections = 4096;
    // Answers made and not yet taken by their clients, all connections together: past it the
    // connections whose clients have taken nothing for longest are closed. A scrape is always
    // served, however large its answer.
    size_t pendingBytes = size_t(64) << 20;
    // Credentials that wait for their slow hash; past them a request gets 503.
    int pendingChecks = 32;
};

// Serves the metrics over HTTP or HTTPS on every address of `settings.listen`, from a thread of
// its own (Boost.Beast on Boost.Asio, every connection a few hundred bytes and a timer, never a
// thread), until it ends: exactly the telemetry path and a landing page at "/", with Basic
// authentication when `settings.auth` is given; see ScrapeRoute.h. A scrape asks every source for
// its families on a worker thread, one collection at a time; scrapes that come while one runs
// share the next one. The server adds families of its own: kelmaro_exporter_http_requests_total,
// kelmaro_exporter_http_connections and kelmaro_exporter_http_connections_dropped_total.
class MetricsServer
{
public:
    using Source = std::function<std::vector<prometheus::MetricFamily>()>;

    // Listens on every address before it returns (port 0 takes a free port); throws Error when
    // it cannot listen on one, naming it. The sources must outlive the server; they are asked
    // from the worker thread.
    MetricsServer(ServeSettings settings, std::vector<Source> sources, const QString &version,
        ServerLimits limits = {});
    // Stops serving: no source is asked after it.
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Where it listens, with the ports it has, in the order given.
    std::vector<ListenAddress> listening() const;
    // Takes new settings: listens on the addresses that are new, then stops listening on those
    // that are gone; the connections open keep going. Throws Error when it cannot listen on a
    // new address, and then nothing has changed.
    void reconfigure(ServeSettings settings);

    struct Figures
    {
        int connections = 0;
        size_t pendingBytes = 0;
    };
    Figures figures() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
