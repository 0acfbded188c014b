// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetricsState.h"

#include "FigureFamilies.h"
#include "LabelValue.h"

#include <algorithm>

namespace {

using prometheus::MetricFamily;
using prometheus::MetricType;
using Label = MetricFamilies::Label;

// The reports whose unknown lines are counted, in the order they are fetched.
const char *const FigureReports[] = {"info", "counters", "service_times"};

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
    return {LabelValue(name.toUtf8()), {}, {}, {}, {}, {}, {}, {}, {}, {},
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
    serviceTimes.reset();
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
        state.serviceTimes.reset();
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
    const int unknownCounters =
        poll.counters ? FigureFamilies::UnknownCounters(*poll.counters).count : 0;
    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    state.info = poll.info;
    state.counters.reset();
    if (poll.counters)
        state.counters = poll.counters->values;
    state.serviceTimes = poll.serviceTimes;
    if (poll.info)
        state.unknownLines["info"] += quint64(poll.info->unknown.count);
    if (poll.counters)
        state.unknownLines["counters"] += quint64(unknownCounters);
    if (poll.serviceTimes)
        state.unknownLines["service_times"] += quint64(poll.serviceTimes->unknown.count);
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
    MetricFamilies families;
    MetricFamily &up = families.add("squid_up", MetricType::Gauge,
        "1 when the proxy's last active_requests poll came through, 0 when it failed");
    FigureFamilies figures(families);
    MetricFamily &connections = families.add("squid_client_connections", MetricType::Gauge,
        "Client connections with a request in progress at the last poll");
    MetricFamily &clients = families.add("squid_clients", MetricType::Gauge,
        "Client addresses with a request in progress at the last poll");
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
    MetricFamily &unknown =
        families.add("kelmaro_exporter_unknown_report_lines_total", MetricType::Counter,
            "Lines of the proxy's info, counters and service_times reports the exporter does not "
            "know, skipped");
    MetricFamily &build = families.add(
        "kelmaro_exporter_build_info", MetricType::Gauge, "1, with the exporter's version");

    for (const Proxy &proxy : m_proxies) {
        const std::vector<Label> label {{"proxy", proxy.name}};
        if (proxy.up)
            AddSample(up, *proxy.up ? 1 : 0, label);
        if (proxy.up.value_or(false)) {
            figures.add(proxy.name, proxy.info ? &*proxy.info : nullptr,
                proxy.counters ? &*proxy.counters : nullptr,
                proxy.serviceTimes ? &*proxy.serviceTimes : nullptr);
            if (proxy.connections)
                AddSample(connections, *proxy.connections, label);
            if (proxy.clientCount)
                AddSample(clients, *proxy.clientCount, label);
        }
        AddSeries(clientDown, clientUp, proxy.name, "client", proxy.clients);
        if (userDown && proxy.users)
            AddSeries(*userDown, *userUp, proxy.name, "user", *proxy.users);
        for (const auto &[result, count] : proxy.polls)
            AddSample(polls, double(count), {{"proxy", proxy.name}, {"result", result}});
        if (proxy.pollSeconds)
            AddSample(duration, *proxy.pollSeconds, label);
        for (const char *report : FigureReports) {
            const auto count = proxy.unknownLines.find(report);
            AddSample(unknown, count == proxy.unknownLines.end() ? 0 : double(count->second),
                {{"proxy", proxy.name}, {"report", report}});
        }
    }
    AddSample(build, 1, {{"version", m_version}});
    return families.served();
}
