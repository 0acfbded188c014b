// SPDX-License-Identifier: GPL-3.0-or-later
// A private Squid that a test starts for itself and stops at the end; never the system's service.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

class QProcess;
class QTemporaryDir;

// One Squid process (squid -N), or its SMP workers and coordinator, on a free 127.0.0.1 port,
// with its config, logs, pid file and core folder in a private temporary folder, a memory cache
// only, and the cache manager open to loopback. scripts/lib/private-squid.sh writes the same config
// for the demo and the scripts.
//
//     SquidInstance squid;
//     KELMARO_START_SQUID(squid);
class SquidInstance
{
public:
    // Nothing started yet. `program`: the squid to run; empty for program().
    explicit SquidInstance(const QString &program = QString());
    // Stops Squid (SIGTERM, then SIGKILL after 5 s), waits for it and removes its folder.
    ~SquidInstance();
    SquidInstance(const SquidInstance &) = delete;
    SquidInstance &operator=(const SquidInstance &) = delete;

    // Locks the cache manager's reports `actions` (e.g. "info") with `password`
    // (cachemgr_passwd); the others stay open. Before start().
    void setManagerPassword(const QByteArray &password, const QByteArray &actions);
    // Lets no client reach the cache manager, as a squid.conf without a rule for this machine
    // does: every report answers 403. Before start(), which then waits for that answer.
    void setManagerClosed() { m_managerClosed = true; }
    // Its users must log in (Basic, with basic_fake_auth: any name and any password) for
    // anything but the cache manager. Before start().
    void setProxyLogin() { m_proxyLogin = true; }
    // Lines for squid.conf, put before its http_access rules (logformat, access_log, ...);
    // "@DIR@" in them stands for its private folder, which Squid's user may write to. Before
    // start().
    void addConfig(const QByteArray &lines) { m_extraConfig += lines; }
    // SMP: that many worker processes and Squid's coordinator (squid --foreground) instead of
    // one process (squid -N). Before start().
    void setWorkers(int workers) { m_workers = workers; }

    // Starts Squid and waits until its "menu" report answers 200. False, with the reason in
    // `why`, when squid is not installed, cannot be started, or does not answer within 20 s.
    bool start(QString *why = nullptr);

    quint16 port() const { return m_port; } // its http_port on 127.0.0.1; 0 before start()
    QString accessLogPath() const;
    QString directory() const; // its private temporary folder; empty before start()
    QString filePath(const QString &name) const; // a file in it
    QString version() const { return m_version; } // as "squid -v" tells it, e.g. "5.7"
    int majorVersion() const; // 5 for "5.7"; 0 before start()
    QString programPath() const { return m_program; }
    qint64 processId() const; // 0 when not running

    // "squid -k <action>" (rotate, reconfigure) for this Squid; true once Squid took it.
    bool signal(const QString &action) const;

    // The raw answer (header and body) to "GET cache_object://localhost/<report> HTTP/1.0",
    // sent with the monitor's header lines on a plain blocking socket; read until Squid closes
    // the connection. Empty when nothing answers.
    QByteArray managerGet(const QString &report) const;

    // The squid program: on PATH or in the usual sbin folders. Empty when not installed.
    static QString program();
    // Further Squid programs to run the real-Squid tests against as well (a Squid 6 or 7 built
    // from source, say): the paths in KELMARO_MORE_SQUIDS, separated by colons.
    static QStringList morePrograms();

private:
    enum class Launch { Ready, PortTaken, Failed };
    Launch launch(quint16 port, QString *why);
    void stop();
    bool writeConfig(quint16 port) const;
    QString cacheLogTail() const;

    QString m_program;
    QByteArray m_password;
    QByteArray m_protectedActions;
    bool m_managerClosed = false;
    bool m_proxyLogin = false;
    QByteArray m_extraConfig;
    int m_workers = 1;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_service; // Squid's service name, which also names its shared memory segments
    QString m_version;
    quint16 m_port = 0;
};

// Starts `squid` inside a test function, or ends that function: skipped when squid is not
// installed, failed when it is installed and does not come up (so that CI, which installs it,
// never skips in silence).
#define KELMARO_START_SQUID(squid)                                                                 \
    do {                                                                                           \
        QString squidWhy_;                                                                         \
        if (!(squid).start(&squidWhy_)) {                                                          \
            if ((squid).programPath().isEmpty())                                                   \
                QSKIP(qPrintable(squidWhy_));                                                      \
            QFAIL(qPrintable(squidWhy_));                                                          \
        }                                                                                          \
    } while (false)
