// SPDX-License-Identifier: GPL-3.0-or-later
// Live downloads through a private Squid (scripts/traffic), for as long as the object lives.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <csignal>

// Runs scripts/traffic against the proxy on `proxyPort`: `downloads` slow downloads round the
// client addresses 127.0.0.2, 127.0.0.3, ... (`clients` of them), at most `rate` each.
class TrafficRun
{
public:
    TrafficRun() = default;
    ~TrafficRun() { stop(); }
    TrafficRun(const TrafficRun &) = delete;
    TrafficRun &operator=(const TrafficRun &) = delete;

    // Starts it and waits until every download has begun; false when it did not.
    bool start(const QString &sourceDir, quint16 proxyPort, int downloads, int clients,
        const QString &rate = QStringLiteral("40k"))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(sourceDir + QStringLiteral("/scripts/traffic"),
            {"--proxy-port", QString::number(proxyPort), "--downloads", QString::number(downloads),
                "--clients", QString::number(clients), "--duration", "0", "--limit-rate", rate});
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("running\n") && waited.elapsed() < 20000) {
            m_process.waitForReadyRead(500);
            out += m_process.readAllStandardOutput();
        }
        return out.contains("running\n");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

private:
    QProcess m_process;
};
