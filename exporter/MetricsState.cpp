// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetricsState.h"

#include "LabelValue.h"

#include <algorithm>
#include <deque>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// The families in the order they are served, each filled as the proxies are walked.
struct Families
{
    std::deque<MetricFamily> list; // a deque: what add() handed out stays where it is

    MetricFamily &add(const char *name, MetricType type, const char *help)
    {
        list.push_back({name, help, type, {}});
        return list.back();
    }
};

ClientMetric Sample(MetricType type, double value, std::vector<ClientMetric::Label> labels)
{
    ClientMetric metric;
    metric.label = std::move(labels);
    if (type == MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    return metric;
}

void AddSample(MetricFamily &family, double value, std::vector<ClientMetric::Label> labels)
{
    family.metric.push_back(Sample(family.type, value, std::move(labels)));
}

std::optional<double> Counter(const std::optional<CounterValues> &counters, const char *name)
{
    if (!counters)
        return std::nullopt;
    const auto at = counters->constFind(name);
    return at == counters->constEnd() ? std::nullopt : std::optional<double>(*at);
}

void AddSeries(MetricFamily &downloaded, MetricFamily &uploaded, const std::string &proxy,
    const char *label, const BoundedSeries &series)
{
    for (const BoundedSeries::Series &one : series.series()) {
        AddSample(downloaded, double(one.downloaded), {{"proxy", proxy}, {label, one.label}});
        AddSample(uploaded, double(one.uploaded), {{"proxy", proxy}, {label, one.label}});
    }
    AddSample(downloaded, double(series.otherDownloaded()),
        {{"proxy", proxy}, {label, BoundedSeries::Other}});
    AddSample(uploaded, double(series.otherUploaded()),
        {{"proxy", proxy}, {label, BoundedSeries::Other}});
}

// Which clients may have a series of their own; none: every one.
BoundedSeries::Admit Admitted(const ClientNetworks &networks)
{
    if (networks.takesEveryone())
        return {};
    return [networks](QByteArrayView client) {
        return networks.contains(client);
    };
}

} // namespace

MetricsState::MetricsState(
    const std::vector<QString> &proxies, const SeriesLimits &limits, const QString &version)
    : m_version(LabelValue(version.toUtf8())), m_limits(limits)
{
    m_proxies.reserve(proxies.size());
    for (const QString &name : proxies)
        m_proxies.push_back(makeProxy(name));
}

MetricsState::Proxy MetricsState::makeProxy(const QString &name) const
{
    return {LabelValue(name.toUtf8()), {}, {}, {}, {}, {}, {}, {},
        BoundedSeries(m_limits.maxSeries, m_limits.forgetAfter, Admitted(m_limits.clients)),
        m_limits.perUser
            ? std::optional<BoundedSeries>(BoundedSeries(m_limits.maxSeries, m_limits.forgetAfter))
            : std::nullopt};
}

void MetricsState::Proxy::forgetFigures()
{
    up.reset();
    connections.reset();
    clientCount.reset();
    pollSeconds.reset();
    info.reset();
    counters.reset();
}

void MetricsState::reconfigure(const std::vector<QString> &proxies,
    const std::vector<QString> &restarted, const SeriesLimits &limits)
{
    const std::lock_guard lock(m_mutex);
    m_limits = limits;
    std::vector<Proxy> next;
    next.reserve(proxies.size());
    for (const QString &name : proxies) {
        const std::string key = LabelValue(name.toUtf8());
        const auto kept = std::find_if(m_proxies.begin(), m_proxies.end(),
            [&](const Proxy &proxy) { return proxy.name == key; });
        if (kept == m_proxies.end()) {
            next.push_back(makeProxy(name));
            continue;
        }
        Proxy &proxy = next.emplace_back(std::move(*kept));
        kept->name.clear(); // moved: never found again
        if (std::find(restarted.begin(), restarted.end(), name) != restarted.end())
            proxy.forgetFigures();
        proxy.clients.setLimits(limits.maxSeries, limits.forgetAfter, Admitted(limits.clients));
        if (!limits.perUser)
            proxy.users.reset();
        else if (proxy.users)
            proxy.users->setLimits(limits.maxSeries, limits.forgetAfter, {});
        else
            proxy.users.emplace(limits.maxSeries, limits.forgetAfter);
    }
    m_proxies = std::move(next);
}

void MetricsState::recordConnections(int proxy, const PollOutcome &outcome,
    const ConnectionCounter::Result *counted, Clock::time_point now)
{
    // What the poll moved, by client and by user, made before the lock is taken.
    std::vector<BoundedSeries::Moved> clients;
    std::vector<BoundedSeries::Moved> users;
    if (counted) {
        clients.reserve(counted->moved.size());
        for (const MovedBytes &moved : counted->moved) {
            clients.push_back({moved.client, moved.uploaded, moved.downloaded});
            if (!moved.user.isEmpty())
                users.push_back({moved.user, moved.uploaded, moved.downloaded});
        }
    }

    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    ++state.polls[LabelValue(outcome.name())];
    state.pollSeconds = double(outcome.duration.count()) / 1000.0;
    state.up = outcome.ok();
    if (!outcome.ok() || !counted) {
        state.connections.reset();
        state.clientCount.reset();
        state.info.reset();
        state.counters.reset();
        return;
    }
    state.connections = counted->connections;
    state.clientCount = counted->clients;
    state.clients.add(clients, now);
    if (state.users)
        state.users->add(users, now);
}

void MetricsState::recordFigures(int proxy, const FiguresPoll &poll)
{
    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    state.info = poll.info;
    state.counters = poll.counters;
}

int MetricsState::clientSeries(int proxy) const
{
    const std::lock_guard lock(m_mutex);
    return int(m_proxies.at(size_t(proxy)).clients.series().size());
}

int MetricsState::userSeries(int proxy) const
{
    const std::lock_guard lock(m_mutex);
    const Proxy &state = m_proxies.at(size_t(proxy));
    return state.users ? int(state.users->series().size()) : 0;
}

std::vector<MetricFamily> MetricsState::collect() const
{
    const std::lock_guard lock(m_mutex);
    Families families;
    MetricFamily &up = families.add("squid_up", MetricType::Gauge,
        "1 when the proxy's last active_requests poll came through, 0 when it failed");
    MetricFamily &info = families.add(
        "squid_info", MetricType::Gauge, "1, with the version the proxy's info report gives");
    MetricFamily &uptime = families.add("squid_uptime_seconds", MetricType::Gauge,
        "How long the proxy has run, by its info report");
    MetricFamily &connections = families.add("squid_client_connections", MetricType::Gauge,
        "Client connections with a request in progress at the last poll");
    MetricFamily &clients = families.add("squid_clients", MetricType::Gauge,
        "Client addresses with a request in progress at the last poll");
    MetricFamily &requests = families.add("squid_client_http_requests_total", MetricType::Counter,
        "HTTP requests from clients, by the proxy's counters");
    MetricFamily &hits = families.add("squid_client_http_hits_total", MetricType::Counter,
        "HTTP requests from clients served from the cache, by the proxy's counters");
    MetricFamily &sent = families.add("squid_client_http_sent_bytes_total", MetricType::Counter,
        "Bytes the proxy sent to its HTTP clients, by its counters (kept in KiB there)");
    MetricFamily &received =
        families.add("squid_client_http_received_bytes_total", MetricType::Counter,
            "Bytes the proxy received from its HTTP clients, by its counters (kept in KiB there)");
    MetricFamily &clientDown = families.add("squid_client_downloaded_bytes_total",
        MetricType::Counter,
        "Bytes the proxy wrote to the client's connections, as seen in active_requests; clients "
        "without a series of their own add to client=\"other\"");
    MetricFamily &clientUp = families.add("squid_client_uploaded_bytes_total", MetricType::Counter,
        "Bytes the proxy read from the client's connections, as seen in active_requests; clients "
        "without a series of their own add to client=\"other\"");
    MetricFamily *userDown = nullptr;
    MetricFamily *userUp = nullptr;
    const bool perUser = m_limits.perUser;
    if (perUser) {
        userDown = &families.add("squid_user_downloaded_bytes_total", MetricType::Counter,
            "Bytes the proxy wrote to the user's connections, as seen in active_requests; users "
            "without a series of their own add to user=\"other\"");
        userUp = &families.add("squid_user_uploaded_bytes_total", MetricType::Counter,
            "Bytes the proxy read from the user's connections, as seen in active_requests; users "
            "without a series of their own add to user=\"other\"");
    }
    MetricFamily &polls = families.add("kelmaro_exporter_polls_total", MetricType::Counter,
        "Polls of the proxy's active_requests, by how they ended (ok, or the kind of failure)");
    MetricFamily &duration = families.add("kelmaro_exporter_poll_duration_seconds",
        MetricType::Gauge, "How long the proxy's last poll took, answer read and counted");
    MetricFamily &build = families.add(
        "kelmaro_exporter_build_info", MetricType::Gauge, "1, with the exporter's version");

    for (const Proxy &proxy : m_proxies) {
        const std::vector<ClientMetric::Label> label {{"proxy", proxy.name}};
        if (proxy.up)
            AddSample(up, *proxy.up ? 1 : 0, label);
        if (proxy.up.value_or(false)) {
            if (proxy.info && !proxy.info->version.isEmpty())
                AddSample(
                    info, 1, {{"proxy", proxy.name}, {"version", LabelValue(proxy.info->version)}});
            if (proxy.info && proxy.info->uptimeSeconds)
                AddSample(uptime, *proxy.info->uptimeSeconds, label);
            if (proxy.connections)
                AddSample(connections, *proxy.connections, label);
            if (proxy.clientCount)
                AddSample(clients, *proxy.clientCount, label);
            if (const auto value = Counter(proxy.counters, "client_http.requests"))
                AddSample(requests, *value, label);
            if (const auto value = Counter(proxy.counters, "client_http.hits"))
                AddSample(hits, *value, label);
            if (const auto value = Counter(proxy.counters, "client_http.kbytes_out"))
                AddSample(sent, *value * 1024, label);
            if (const auto value = Counter(proxy.counters, "client_http.kbytes_in"))
                AddSample(received, *value * 1024, label);
        }
        AddSeries(clientDown, clientUp, proxy.name, "client", proxy.clients);
        if (userDown && proxy.users)
            AddSeries(*userDown, *userUp, proxy.name, "user", *proxy.users);
        for (const auto &[result, count] : proxy.polls)
            AddSample(polls, double(count), {{"proxy", proxy.name}, {"result", result}});
        if (proxy.pollSeconds)
            AddSample(duration, *proxy.pollSeconds, label);
    }
    AddSample(build, 1, {{"version", m_version}});

    std::vector<MetricFamily> served;
    served.reserve(families.list.size());
    for (MetricFamily &family : families.list) {
        if (!family.metric.empty())
            served.push_back(std::move(family));
    }
    return served;
}
