// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogIngest.h"
#include "ConnectionCounter.h"
#include "ExporterSettings.h"
#include "MetricsState.h"
#include "PasswordFile.h"
#include "session/ProxyPoller.h"

#include <QObject>
#include <QStringList>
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

    // What a reconfiguration did, by proxy name.
    struct Changes
    {
        QStringList added;
        QStringList removed;
        QStringList restarted;
    };
    // Takes new settings while it runs (and the state with them): a proxy added is polled from
    // now on; one removed stops and its series go; one whose settings changed is polled anew at
    // once with them; every other one goes on as it was, its period and time limit the new ones.
    // Every proxy keeps the counts of its connections across it, so that no byte is counted
    // twice when one is polled anew. A proxy's access log is read anew (its ingest made again,
    // and what it remembered of its requests gone) only when its access log settings or its
    // address changed; then its next poll credits nothing, as what it lists was counted before,
    // and what its requests move between the two polls around the change is not counted. A log
    // that cannot be listened for is told in the log and left unread; the rest is taken.
    Changes reconfigure(const ExporterSettings &settings);

private:
    struct Proxy
    {
        ProxySettings settings;
        QString where; // "host:port"
        size_t index = 0; // in the settings and the state
        ProxyPoller *poller = nullptr; // a child
        std::unique_ptr<FixedPassword> password;
        ConnectionCounter counter;
        std::unique_ptr<AccessLogIngest> accessLog; // null when its log is not read
        bool primeCounter = false; // its counter's next poll only sets where it stands
        QByteArray lastOutcome;
        std::set<std::string> unknownLogged; // reports whose unknown lines have been logged
    };
    std::unique_ptr<Proxy> makeProxy(const ProxySettings &settings);
    void poll(Proxy &proxy);
    void readLog(Proxy &proxy);
    void onConnections(Proxy &proxy, const ConnectionsPoll &poll);
    void onFigures(Proxy &proxy, const FiguresPoll &poll);

    MetricsState &m_state;
    Log m_log;
    AnalysisPool &m_pool;
    std::chrono::milliseconds m_period;
    std::chrono::milliseconds m_timeout;
    qint64 m_maxAnswerSize;
    bool m_perUser;
    bool m_started = false;
    std::vector<std::unique_ptr<Proxy>> m_proxies;
};

// The state made for the settings: its proxies in order, its limits, and the program's version.
std::unique_ptr<MetricsState> MakeMetricsState(
    const ExporterSettings &settings, const QString &version);
// The limits of every proxy's series that the settings give.
SeriesLimits LimitsOf(const ExporterSettings &settings);
