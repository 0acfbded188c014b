// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <prometheus/metric_family.h>
#include <vector>

// Whether the last reload of the configuration was taken, as Prometheus itself tells it of its
// own: kelmaro_exporter_config_last_reload_successful (1 or 0) and
// kelmaro_exporter_config_last_reload_success_timestamp_seconds (when the configuration running
// now was read: at start, or at the last reload taken). Set on one thread, read on any.
class ReloadStatus
{
public:
    ReloadStatus(); // a configuration read now, at start
    void taken(); // a reload taken now
    void refused();

    std::vector<prometheus::MetricFamily> families() const;

private:
    std::atomic<bool> m_lastTaken {true};
    std::atomic<double> m_takenAt {0};
};
