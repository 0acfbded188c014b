// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExporterSettings.h"

#include <memory>

namespace prometheus {
class Collectable;
class Exposer;
} // namespace prometheus

class ScrapeAuth;

// Serves `metrics` at /metrics over HTTP on `listen`, from threads of its own (the Prometheus
// client library's exposer), until it ends; with `auth`, only to a request with Basic credentials
// it allows (others get 401 and a Basic challenge). Nothing else is served. Port 0 takes a free
// port, which port() tells.
class MetricsServer
{
public:
    // Throws Error when it cannot listen there (the port is taken, the address is not this
    // machine's). `metrics` and `auth` must outlive the server.
    MetricsServer(const ListenAddress &listen, std::shared_ptr<prometheus::Collectable> metrics,
        const ScrapeAuth *auth);
    // Stops serving: no scrape runs or begins after it.
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    quint16 port() const { return m_port; }

private:
    std::unique_ptr<prometheus::Exposer> m_exposer;
    std::shared_ptr<prometheus::Collectable> m_metrics;
    quint16 m_port = 0;
};
