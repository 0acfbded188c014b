// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogSink.h"
#include "ExporterSettings.h"
#include "LogSequences.h"
#include "LogTally.h"
#include "NoticeThrottle.h"
#include "RequestLedger.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class AccessLogFollower;
class AccessLogListener;
class MetricsState;

// One proxy's access log, read and joined with its polls: its source (a stream listener or a
// file follower), the reading of its lines, the numbers that tell a lost line, and the ledger of
// its requests (RequestLedger). Made, started and stopped on its own, one per proxy whose log is
// read; everything runs on the thread it was made on.
//
// Each line is read, judged (counted, manager, duplicate, malformed) and its credits summed in a
// LogTally, which goes to the metrics at most every FlushEvery, and at once before a poll is
// counted. A stream's lines are numbered (%sn) and the numbers it skips counted as lost; a file's
// are not (the workers of one Squid write one file, each numbering its own lines).
class AccessLogIngest : public QObject, private AccessLogSink
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const QString &line)>;
    static constexpr std::chrono::milliseconds FlushEvery {250};

    // `proxy`: the proxy's index in `state`, which must outlive this; `proxyHost`: its address,
    // whose addresses may stream its log. The state is told whether the log is read by its
    // owner.
    AccessLogIngest(int proxy, QString name, QString proxyHost, AccessLogSettings settings,
        bool perUser, MetricsState &state, Log log = {}, QObject *parent = nullptr);
    ~AccessLogIngest() override;

    const AccessLogSettings &settings() const { return m_settings; }

    // Starts listening or following, and says where in the log. Throws Error when it cannot
    // listen where it is told, or the file is there and cannot be read.
    void start();
    // Stops reading, and records what was read.
    void stop();
    // The port its stream is listened for on; 0 when it follows a file or is not started.
    quint16 listeningPort() const;

    // One poll of the proxy that came through, joined with what its lines said.
    ConnectionCounter::Result countPoll(const ConnectionReadings &readings, Clock::time_point now);
    // The next poll credits nothing and only sets where each request stands: what it lists was
    // counted before this ingest was made (by the proxy's counter, or an ingest before it).
    void primeOnFirstPoll() { m_ledger.primeNextPoll(); }
    // Records what the lines counted in the state now.
    void flush();
    // The proxy's place in the state, and whether users are counted, after a reconfiguration.
    void setProxy(int proxy, bool perUser);

    const RequestLedger &ledger() const { return m_ledger; }

private:
    void logLine(quint64 stream, QByteArrayView line) override;
    void logStreamEnded(quint64 stream, bool cutLine) override;
    void logOverlong(qsizetype lines) override;
    void logRefused() override;
    void logConnections(int open) override;
    void logNotice(const QString &what) override;

    void counted(LogLineResult result, quint64 lines = 1);

    int m_proxy;
    const QString m_name;
    const QString m_proxyHost;
    const AccessLogSettings m_settings;
    bool m_perUser;
    MetricsState &m_state;
    Log m_log;
    RequestLedger m_ledger;
    LogSequences m_sequences;
    LogTally m_tally;
    QTimer m_flush;
    std::unique_ptr<AccessLogListener> m_listener;
    std::unique_ptr<AccessLogFollower> m_follower;
    NoticeThrottle m_malformed;
    NoticeThrottle m_overlong;
};
