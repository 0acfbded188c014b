// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogIngest.h"
#include "ConnectionCounter.h"
#include "ExporterSettings.h"
#include "MetricsState.h"
#include "PasswordFile.h"
#include "session/ProxyPoller.h"

#include <QObject>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The exporter's work: a ProxyPoller for each proxy of the settings (its period, time limit and
// password; info, counters and service_times every 15 s), each poll's connections counted and
// recorded in the MetricsState, and a line to the log whenever a proxy's outcome changes kind (it
// went down, came back, began to answer 403, ...), not at every failed poll, and the first time a
// report of a proxy holds lines it does not know. A proxy whose access log is read has an
// AccessLogIngest of its own, which counts its polls joined with its log's lines instead. Runs on
// the thread it was made on; the state may be collected from any thread meanwhile.
class Exporter : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString &line)>;
    static constexpr std::chrono::milliseconds FiguresEvery {15000};

    // `state` must have been made for the settings' proxies, in their order, and outlive this.
    Exporter(const ExporterSettings &settings, MetricsState &state, Log log = {},
        QObject *parent = nullptr, AnalysisPool &pool = AnalysisPool::shared());
    ~Exporter() override;

    // Starts every proxy's polls and its log's reading. Throws Error when a log cannot be
    // listened for or read where it is told.
    void start();
    void stop();

private:
    struct Proxy
    {
        QString name;
        QString where; // "host:port"
        ProxyPoller *poller = nullptr; // a child
        std::unique_ptr<FixedPassword> password;
        ConnectionCounter counter;
        std::unique_ptr<AccessLogIngest> accessLog; // null when its log is not read
        QByteArray lastOutcome;
        std::set<std::string> unknownLogged; // reports whose unknown lines have been logged
    };
    void onConnections(size_t index, const ConnectionsPoll &poll);
    void onFigures(size_t index, const FiguresPoll &poll);

    MetricsState &m_state;
    Log m_log;
    std::vector<std::unique_ptr<Proxy>> m_proxies;
};

// The state made for the settings: its proxies in order, its limits, and the program's version.
std::unique_ptr<MetricsState> MakeMetricsState(
    const ExporterSettings &settings, const QString &version);
