// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExporterService.h"

#include "util/Errors.h"

#include <algorithm>
#include <sys/resource.h>

// The serve settings are derived from the settings, hence the order. Nothing running is touched,
// so reload() can call this and drop the result.
ExporterService::Configuration ExporterService::load(const CommandLine &line)
{
    Configuration configuration;
    configuration.settings = LoadSettings(line);
    configuration.serve = LoadServeSettings(configuration.settings);
    return configuration;
}

// m_serve takes its copy in the initialiser list, before the body moves the serve settings into
// the server.
ExporterService::ExporterService(CommandLine line, Configuration configuration,
    const QString &version, Log log, ServerLimits limits)
    : m_line(std::move(line)), m_log(std::move(log)),
      m_state(MakeMetricsState(configuration.settings, version)), m_serve(configuration.serve)
{
    // Both sources hold plain pointers to members here, so the server must go before the state and
    // the reload status do.
    std::vector<MetricsServer::Source> sources {
        [state = m_state.get()] { return state->collect(); },
        [status = &m_reloadStatus] {
            return status->families();
        }};
    m_server = std::make_unique<MetricsServer>(
        std::move(configuration.serve), std::move(sources), version, limits);
    m_exporter = std::make_unique<Exporter>(configuration.settings, *m_state, m_log);
}

ExporterService::~ExporterService()
{
    m_exporter.reset();
    m_server.reset();
}

void ExporterService::start()
{
    m_exporter->start();
}

bool ExporterService::reload()
{
    Configuration configuration;
    try {
        configuration = load(m_line);
        // Done before the exporter is touched: when the server refuses, the catch below returns
        // with the pollers and the state as they were.
        m_server->reconfigure(configuration.serve);
    } catch (const std::exception &error) {
        m_reloadStatus.refused();
        if (m_log)
            m_log(QStringLiteral("reload refused, the configuration before it goes on: %1")
                      .arg(QString::fromUtf8(error.what())));
        return false;
    }
    // Only once the server has taken them, as urls() builds the scheme and path from these.
    m_serve = std::move(configuration.serve);
    const Exporter::Changes changes = m_exporter->reconfigure(configuration.settings);
    m_reloadStatus.taken();
    if (m_log) {
        QString said =
            QStringLiteral("reloaded: %1 proxies").arg(configuration.settings.proxies.size());
        const std::pair<const char *, const QStringList *> kinds[] = {{"added", &changes.added},
            {"removed", &changes.removed}, {"polled anew", &changes.restarted}};
        for (const auto &[kind, names] : kinds) {
            if (!names->isEmpty())
                said += QStringLiteral("; %1 %2").arg(
                    QLatin1String(kind), names->join(QStringLiteral(", ")));
        }
        m_log(said + QStringLiteral("; serving %1").arg(urls().join(QStringLiteral(" and "))));
    }
    return true;
}

QStringList ExporterService::urls() const
{
    QStringList urls;
    const QString scheme = m_serve.tls ? QStringLiteral("https") : QStringLiteral("http");
    for (const ListenAddress &address : m_server->listening())
        urls << scheme + QStringLiteral("://") + address.text()
                + QString::fromStdString(m_serve.telemetryPath);
    return urls;
}

int ConnectionsWithinOpenFiles(int atMost)
{
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return std::min(atMost, 512);
    // With a soft limit of 1024 and a hard one of 4096 the soft one becomes 4096, half is 2048,
    // and atMost = 1000 gives 1000. The limit is read again because raising it may fail.
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    const rlim_t half = files.rlim_cur / 2;
    // Clamped as rlim_t, so that an unlimited number comes down to atMost before it is cast to
    // int. atMost must be at least 16, the lower bound.
    return int(std::clamp<rlim_t>(half, 16, rlim_t(atMost)));
}
