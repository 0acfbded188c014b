// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerStats.h"

#include "MetricFamilies.h"

#include <string>

namespace {

using prometheus::MetricFamily;
using prometheus::MetricType;

// A name's position is the index of its count in m_dropped, so the two must keep the same order.
constexpr std::array<const char *, 5> DroppedNames {
    "connection_limit", "request_timeout", "answer_timeout", "answer_memory", "tls_handshake"};

} // namespace

// A code that is not in Codes is counted nowhere, so a new status code has to be added there to
// show up in the metrics.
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
    // Codes and m_answered share their index, as in answered(); a code not yet answered is passed
    // on with its count of 0.
    for (size_t i = 0; i < Codes.size(); ++i)
        AddSample(requests, double(m_answered[i]), {{"code", std::to_string(Codes[i])}});

    MetricFamily connections {"kelmaro_exporter_http_connections",
        "Connections to the metrics endpoint open now", MetricType::Gauge, {}};
    // A gauge, since the number of open connections falls as well as rises; the other two families
    // only count up.
    AddSample(connections, m_connections, {});

    MetricFamily dropped {"kelmaro_exporter_http_connections_dropped_total",
        "Connections the metrics endpoint closed before their answer, by why: connection_limit "
        "(room for a newer one), request_timeout, answer_timeout (not read), answer_memory (held "
        "an answer others needed the room of), tls_handshake",
        MetricType::Counter, {}};
    for (size_t i = 0; i < DroppedNames.size(); ++i)
        AddSample(dropped, double(m_dropped[i]), {{"reason", DroppedNames[i]}});
    return {std::move(requests), std::move(connections), std::move(dropped)};
}
