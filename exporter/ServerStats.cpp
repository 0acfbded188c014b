// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerStats.h"

#include <string>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

constexpr std::array<const char *, 5> DroppedNames {
    "connection_limit", "request_timeout", "answer_timeout", "answer_memory", "tls_handshake"};

ClientMetric Counted(std::uint64_t count, const char *label, std::string value)
{
    ClientMetric metric;
    metric.label = {{label, std::move(value)}};
    metric.counter.value = double(count);
    return metric;
}

} // namespace

void ServerStats::answered(int code)
{
    for (size_t i = 0; i < Codes.size(); ++i) {
        if (Codes[i] == code) {
            ++m_answered[i];
            return;
        }
    }
}

std::vector<MetricFamily> ServerStats::families() const
{
    MetricFamily requests {"kelmaro_exporter_http_requests_total",
        "Requests the metrics endpoint answered, by status code", MetricType::Counter, {}};
    for (size_t i = 0; i < Codes.size(); ++i)
        requests.metric.push_back(Counted(m_answered[i], "code", std::to_string(Codes[i])));

    MetricFamily connections {"kelmaro_exporter_http_connections",
        "Connections to the metrics endpoint open now", MetricType::Gauge, {}};
    connections.metric.emplace_back();
    connections.metric.back().gauge.value = m_connections;

    MetricFamily dropped {"kelmaro_exporter_http_connections_dropped_total",
        "Connections the metrics endpoint closed before their answer, by why: connection_limit "
        "(room for a newer one), request_timeout, answer_timeout (not read), answer_memory (held "
        "an answer others needed the room of), tls_handshake",
        MetricType::Counter, {}};
    for (size_t i = 0; i < DroppedNames.size(); ++i)
        dropped.metric.push_back(Counted(m_dropped[i], "reason", DroppedNames[i]));
    return {std::move(requests), std::move(connections), std::move(dropped)};
}
