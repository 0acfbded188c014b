// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exporter.h"

#include "FigureFamilies.h"
#include "util/Errors.h"

namespace {

// A line a proxy sent, for the log: quoted, with anything that is not printable text as '?'.
QString PrintableLine(const QByteArray &line)
{
    QString text = QString::fromUtf8(line);
    for (QChar &c : text) {
        if (!c.isPrint())
            c = u'?';
    }
    return u'"' + text + u'"';
}

} // namespace

// The periods and limits must be set before the loop, as makeProxy() calls poll(), which reads
// them for each new poller. Nothing runs yet: m_started is still false, so pollers and ingests
// wait for start().
Exporter::Exporter(const ExporterSettings &settings, MetricsState &state, Log log, QObject *parent,
    AnalysisPool &pool)
    : QObject(parent), m_state(state), m_log(std::move(log)), m_pool(pool),
      m_period(settings.period), m_timeout(settings.timeout),
      m_maxAnswerSize(settings.maxAnswerSize), m_perUser(settings.perUser)
{
    for (const ProxySettings &proxy : settings.proxies) {
        m_proxies.push_back(makeProxy(proxy));
        // Set before readLog(), which hands the index to the ingest and to the state.
        m_proxies.back()->index = m_proxies.size() - 1;
        readLog(*m_proxies.back());
    }
}

Exporter::~Exporter()
{
    // The pollers are children, deleted by ~QObject after m_proxies is gone, while their slots and
    // password pointers still refer to the Proxy objects. So they are stopped while those exist.
    stop();
}

// The Proxy lives on the heap because poll() connects slots that hold its address; its unique_ptr
// may then move between vectors without breaking them.
std::unique_ptr<Exporter::Proxy> Exporter::makeProxy(const ProxySettings &settings)
{
    auto proxy = std::make_unique<Proxy>();
    proxy->settings = settings;
    poll(*proxy);
    return proxy;
}

// A poller of its own for the proxy, made anew: the old one and its poll under way go.
void Exporter::poll(Proxy &proxy)
{
    // Deleted before the password below is replaced, as the old poller holds a plain pointer to
    // it. Deleting it also drops its connections, so no late result of the old settings is
    // counted. On the first call it is null, and nothing happens.
    delete proxy.poller;
    const ProxySettings &settings = proxy.settings;
    proxy.where = settings.address + ':' + QString::number(settings.port);
    proxy.poller = new ProxyPoller(this, m_pool);
    proxy.poller->setProxy(settings.address, QString::number(settings.port));
    proxy.poller->setPeriod(m_period);
    proxy.poller->setTimeLimit(m_timeout);
    proxy.poller->setMaxAnswerSize(m_maxAnswerSize);
    proxy.poller->setFiguresEvery(FiguresEvery);
    proxy.poller->setServiceTimes(true);
    proxy.password.reset();
    // With an empty password the poller is given no source at all.
    if (!settings.password.isEmpty()) {
        proxy.password = std::make_unique<FixedPassword>(settings.password);
        proxy.poller->setPasswordSource(proxy.password.get());
    }
    // Stays valid across reconfigure(), which moves the unique_ptr but not the Proxy, and deletes
    // the poller before the Proxy goes.
    Proxy *of = &proxy;
    connect(proxy.poller, &ProxyPoller::connectionsPolled, this,
        [this, of](const ConnectionsPoll &polled) { onConnections(*of, polled); });
    connect(proxy.poller, &ProxyPoller::figuresPolled, this,
        [this, of](const FiguresPoll &polled) { onFigures(*of, polled); });
    // True when reconfigure() makes or remakes a proxy of a running exporter; otherwise start()
    // does it.
    if (m_started)
        proxy.poller->start();
}

// The proxy's access log read anew from its settings, or no longer: its ingest made (and started
// when the exporter runs), and the state told whether the log's families are served.
void Exporter::readLog(Proxy &proxy)
{
    proxy.accessLog.reset();
    const ProxySettings &settings = proxy.settings;
    if (settings.accessLog.isRead()) {
        proxy.accessLog = std::make_unique<AccessLogIngest>(int(proxy.index), settings.name,
            settings.address, settings.accessLog, m_perUser, m_state, m_log, this);
        if (m_started) {
            try {
                // From Exporter::start() the same error would leave through the caller; here, in a
                // reload, it is only logged.
                proxy.accessLog->start();
            } catch (const Error &error) {
                // A reload goes on without this log rather than stop the rest.
                if (m_log)
                    m_log(QStringLiteral("proxy %1: %2; its access log is not read until a "
                                         "reload that can")
                              .arg(settings.name, error.message()));
            }
        }
    }
    // Told in both cases, so that a proxy whose log is no longer read stops being marked as
    // logged.
    m_state.setAccessLogged(int(proxy.index), proxy.accessLog != nullptr);
}

void Exporter::start()
{
    m_started = true;
    // Logs before polls: when one cannot be opened its Error leaves from here, before any poller
    // has begun.
    for (const auto &proxy : m_proxies) {
        if (proxy->accessLog)
            proxy->accessLog->start();
    }
    for (const auto &proxy : m_proxies)
        proxy->poller->start();
}

void Exporter::stop()
{
    // A proxy made or polled anew after this waits for the next start().
    m_started = false;
    for (const auto &proxy : m_proxies) {
        proxy->poller->stop();
        if (proxy->accessLog)
            proxy->accessLog->stop();
    }
}

// Goes in a fixed order: pending counts are flushed under the old indices, the new list is built
// by moving the proxies kept, those left over are dropped, the state takes the new order, and only
// then are logs opened or given their new index.
Exporter::Changes Exporter::reconfigure(const ExporterSettings &settings)
{
    Changes changes;
    m_period = settings.period;
    m_timeout = settings.timeout;
    m_maxAnswerSize = settings.maxAnswerSize;
    m_perUser = settings.perUser;
    // What the lines counted goes to the state as it stands, before its proxies move.
    for (const auto &proxy : m_proxies) {
        if (proxy->accessLog)
            proxy->accessLog->flush();
    }
    std::vector<std::unique_ptr<Proxy>> next;
    std::vector<QString> names;
    std::vector<QString> restarted;
    std::vector<Proxy *> logsAnew; // their logs read anew, once the state has its new order
    for (const ProxySettings &wanted : settings.proxies) {
        names.push_back(wanted.name);
        // Entries already moved to `next` are null, hence the test before the name is compared.
        const auto kept = std::find_if(m_proxies.begin(), m_proxies.end(),
            [&](const auto &proxy) { return proxy && proxy->settings.name == wanted.name; });
        if (kept == m_proxies.end()) {
            changes.added << wanted.name;
            next.push_back(makeProxy(wanted));
            logsAnew.push_back(next.back().get());
        } else if ((*kept)->settings == wanted) {
            (*kept)->poller->setPeriod(m_period);
            (*kept)->poller->setTimeLimit(m_timeout);
            (*kept)->poller->setMaxAnswerSize(m_maxAnswerSize);
            // Leaves a null in m_proxies, which the loop over the removed ones skips.
            next.push_back(std::move(*kept));
        } else {
            changes.restarted << wanted.name;
            restarted.push_back(wanted.name);
            // The same Proxy object goes on, and its counter with it. A connection last seen at
            // 5000 bytes that now shows 5200 is credited 200, not 5200.
            Proxy &proxy = **kept;
            // Its log is read anew when it changed, or the addresses that may stream it did.
            const bool logChanged = !(proxy.settings.accessLog == wanted.accessLog)
                || proxy.settings.address != wanted.address;
            // After logChanged, which compares the old settings, and before poll(), which reads
            // the new ones.
            proxy.settings = wanted;
            // Forgotten, so that a failure under the new settings is logged even when it is of the
            // same kind as before.
            proxy.lastOutcome.clear();
            proxy.unknownLogged.clear();
            poll(proxy);
            if (logChanged) {
                // Counted by its counter, or its old ledger, so far: the first poll of whichever
                // counts it next credits nothing, lest what they counted be counted again.
                proxy.primeCounter = proxy.accessLog != nullptr && !wanted.accessLog.isRead();
                proxy.accessLog.reset(); // goes with what it counted recorded
                logsAnew.push_back(&proxy);
            }
            next.push_back(std::move(*kept));
        }
        next.back()->index = next.size() - 1;
    }
    for (const auto &gone : m_proxies) {
        if (gone) {
            changes.removed << gone->settings.name;
            // Belongs to this object as a child, not to the Proxy, so it is deleted by hand, and
            // before the Proxy its slots point to.
            delete gone->poller;
        }
    }
    // Destroys the removed proxies and their ingests while the state still has the order their
    // indices refer to.
    m_proxies = std::move(next);
    m_state.reconfigure(names, restarted, LimitsOf(settings));
    for (const auto &proxy : m_proxies) {
        const bool anew =
            std::find(logsAnew.begin(), logsAnew.end(), proxy.get()) != logsAnew.end();
        if (anew) {
            // A proxy just added has had nothing counted, so its first poll is credited in full.
            const bool polledBefore = changes.added.indexOf(proxy->settings.name) < 0;
            readLog(*proxy);
            if (proxy->accessLog && polledBefore)
                proxy->accessLog->primeOnFirstPoll();
        } else if (proxy->accessLog) {
            proxy->accessLog->setProxy(int(proxy->index), m_perUser);
            m_state.setAccessLogged(int(proxy->index), true);
        }
    }
    return changes;
}

void Exporter::onConnections(Proxy &proxy, const ConnectionsPoll &poll)
{
    const auto now = ConnectionCounter::Clock::now();
    const int index = int(proxy.index);
    if (poll.outcome.ok()) {
        // One of the two counts a poll, not both: the ingest when the log is read, else the
        // proxy's own counter. A failed poll reaches neither, so the next good one counts from the
        // last that came through.
        ConnectionCounter::Result counted = proxy.accessLog
            ? proxy.accessLog->countPoll(poll.readings, now)
            : proxy.counter.count(poll.readings, now);
        // The flag outlasts failed polls and is used up by the first good one. The counter has its
        // starting point by then; the numbers of connections and clients are still recorded.
        if (proxy.primeCounter && !proxy.accessLog) {
            counted.moved.clear(); // what its log counted until now: the counter's start
            proxy.primeCounter = false;
        }
        m_state.recordConnections(index, poll.outcome, &counted, now);
    } else {
        m_state.recordConnections(index, poll.outcome, nullptr, now);
    }

    const QByteArray outcome = poll.outcome.name();
    if (outcome == proxy.lastOutcome || !m_log)
        return;
    // A proxy that answers at its first poll is not worth a line. Good, failed, failed, good logs
    // two: the first failure and the return.
    const bool first = proxy.lastOutcome.isEmpty();
    proxy.lastOutcome = outcome;
    const QString &name = proxy.settings.name;
    if (poll.outcome.ok()) {
        if (!first)
            m_log(QStringLiteral("proxy %1 (%2) answers again").arg(name, proxy.where));
        return;
    }
    m_log(QStringLiteral("proxy %1 (%2): %3: %4")
              .arg(name, proxy.where, QString::fromLatin1(outcome), poll.outcome.detail));
}

SeriesLimits LimitsOf(const ExporterSettings &settings)
{
    SeriesLimits limits;
    limits.maxSeries = settings.maxClients;
    limits.maxDomains = settings.maxDomains;
    limits.forgetAfter = settings.forgetAfter;
    limits.perUser = settings.perUser;
    limits.clients = settings.clients;
    return limits;
}

void Exporter::onFigures(Proxy &proxy, const FiguresPoll &poll)
{
    // Before the test for a log, so the figures are recorded without one too.
    m_state.recordFigures(int(proxy.index), poll);
    if (!m_log)
        return;
    const auto logFirst = [&](const char *report, const UnknownLines &unknown) {
        // The count is tested first, so a report without unknown lines is not marked as logged and
        // can still be told of later.
        if (unknown.count == 0 || !proxy.unknownLogged.insert(report).second)
            return;
        // The proxy's own line is filled in last, so a "%1" within it is not taken for a place to
        // fill.
        m_log(QStringLiteral("proxy %1 (%2): %3 has lines not known, skipped and counted in "
                             "kelmaro_exporter_unknown_report_lines_total (%4 in this one); the "
                             "first: %5")
                  .arg(proxy.settings.name, proxy.where, QLatin1String(report))
                  .arg(unknown.count)
                  .arg(PrintableLine(unknown.first)));
    };
    if (poll.info)
        logFirst("info", poll.info->unknown);
    if (poll.counters)
        logFirst("counters", FigureFamilies::UnknownCounters(*poll.counters));
    if (poll.serviceTimes)
        logFirst("service_times", poll.serviceTimes->unknown);
}

std::unique_ptr<MetricsState> MakeMetricsState(
    const ExporterSettings &settings, const QString &version)
{
    // The order matters: Exporter addresses the state by each proxy's position in the same
    // settings.
    std::vector<QString> names;
    names.reserve(settings.proxies.size());
    for (const ProxySettings &proxy : settings.proxies)
        names.push_back(proxy.name);
    return std::make_unique<MetricsState>(names, LimitsOf(settings), version);
}
