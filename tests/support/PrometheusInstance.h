// SPDX-License-Identifier: GPL-3.0-or-later
// A private Prometheus server that a test starts for itself and stops at the end; never the
// system's service.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;

// What a private Prometheus scrapes, and how.
struct ScrapeTarget
{
    QString target; // "127.0.0.1:10027"
    QString user; // Basic credentials when not empty
    QString password;
    QString scheme = QStringLiteral("http"); // or "https"
    QString caFile; // with https: the authority that signed the target's certificate
};

// Debian's prometheus on a free 127.0.0.1 port, with its config and its data folder in a private
// temporary folder, scraping one target every second.
//
//     PrometheusInstance prometheus;
//     KELMARO_START_PROMETHEUS(prometheus, "127.0.0.1:10027", "user", "password");
class PrometheusInstance
{
public:
    PrometheusInstance();
    // Stops it (SIGTERM, then SIGKILL after 5 s), waits for it and removes its folder.
    ~PrometheusInstance();
    PrometheusInstance(const PrometheusInstance &) = delete;
    PrometheusInstance &operator=(const PrometheusInstance &) = delete;

    // Rule files to evaluate every second, named before start().
    void setRuleFiles(const QStringList &files) { m_ruleFiles = files; }

    // Starts it scraping http://<target>/metrics every second, with Basic credentials when `user`
    // is not empty, and waits until it is ready. False, with the reason in `why`, when prometheus
    // is not installed, cannot be started, or is not ready within 20 s.
    bool start(const QString &target, const QString &user, const QString &password, QString *why);
    bool start(const ScrapeTarget &target, QString *why);

    // The result vector of an instant query (PromQL), or none when the query failed.
    std::optional<QJsonArray> query(const QString &promql) const;
    // The value of a query that gives one series; none when it gives none, or more.
    std::optional<double> scalar(const QString &promql) const;
    // Every rule of the rule files with its state (/api/v1/rules: name, health, lastError, ...);
    // none when the answer is no such list.
    std::optional<QJsonArray> rules() const;

    QString programPath() const { return m_program; }
    // The server's log, for a failure's message.
    QByteArray log() const;

    static QString program();

private:
    QString m_program;
    QStringList m_ruleFiles;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// Starts `prometheus` inside a test function, or ends that function: skipped when prometheus is
// not installed, failed when it is and does not come up.
#define KELMARO_START_PROMETHEUS(prometheus, ...)                                                  \
    do {                                                                                           \
        QString prometheusWhy_;                                                                    \
        if (!(prometheus).start(__VA_ARGS__, &prometheusWhy_)) {                                   \
            if ((prometheus).programPath().isEmpty())                                              \
                QSKIP(qPrintable(prometheusWhy_));                                                 \
            QFAIL(qPrintable(prometheusWhy_));                                                     \
        }                                                                                          \
    } while (false)
