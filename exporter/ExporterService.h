// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Exporter.h"
#include "ExporterSettings.h"
#include "MetricsServer.h"
#include "ReloadStatus.h"
#include "ServeSettings.h"

#include <memory>

// kelmaro-exporter running: the state, the server that serves it, the pollers that fill it, and
// a reload of everything the command line named. Lives on the thread of the pollers' event loop.
class ExporterService
{
public:
    using Log = Exporter::Log;

    // What the command line and the files it names say.
    struct Configuration
    {
        ExporterSettings settings;
        ServeSettings serve;
    };
    // Reads them whole. Throws ConfigError for a fault in a file (the configuration, a password
    // file, the web configuration or a file it names), Error for one in an option.
    static Configuration load(const CommandLine &line);

    // Listens at once (throws Error when it cannot), and polls from start().
    ExporterService(CommandLine line, Configuration configuration, const QString &version, Log log,
        ServerLimits limits = {});
    ~ExporterService();
    ExporterService(const ExporterService &) = delete;
    ExporterService &operator=(const ExporterService &) = delete;

    void start();
    // Reads everything again and takes it: the proxies added, removed and changed (see
    // Exporter::reconfigure), the limits, the addresses, TLS and its certificate, the users. A
    // configuration that cannot be used changes nothing; the log says why, or what changed, and
    // kelmaro_exporter_config_last_reload_successful says which. True when it was taken.
    bool reload();

    // "http://127.0.0.1:10027/metrics", one for each address it listens on.
    QStringList urls() const;

private:
    CommandLine m_line;
    Log m_log;
    ReloadStatus m_reloadStatus;
    std::unique_ptr<MetricsState> m_state;
    ServeSettings m_serve;
    // The server goes before the state it reads, the exporter before the server.
    std::unique_ptr<MetricsServer> m_server;
    std::unique_ptr<Exporter> m_exporter;
};

// Raises this process's limit of open files to the most it may have, as a server of many
// connections needs, and gives the connections the metrics endpoint may hold within it: half of
// them, leaving the rest to the proxies' connections.
int ConnectionsWithinOpenFiles(int atMost);
