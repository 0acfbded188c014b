// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BoundedSeries.h"
#include "ClientNetworks.h"
#include "ConnectionCounter.h"
#include "LogTally.h"
#include "session/ProxyPoller.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>
#include <string>
#include <vector>

// How the series of every proxy are bounded.
struct SeriesLimits
{
    int maxSeries = 500; // client series per proxy, and user series per proxy
    int maxDomains = 200; // domain series per proxy
    std::chrono::milliseconds forgetAfter {std::chrono::hours(1)};
    bool perUser = false;
    ClientNetworks clients; // which clients may have a series of their own
};

// The last polled state of every proxy and the byte counters made from the polls, and the
// metric families built from them when Prometheus scrapes. The polls are recorded on the
// pollers' thread and the families are built on the server's threads: both go through one lock,
// held while a poll's bytes are added and while the families are built, never while a proxy is
// asked anything.
//
// The families, each named as Prometheus's naming asks (base units, "_total" on counters):
//   squid_up{proxy}                              1 when the last active_requests poll came through
//   what info, counters and service_times say    while up (FigureFamilies)
//   squid_client_connections{proxy}              client connections in the last poll, while up
//   squid_clients{proxy}                         client addresses of those connections, while up
//   squid_client_downloaded_bytes_total{proxy,client}, squid_client_uploaded_bytes_total{...}
//   squid_user_downloaded_bytes_total{proxy,user}, squid_user_uploaded_bytes_total{...}
//                                                (per-user only)
//   kelmaro_exporter_polls_total{proxy,result}   polls by PollOutcome::name()
//   kelmaro_exporter_poll_duration_seconds{proxy} of the last poll
//   kelmaro_exporter_unknown_report_lines_total{proxy,report}
//                                                lines of info, counters and service_times that
//                                                were skipped, not known
//   kelmaro_exporter_build_info{version}         1
// and, for a proxy whose access log is read:
//   squid_client_requests_total{proxy,client}, squid_client_denied_requests_total{...}
//   squid_user_requests_total{proxy,user}, squid_user_denied_requests_total{...} (per-user only)
//   squid_domain_downloaded_bytes_total{proxy,domain}
//   squid_requests_total{proxy,code,cache}       by status class and RequestKinds' class
//   squid_request_duration_seconds{proxy}        histogram of the lines' times, tunnels left out
//   kelmaro_exporter_access_log_lines_total{proxy,result}   by LogLineResult
//   kelmaro_exporter_access_log_lost_total{proxy}
//   kelmaro_exporter_access_log_connections{proxy}          open stream connections
// A proxy's figures (info, counters, connections) are left out while it is down, so that they
// go stale in Prometheus rather than repeat; its byte counters and poll counts stay. Every label
// value goes through LabelValue (LabelValue.h): whatever a proxy's names hold, Prometheus takes
// the scrape, and two names never become one series.
class MetricsState
{
public:
    using Clock = std::chrono::steady_clock;

    MetricsState(
        const std::vector<QString> &proxies, const SeriesLimits &limits, const QString &version);

    // The outcome of a poll of proxy `proxy` (its index), and what its connections moved when it
    // came through.
    void recordConnections(int proxy, const PollOutcome &outcome,
        const ConnectionCounter::Result *counted, Clock::time_point now);
    void recordFigures(int proxy, const FiguresPoll &poll);
    // Whether proxy `proxy`'s access log is read: its families of the log are served while it is
    // (and its counts kept across a reconfiguration that reads it no longer, should it come back).
    void setAccessLogged(int proxy, bool logged);
    // What its log's lines counted since the last call.
    void recordLog(int proxy, const LogTally &tally, Clock::time_point now);
    // Its access log's stream connections open now.
    void recordLogConnections(int proxy, int open);

    // The proxies anew, in this order, and the limits for all of them from now on. A proxy whose
    // name stays keeps its series and counts (one in `restarted` loses its last figures, as a
    // proxy just started has none); a new name starts from nothing; a name gone goes with its
    // series.
    void reconfigure(const std::vector<QString> &proxies, const std::vector<QString> &restarted,
        const SeriesLimits &limits);

    std::vector<prometheus::MetricFamily> collect() const;

    // Series of client (or user, or domain) counters of a proxy, "other" not counted.
    int clientSeries(int proxy) const;
    int userSeries(int proxy) const;
    int domainSeries(int proxy) const;

private:
    struct Proxy
    {
        std::string name; // as a label value
        std::optional<bool> up;
        std::optional<int> connections;
        std::optional<int> clientCount; // distinct addresses of those connections
        std::optional<double> pollSeconds;
        std::map<std::string, quint64> polls; // by result
        std::optional<InfoFigures> info;
        std::optional<CounterValues> counters;
        std::optional<ServiceTimes> serviceTimes;
        std::map<std::string, quint64> unknownLines; // by report
        BoundedSeries clients;
        std::optional<BoundedSeries> users;
        BoundedSeries domains;
        // Of the access log, where one is read.
        bool accessLogged = false;
        std::array<std::array<quint64, CacheResultCount>, StatusClassCount> requests {};
        std::array<quint64, DurationBuckets.size() + 1> durations {};
        double durationSeconds = 0;
        std::array<quint64, LogLineResultCount> lines {};
        quint64 lost = 0;
        int logConnections = 0;

        // What a proxy just started, or polled anew, has not seen yet.
        void forgetFigures();
    };
    Proxy makeProxy(const QString &name) const;

    const std::string m_version;
    mutable std::mutex m_mutex; // guards the members below
    SeriesLimits m_limits;
    std::vector<Proxy> m_proxies;
};

// The state as Prometheus's exposer asks for it at each scrape.
class MetricsCollectable : public prometheus::Collectable
{
public:
    explicit MetricsCollectable(const MetricsState &state) : m_state(state) { }
    Q_DISABLE_COPY_MOVE(MetricsCollectable)
    std::vector<prometheus::MetricFamily> Collect() const override { return m_state.collect(); }

private:
    const MetricsState &m_state;
};
