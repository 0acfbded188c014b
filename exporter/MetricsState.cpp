// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetricsState.h"

#include "FigureFamilies.h"
#include "LabelValue.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Label = MetricFamilies::Label;

// The reports whose unknown lines are counted, in the order they are fetched.
const char *const FigureReports[] = {"info", "counters", "service_times"};

// One sample of `count` for each of `series`' keys, and one for "other".
void AddCounts(MetricFamily &family, const std::string &proxy, const char *label,
    const BoundedSeries &series, quint64 BoundedSeries::Series::*count)
{
    // The member pointer picks which counter of a series is written, so one loop serves downloads,
    // uploads, requests and denials alike.
    for (const BoundedSeries::Series &one : series.series())
        AddSample(family, double(one.*count), {{"proxy", proxy}, {label, one.label}});
    // `other` is held apart from `series()`, so it needs a sample of its own. Without it the sum
    // over the label would fall short by whatever keys without a series have moved.
    AddSample(
        family, double(series.other().*count), {{"proxy", proxy}, {label, BoundedSeries::Other}});
}

// Both byte counters of one set of series, written under the same label name. It serves clients
// and users; domains go straight to AddCounts, since only their downloads are recorded.
void AddSeries(MetricFamily &downloaded, MetricFamily &uploaded, const std::string &proxy,
    const char *label, const BoundedSeries &series)
{
    AddCounts(downloaded, proxy, label, series, &BoundedSeries::Series::downloaded);
    AddCounts(uploaded, proxy, label, series, &BoundedSeries::Series::uploaded);
}

// The request counterpart of AddSeries. Only the access log feeds these two counters, so collect()
// calls it just for proxies whose log is read.
void AddRequestSeries(MetricFamily &requests, MetricFamily &denied, const std::string &proxy,
    const char *label, const BoundedSeries &series)
{
    AddCounts(requests, proxy, label, series, &BoundedSeries::Series::requests);
    AddCounts(denied, proxy, label, series, &BoundedSeries::Series::denied);
}

// Turns counts kept per bucket into the cumulative ones a Prometheus histogram wants. With two
// bounds and three buckets holding 2, 3 and 1, the samples written are 2, 5 and 6, the last under
// the bound of infinity.
template<size_t N>
void AddHistogram(MetricFamily &family, const std::string &proxy,
    const std::array<quint64, N> &buckets, double sum)
{
    // One bucket more than there are bounds: the extra one takes what lies past the last bound. A
    // change to DurationBuckets that leaves the stored array behind stops the build here.
    static_assert(N == DurationBuckets.size() + 1);
    ClientMetric metric;
    metric.label = {{"proxy", proxy}};
    quint64 cumulative = 0;
    for (size_t i = 0; i < N; ++i) {
        cumulative += buckets[i];
        const double bound = i < DurationBuckets.size() ? DurationBuckets[i]
                                                        : std::numeric_limits<double>::infinity();
        metric.histogram.bucket.push_back({cumulative, bound});
    }
    // After the loop the running total is also the count of the infinity bucket, and the two have
    // to agree in a valid histogram.
    metric.histogram.sample_count = cumulative;
    metric.histogram.sample_sum = sum;
    family.metric.push_back(std::move(metric));
}

// What a poll or the lines moved by key, as the series take it: views into `from`'s keys.
template<typename Sums>
std::vector<BoundedSeries::Moved> MovedOf(const QHash<QByteArray, Sums> &from)
{
    // The keys are not copied, so the hash must outlive the result and stay unchanged while it is
    // in use. recordLog() meets this by using the result only while its tally argument lives.
    std::vector<BoundedSeries::Moved> moved;
    moved.reserve(size_t(from.size()));
    for (auto at = from.cbegin(); at != from.cend(); ++at) {
        // Clients and users carry all four sums. For a domain the hash value is a bare number of
        // bytes downloaded, so upload, requests and denials go in as 0. The order in the braces is
        // key, uploaded, downloaded, requests, denied.
        if constexpr (std::is_same_v<Sums, RequestSums>)
            moved.push_back({at.key(), at->uploaded, at->downloaded, at->requests, at->denied});
        else
            moved.push_back({at.key(), 0, *at, 0, 0});
    }
    return moved;
}

// Which clients may have a series of their own; none: every one.
BoundedSeries::Admit Admitted(const ClientNetworks &networks)
{
    // An empty function stands for "no filter", which spares a lookup per client.
    if (networks.takesEveryone())
        return {};
    // The networks are captured by copy, so the filter does not depend on the settings it was made
    // from. For the same reason a change of settings reaches a series only through setLimits()
    // with a new filter, as in reconfigure().
    return [networks](QByteArrayView client) {
        return networks.contains(client);
    };
}

} // namespace

// The order of `proxies` matters: the `proxy` number that the record and series methods take is a
// position in this list. Each name is stored in its label form, ready to be written by collect().
MetricsState::MetricsState(
    const std::vector<QString> &proxies, const SeriesLimits &limits, const QString &version)
    : m_version(LabelValue(version.toUtf8())), m_limits(limits)
{
    m_proxies.reserve(proxies.size());
    for (const QString &name : proxies)
        m_proxies.push_back(makeProxy(name));
}

// A proxy with nothing recorded yet. The filter on client networks applies to clients alone; users
// and domains are bounded only by number and age.
MetricsState::Proxy MetricsState::makeProxy(const QString &name) const
{
    // The values go in by position: the name, nine empty fields, then the series of clients, users
    // and domains. A field added to Proxy ahead of the series needs its place here too.
    return {LabelValue(name.toUtf8()), {}, {}, {}, {}, {}, {}, {}, {}, {},
        BoundedSeries(m_limits.maxSeries, m_limits.forgetAfter, Admitted(m_limits.clients)),
        m_limits.perUser
            ? std::optional<BoundedSeries>(BoundedSeries(m_limits.maxSeries, m_limits.forgetAfter))
            : std::nullopt,
        BoundedSeries(m_limits.maxDomains, m_limits.forgetAfter)};
}

// Clears what described the proxy at its last poll and leaves the running totals alone, since
// counters should not fall back. With `up` empty, collect() writes no squid_up for the proxy until
// the next poll is recorded.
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

// Rebuilds the list in the order of the new names, carrying over the totals of the proxies that
// stay. Positions may shift, so callers must use the new ones afterwards. The lock is held
// throughout, so a concurrent collect() sees either the old list or the new one, never a
// half-moved one.
void MetricsState::reconfigure(const std::vector<QString> &proxies,
    const std::vector<QString> &restarted, const SeriesLimits &limits)
{
    const std::lock_guard lock(m_mutex);
    // Set before the loop, because makeProxy() reads the limits from the member and not from the
    // argument.
    m_limits = limits;
    std::vector<Proxy> next;
    next.reserve(proxies.size());
    for (const QString &name : proxies) {
        // Proxies are stored under their label form, so the name has to be converted the same way
        // before it is compared.
        const std::string key = LabelValue(name.toUtf8());
        const auto kept = std::find_if(m_proxies.begin(), m_proxies.end(),
            [&](const Proxy &proxy) { return proxy.name == key; });
        if (kept == m_proxies.end()) {
            next.push_back(makeProxy(name));
            continue;
        }
        Proxy &proxy = next.emplace_back(std::move(*kept));
        kept->name.clear(); // moved: never found again
        // `restarted` holds plain names, hence the comparison with `name` and not with `key`. Such
        // a proxy loses its last figures but keeps its totals.
        if (std::find(restarted.begin(), restarted.end(), name) != restarted.end())
            proxy.forgetFigures();
        proxy.clients.setLimits(limits.maxSeries, limits.forgetAfter, Admitted(limits.clients));
        // Three cases: per-user series turned off are dropped with their totals, those already
        // there take the new limits, and those newly turned on start empty. Turning them off and
        // on again therefore starts the users' counts from zero.
        if (!limits.perUser)
            proxy.users.reset();
        else if (proxy.users)
            proxy.users->setLimits(limits.maxSeries, limits.forgetAfter, {});
        else
            proxy.users.emplace(limits.maxSeries, limits.forgetAfter);
        proxy.domains.setLimits(limits.maxDomains, limits.forgetAfter, {});
    }
    // The proxies not carried over go here, together with their totals; one that is named again
    // later starts afresh.
    m_proxies = std::move(next);
}

// Records one poll of active_requests. The series add up what moved, while the connection and
// client numbers are replaced. `counted` may be null, and then the figures are cleared even if the
// outcome was ok. The proxy's number must be valid: `at` throws std::out_of_range otherwise.
void MetricsState::recordConnections(int proxy, const PollOutcome &outcome,
    const ConnectionCounter::Result *counted, Clock::time_point now)
{
    // What the poll moved, by client and by user, made before the lock is taken.
    std::vector<BoundedSeries::Moved> clients;
    // Filled whether or not this proxy keeps users, because that can only be read under the lock;
    // without user series the list is simply not used.
    std::vector<BoundedSeries::Moved> users;
    std::vector<BoundedSeries::Moved> domains;
    std::vector<QByteArray> lowerCase; // the domains' keys that were not in lower case
    if (counted) {
        clients.reserve(counted->moved.size());
        lowerCase.reserve(counted->moved.size()); // never moves: the keys are views into it
        // Each entry adds at most one name to `lowerCase`, so the space reserved above suffices
        // for the whole loop.
        for (const MovedBytes &moved : counted->moved) {
            // Requests and denials are not given here; those counts come from recordLog().
            clients.push_back({moved.client, moved.uploaded, moved.downloaded});
            if (!moved.user.isEmpty())
                users.push_back({moved.user, moved.uploaded, moved.downloaded});
            // Domains are counted by bytes downloaded only, so an entry that moved none has
            // nothing to add, whatever it uploaded.
            if (moved.domain.isEmpty() || moved.downloaded == 0)
                continue;
            QByteArrayView domain = moved.domain;
            // A name without capitals is used in place, without an allocation. Only one such as
            // "Example.COM" gets a lowered copy, so that it adds to the same series as
            // "example.com".
            if (std::any_of(
                    domain.begin(), domain.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                lowerCase.push_back(LowerCaseHost(domain));
                domain = lowerCase.back();
            }
            domains.push_back({domain, 0, moved.downloaded});
        }
    }

    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    // Counted before the early return below, so that failed polls show up under their own result.
    ++state.polls[LabelValue(outcome.name())];
    // From milliseconds to seconds: 1500 becomes 1.5.
    state.pollSeconds = double(outcome.duration.count()) / 1000.0;
    state.up = outcome.ok();
    // collect() already hides these figures while `up` is false. Clearing them matters for the
    // next poll that succeeds: `up` turns true at once, and without this the reports from before
    // the failure would be shown until recordFigures() replaces them. The series are left alone,
    // as they are totals.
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
    state.domains.add(domains, now);
}

// Decides only whether collect() writes the families drawn from the access log. Turning it off
// erases nothing, and the counts go on from where they were when it is turned on again.
void MetricsState::setAccessLogged(int proxy, bool logged)
{
    const std::lock_guard lock(m_mutex);
    m_proxies.at(size_t(proxy)).accessLogged = logged;
}

// Adds a batch of log lines to the same series that recordConnections() feeds. The two are simply
// summed, so bytes present in both a poll and the tally would count twice. The key lists are built
// before the lock is taken, which keeps the time under it short.
void MetricsState::recordLog(int proxy, const LogTally &tally, Clock::time_point now)
{
    const std::vector<BoundedSeries::Moved> clients = MovedOf(tally.clients);
    const std::vector<BoundedSeries::Moved> users = MovedOf(tally.users);
    const std::vector<BoundedSeries::Moved> domains = MovedOf(tally.domains);

    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    state.clients.add(clients, now);
    if (state.users)
        state.users->add(users, now);
    state.domains.add(domains, now);
    for (size_t code = 0; code < tally.requests.size(); ++code) {
        for (size_t cache = 0; cache < tally.requests[code].size(); ++cache)
            state.requests[code][cache] += tally.requests[code][cache];
    }
    // Added bucket by bucket, not cumulatively; AddHistogram makes the running sums when the
    // figures are written.
    for (size_t bucket = 0; bucket < tally.durations.size(); ++bucket)
        state.durations[bucket] += tally.durations[bucket];
    state.durationSeconds += tally.durationSeconds;
    for (size_t result = 0; result < tally.lines.size(); ++result)
        state.lines[result] += tally.lines[result];
    state.lost += tally.lost;
}

// Takes the number open now, not a change to it: the value replaces the last one.
void MetricsState::recordLogConnections(int proxy, int open)
{
    const std::lock_guard lock(m_mutex);
    m_proxies.at(size_t(proxy)).logConnections = open;
}

// Stores the reports of one poll. A report that is missing from it empties its field, so its
// figures disappear instead of staying at an old value.
void MetricsState::recordFigures(int proxy, const FiguresPoll &poll)
{
    // Worked out before the lock, as it needs nothing but the poll itself.
    const int unknownCounters =
        poll.counters ? FigureFamilies::UnknownCounters(*poll.counters).count : 0;
    const std::lock_guard lock(m_mutex);
    Proxy &state = m_proxies.at(size_t(proxy));
    state.info = poll.info;
    // Only the values of the counters report are kept, not the whole report, so this field is
    // cleared and then filled instead of being assigned like its neighbours.
    state.counters.reset();
    if (poll.counters)
        state.counters = poll.counters->values;
    state.serviceTimes = poll.serviceTimes;
    // These add up poll after poll: three unknown lines seen in ten polls count as 30. The keys
    // must be spelled as in FigureReports, or collect() finds nothing under them and writes 0.
    if (poll.info)
        state.unknownLines["info"] += quint64(poll.info->unknown.count);
    if (poll.counters)
        state.unknownLines["counters"] += quint64(unknownCounters);
    if (poll.serviceTimes)
        state.unknownLines["service_times"] += quint64(poll.serviceTimes->unknown.count);
}

// How many clients have a series of their own; "other" is not among them.
int MetricsState::clientSeries(int proxy) const
{
    const std::lock_guard lock(m_mutex);
    return int(m_proxies.at(size_t(proxy)).clients.series().size());
}

int MetricsState::domainSeries(int proxy) const
{
    const std::lock_guard lock(m_mutex);
    return int(m_proxies.at(size_t(proxy)).domains.series().size());
}

// 0 also when the proxy keeps no series by user.
int MetricsState::userSeries(int proxy) const
{
    const std::lock_guard lock(m_mutex);
    const Proxy &state = m_proxies.at(size_t(proxy));
    return state.users ? int(state.users->series().size()) : 0;
}

// Declares the families first, then goes through the proxies and adds their samples, all under one
// lock so that the figures belong together. The references are used long after further calls of
// `families.add`, so MetricFamilies must not move a family once it has handed it out.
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
    MetricFamily &clientDown =
        families.add("squid_client_downloaded_bytes_total", MetricType::Counter,
            "Bytes the proxy wrote to the client's connections, as seen in active_requests and, "
            "where it is read, the access log; clients without a series of their own add to "
            "client=\"other\"");
    MetricFamily &clientUp = families.add("squid_client_uploaded_bytes_total", MetricType::Counter,
        "Bytes the proxy read from the client's connections, as seen in active_requests and, "
        "where it is read, the access log; clients without a series of their own add to "
        "client=\"other\"");
    // These stay null when users are not reported, and then the families are not declared at all.
    MetricFamily *userDown = nullptr;
    MetricFamily *userUp = nullptr;
    const bool perUser = m_limits.perUser;
    if (perUser) {
        userDown = &families.add("squid_user_downloaded_bytes_total", MetricType::Counter,
            "Bytes the proxy wrote to the user's connections, as seen in active_requests and, "
            "where it is read, the access log; users without a series of their own add to "
            "user=\"other\"");
        userUp = &families.add("squid_user_uploaded_bytes_total", MetricType::Counter,
            "Bytes the proxy read from the user's connections, as seen in active_requests and, "
            "where it is read, the access log; users without a series of their own add to "
            "user=\"other\"");
    }
    MetricFamily &clientRequests = families.add("squid_client_requests_total", MetricType::Counter,
        "Requests of the client that ended, by the proxy's access log");
    MetricFamily &clientDenied =
        families.add("squid_client_denied_requests_total", MetricType::Counter,
            "Requests of the client the proxy turned down (TCP_DENIED, or an answer 403 or 407), "
            "by its access log");
    MetricFamily *userRequests = nullptr;
    MetricFamily *userDenied = nullptr;
    if (perUser) {
        userRequests = &families.add("squid_user_requests_total", MetricType::Counter,
            "Requests of the user that ended, by the proxy's access log");
        userDenied = &families.add("squid_user_denied_requests_total", MetricType::Counter,
            "Requests of the user the proxy turned down (TCP_DENIED, or an answer 403 or 407), "
            "by its access log");
    }
    MetricFamily &domainDown =
        families.add("squid_domain_downloaded_bytes_total", MetricType::Counter,
            "Bytes the proxy wrote to its clients from the host (the URL's, a CONNECT's), by "
            "active_requests and the access log; hosts without a series of their own add to "
            "domain=\"other\"");
    MetricFamily &requestsByResult = families.add("squid_requests_total", MetricType::Counter,
        "Requests that ended, by the status's class (code) and what the cache did (cache: hit, "
        "miss, denied, tunnel, other), by the proxy's access log");
    MetricFamily &requestDuration =
        families.add("squid_request_duration_seconds", MetricType::Histogram,
            "How long the proxy took over a request, from its access log (%tr); tunnels left out");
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
    MetricFamily &logLines =
        families.add("kelmaro_exporter_access_log_lines_total", MetricType::Counter,
            "Lines of the proxy's access log by what became of them (counted, manager, duplicate, "
            "malformed), and stream connections refused");
    MetricFamily &logLost = families.add("kelmaro_exporter_access_log_lost_total",
        MetricType::Counter, "Lines of the proxy's access log that never came, by their numbers");
    MetricFamily &logConnections = families.add("kelmaro_exporter_access_log_connections",
        MetricType::Gauge, "Open connections streaming the proxy's access log, one per worker");

    for (const Proxy &proxy : m_proxies) {
        const std::vector<Label> label {{"proxy", proxy.name}};
        // Before the first poll there is no sample, which is different from the 0 of a failed one.
        if (proxy.up)
            AddSample(up, *proxy.up ? 1 : 0, label);
        // False both for a proxy not polled yet and for one whose last poll failed, so neither
        // shows figures that are no longer current.
        if (proxy.up.value_or(false)) {
            figures.add(proxy.name, proxy.info ? &*proxy.info : nullptr,
                proxy.counters ? &*proxy.counters : nullptr,
                proxy.serviceTimes ? &*proxy.serviceTimes : nullptr);
            // Tested on its own, because a poll recorded as ok but without a count leaves `up`
            // true and these two empty.
            if (proxy.connections)
                AddSample(connections, *proxy.connections, label);
            if (proxy.clientCount)
                AddSample(clients, *proxy.clientCount, label);
        }
        // Written even while the proxy is down: these are running totals, and a gap would break
        // the counter for whoever reads it.
        AddSeries(clientDown, clientUp, proxy.name, "client", proxy.clients);
        // The download and upload pointers are set together, so testing one covers both.
        if (userDown && proxy.users)
            AddSeries(*userDown, *userUp, proxy.name, "user", *proxy.users);
        // Domain bytes from polls are gathered in any case, but they are written only here,
        // together with what comes from the log alone.
        if (proxy.accessLogged) {
            AddRequestSeries(clientRequests, clientDenied, proxy.name, "client", proxy.clients);
            if (userRequests && proxy.users)
                AddRequestSeries(*userRequests, *userDenied, proxy.name, "user", *proxy.users);
            AddCounts(domainDown, proxy.name, "domain", proxy.domains,
                &BoundedSeries::Series::downloaded);
            // Every pairing of status class and cache result is written, zeros included, so that
            // each counter exists before its first request and that first increase can be seen.
            for (int code = 0; code < StatusClassCount; ++code) {
                for (int cache = 0; cache < CacheResultCount; ++cache)
                    AddSample(requestsByResult, double(proxy.requests[size_t(code)][size_t(cache)]),
                        {{"proxy", proxy.name}, {"code", StatusClassName(code)},
                            {"cache", CacheResultName(CacheResult(cache))}});
            }
            AddHistogram(requestDuration, proxy.name, proxy.durations, proxy.durationSeconds);
            for (int result = 0; result < LogLineResultCount; ++result)
                AddSample(logLines, double(proxy.lines[size_t(result)]),
                    {{"proxy", proxy.name}, {"result", LogLineResultName(LogLineResult(result))}});
            AddSample(logLost, double(proxy.lost), label);
            AddSample(logConnections, proxy.logConnections, label);
        }
        // Only the outcomes that have occurred have an entry, so a kind of failure appears with
        // its first poll.
        for (const auto &[result, count] : proxy.polls)
            AddSample(polls, double(count), {{"proxy", proxy.name}, {"result", result}});
        if (proxy.pollSeconds)
            AddSample(duration, *proxy.pollSeconds, label);
        // Unlike the poll outcomes, all the reports get a sample, 0 when nothing unknown was seen.
        // The lookup uses `find` because this method is const and must not create entries.
        for (const char *report : FigureReports) {
            const auto count = proxy.unknownLines.find(report);
            AddSample(unknown, count == proxy.unknownLines.end() ? 0 : double(count->second),
                {{"proxy", proxy.name}, {"report", report}});
        }
    }
    // Once for the exporter as a whole, so it stands outside the loop and carries no proxy label.
    AddSample(build, 1, {{"version", m_version}});
    return families.served();
}
