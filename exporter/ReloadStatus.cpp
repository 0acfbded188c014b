// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReloadStatus.h"

#include <chrono>

namespace {

// Keeps how the last configuration reload ended and builds two gauges from it at each call of
// families(). A taken reload sets both the time and the flag; a refused one clears the flag alone,
// so the time still tells of the configuration that runs on. Each member is an atomic, so readers
// take no lock.
double Now()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Divided as a double after counting whole milliseconds, so that 1500 ms gives 1.5 and keeps
    // its fraction.
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) / 1000.0;
}

prometheus::MetricFamily Gauge(const char *name, const char *help, double value)
{
    prometheus::MetricFamily family {name, help, prometheus::MetricType::Gauge, {}};
    family.metric.emplace_back();
    family.metric.back().gauge.value = value;
    return family;
}

} // namespace

ReloadStatus::ReloadStatus() : m_takenAt(Now()) { }

void ReloadStatus::taken()
{
    m_takenAt = Now();
    m_lastTaken = true;
}

void ReloadStatus::refused()
{
    m_lastTaken = false;
}

std::vector<prometheus::MetricFamily> ReloadStatus::families() const
{
    std::vector<prometheus::MetricFamily> families;
    families.push_back(Gauge("kelmaro_exporter_config_last_reload_successful",
        "1 when the last reload of the configuration was taken, 0 when it was refused and the "
        "configuration before it still runs",
        m_lastTaken ? 1 : 0));
    families.push_back(Gauge("kelmaro_exporter_config_last_reload_success_timestamp_seconds",
        "When the configuration running now was read, at start or at the last reload taken",
        m_takenAt));
    return families;
}
