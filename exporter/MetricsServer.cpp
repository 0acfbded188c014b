// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetricsServer.h"

#include "ScrapeAuth.h"
#include "util/Errors.h"

#include <prometheus/exposer.h>

MetricsServer::MetricsServer(const ListenAddress &listen,
    std::shared_ptr<prometheus::Collectable> metrics, const ScrapeAuth *auth)
    : m_metrics(std::move(metrics))
{
    // Two threads serve scrapes; a client that sends nothing for 10 s is dropped, so a slow one
    // cannot hold them.
    const std::vector<std::string> options {"listening_ports", listen.text().toStdString(),
        "num_threads", "2", "request_timeout_ms", "10000"};
    try {
        m_exposer = std::make_unique<prometheus::Exposer>(options);
    } catch (const std::exception &error) {
        throw Error(QStringLiteral("cannot listen on %1 (%2)")
                        .arg(listen.text(), QString::fromLocal8Bit(error.what())));
    }
    if (auth) {
        m_exposer->RegisterAuth(
            [auth](const std::string &user, const std::string &password) {
                return auth->allows(user, password);
            },
            "kelmaro-exporter");
    }
    m_exposer->RegisterCollectable(m_metrics);
    const std::vector<int> ports = m_exposer->GetListeningPorts();
    m_port = ports.empty() ? listen.port : quint16(ports.front());
}

MetricsServer::~MetricsServer() = default;
