// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MetricFamilies.h"
#include "monitor/ReportFigures.h"

#include <string>
#include <vector>

// The families of what a proxy's `info`, `counters` and `service_times` reports say, each
// named as Prometheus's naming asks: base units (kbytes as bytes, times in seconds, percentages
// as ratios), "_total" on counters. Every line Squid writes is either served or known to give
// nothing of its own (README.md has the table, line by line); a counters name no row knows adds
// no series, and counts as unknown.
//
//   squid_info{proxy,version}                       1
//   squid_uptime_seconds, squid_clients_accessing_cache, squid_request_failure_ratio
//   squid_hit_ratio{window="5min|60min",of="requests|bytes|memory|disk"}
//   squid_cpu_usage_ratio{window="5min|60min|since_start"}
//   squid_memory_*, squid_file_descriptors_*, squid_store_*, squid_htcp_*
//   squid_client_http_*, squid_server_{all,http,ftp,other}_*, squid_icp_*, squid_cache_digest_*,
//   squid_swap_*, squid_page_faults_total, squid_select_loops_total, squid_cpu_seconds_total, ...
//   squid_service_time_seconds{service,percentile}  the 5-minute column of service_times; a
//                                                   gauge, so its label is not "quantile",
//                                                   which Prometheus keeps for summaries
class FigureFamilies
{
public:
    // Adds every family to `families`, empty.
    explicit FigureFamilies(MetricFamilies &families);

    // The samples of one proxy; a report not given (not polled, or failed) adds none.
    void add(const std::string &proxy, const InfoFigures *info, const CounterValues *counters,
        const ServiceTimes *times);

    // The lines of a counters report that serve nothing: those that did not read, and those
    // whose name no row knows.
    static UnknownLines UnknownCounters(const CounterFigures &counters);

    // The `service` label of each timed service.
    static const char *ServiceLabel(TimedService service);

    struct Row; // a family's name, type and help

private:
    // The family of each row of the tables, found once: add() is called for every proxy at
    // every scrape.
    prometheus::MetricFamily *m_squidInfo = nullptr;
    prometheus::MetricFamily *m_clientsAccessing = nullptr;
    prometheus::MetricFamily *m_hitRatio = nullptr;
    prometheus::MetricFamily *m_serviceTimes = nullptr;
    std::vector<prometheus::MetricFamily *> m_infoRows; // by row of the info table
    // By row of the counters table; null for a line known to serve nothing.
    std::vector<prometheus::MetricFamily *> m_counterRows;
};
