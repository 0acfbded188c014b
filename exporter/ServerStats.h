// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <prometheus/metric_family.h>
#include <vector>

// Why the metrics endpoint closed a connection before it had its answer.
enum class Dropped {
    ConnectionLimit, // room was needed for a newer one
    RequestTimeout, // no whole request within the request time
    AnswerTimeout, // its answer not taken within the answer time
    AnswerMemory, // its answer was held while others needed the room
    TlsHandshake, // no TLS handshake (a client certificate missing, say)
};

// What the metrics endpoint has done, counted on its thread and read by a scrape on another: its
// own families, kelmaro_exporter_http_*.
class ServerStats
{
public:
    // The status codes it answers with: a fixed set, so that the series are known ahead.
    static constexpr std::array<int, 8> Codes {200, 400, 401, 404, 405, 431, 500, 503};

    void answered(int code);
    void dropped(Dropped why) { ++m_dropped.at(size_t(why)); }
    void opened() { ++m_connections; }
    void closed() { --m_connections; }

    int connections() const { return m_connections; }
    std::vector<prometheus::MetricFamily> families() const;

private:
    std::atomic<int> m_connections {0};
    std::array<std::atomic<std::uint64_t>, Codes.size()> m_answered {};
    std::array<std::atomic<std::uint64_t>, 5> m_dropped {};
};
