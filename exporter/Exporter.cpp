// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exporter.h"

#include "FigureFamilies.h"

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

Exporter::Exporter(const ExporterSettings &settings, MetricsState &state, Log log, QObject *parent,
    AnalysisPool &pool)
    : QObject(parent), m_state(state), m_log(std::move(log))
{
    for (const ProxySettings &settingsOf : settings.proxies) {
        auto proxy = std::make_unique<Proxy>();
        proxy->name = settingsOf.name;
        proxy->where = settingsOf.address + ':' + QString::number(settingsOf.port);
        proxy->poller = new ProxyPoller(this, pool);
        proxy->poller->setProxy(settingsOf.address, QString::number(settingsOf.port));
        proxy->poller->setPeriod(settings.period);
        proxy->poller->setTimeLimit(settings.timeout);
        proxy->poller->setMaxAnswerSize(settings.maxAnswerSize);
        proxy->poller->setFiguresEvery(FiguresEvery);
        proxy->poller->setServiceTimes(true);
        if (!settingsOf.password.isEmpty()) {
            proxy->password = std::make_unique<FixedPassword>(settingsOf.password);
            proxy->poller->setPasswordSource(proxy->password.get());
        }
        const size_t index = m_proxies.size();
        if (settingsOf.accessLog.isRead())
            proxy->accessLog = std::make_unique<AccessLogIngest>(int(index), settingsOf.name,
                settingsOf.address, settingsOf.accessLog, settings.perUser, m_state, m_log, this);
        connect(proxy->poller, &ProxyPoller::connectionsPolled, this,
            [this, index](const ConnectionsPoll &poll) { onConnections(index, poll); });
        connect(proxy->poller, &ProxyPoller::figuresPolled, this,
            [this, index](const FiguresPoll &poll) { onFigures(index, poll); });
        m_proxies.push_back(std::move(proxy));
    }
}

Exporter::~Exporter()
{
    stop();
}

void Exporter::start()
{
    for (const auto &proxy : m_proxies) {
        if (proxy->accessLog)
            proxy->accessLog->start();
    }
    for (const auto &proxy : m_proxies)
        proxy->poller->start();
}

void Exporter::stop()
{
    for (const auto &proxy : m_proxies) {
        proxy->poller->stop();
        if (proxy->accessLog)
            proxy->accessLog->stop();
    }
}

void Exporter::onConnections(size_t index, const ConnectionsPoll &poll)
{
    Proxy &proxy = *m_proxies[index];
    const auto now = ConnectionCounter::Clock::now();
    if (poll.outcome.ok()) {
        const ConnectionCounter::Result counted = proxy.accessLog
            ? proxy.accessLog->countPoll(poll.readings, now)
            : proxy.counter.count(poll.readings, now);
        m_state.recordConnections(int(index), poll.outcome, &counted, now);
    } else {
        m_state.recordConnections(int(index), poll.outcome, nullptr, now);
    }

    const QByteArray outcome = poll.outcome.name();
    if (outcome == proxy.lastOutcome || !m_log)
        return;
    const bool first = proxy.lastOutcome.isEmpty();
    proxy.lastOutcome = outcome;
    if (poll.outcome.ok()) {
        if (!first)
            m_log(QStringLiteral("proxy %1 (%2) answers again").arg(proxy.name, proxy.where));
        return;
    }
    m_log(QStringLiteral("proxy %1 (%2): %3: %4")
              .arg(proxy.name, proxy.where, QString::fromLatin1(outcome), poll.outcome.detail));
}

void Exporter::onFigures(size_t index, const FiguresPoll &poll)
{
    m_state.recordFigures(int(index), poll);
    if (!m_log)
        return;
    Proxy &proxy = *m_proxies[index];
    const auto logFirst = [&](const char *report, const UnknownLines &unknown) {
        if (unknown.count == 0 || !proxy.unknownLogged.insert(report).second)
            return;
        m_log(QStringLiteral("proxy %1 (%2): %3 has lines not known, skipped and counted in "
                             "kelmaro_exporter_unknown_report_lines_total (%4 in this one); the "
                             "first: %5")
                  .arg(proxy.name, proxy.where, QLatin1String(report))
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
    std::vector<QString> names;
    names.reserve(settings.proxies.size());
    for (const ProxySettings &proxy : settings.proxies)
        names.push_back(proxy.name);
    SeriesLimits limits;
    limits.maxSeries = settings.maxClients;
    limits.maxDomains = settings.maxDomains;
    limits.forgetAfter = settings.forgetAfter;
    limits.perUser = settings.perUser;
    limits.clients = settings.clients;
    return std::make_unique<MetricsState>(names, limits, version);
}
