// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrometheusInstance.h"

#include "HttpGet.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <csignal>

namespace {

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

PrometheusInstance::PrometheusInstance() : m_program(program()) { }

PrometheusInstance::~PrometheusInstance()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString PrometheusInstance::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("prometheus"));
}

bool PrometheusInstance::start(
    const QString &target, const QString &user, const QString &password, QString *why)
{
    ScrapeTarget plain;
    plain.target = target;
    plain.user = user;
    plain.password = password;
    return start(plain, why);
}

bool PrometheusInstance::start(const ScrapeTarget &target, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (m_program.isEmpty())
        return fail(QStringLiteral("prometheus is not installed (Debian's prometheus package)"));
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder"));
    QByteArray config = "global:\n"
                        "  scrape_interval: 1s\n"
                        "  scrape_timeout: 1s\n"
                        "  evaluation_interval: 1s\n";
    if (!m_ruleFiles.isEmpty()) {
        config += "rule_files:\n";
        for (const QString &rules : m_ruleFiles)
            config += "  - '" + rules.toUtf8() + "'\n";
    }
    config += "scrape_configs:\n"
              "  - job_name: kelmaro\n"
              "    static_configs:\n"
              "      - targets: ['"
        + target.target.toUtf8() + "']\n    scheme: " + target.scheme.toUtf8() + "\n";
    if (!target.user.isEmpty())
        config += "    basic_auth:\n      username: '" + target.user.toUtf8()
            + "'\n      password: '" + target.password.toUtf8() + "'\n";
    if (!target.caFile.isEmpty())
        config += "    tls_config:\n      ca_file: '" + target.caFile.toUtf8() + "'\n";
    QFile file(m_dir->filePath(QStringLiteral("prometheus.yml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return fail(QStringLiteral("cannot write the config"));
    file.close();

    m_port = FreeLoopbackPort();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir->filePath(QStringLiteral("prometheus.log")));
    m_process->start(m_program,
        {"--config.file=" + file.fileName(), "--storage.tsdb.path=" + m_dir->filePath("data"),
            QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port), "--log.level=warn"});
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("prometheus did not start: ") + m_process->errorString());
    const bool ready = QTest::qWaitFor(
        [&] {
            return m_process->state() == QProcess::NotRunning
                || HttpGet(QStringLiteral("http://127.0.0.1:%1/-/ready").arg(m_port)).status == 200;
        },
        20000);
    if (!ready || m_process->state() == QProcess::NotRunning)
        return fail(QStringLiteral("prometheus is not ready: ") + QString::fromUtf8(log()));
    return true;
}

std::optional<QJsonArray> PrometheusInstance::query(const QString &promql) const
{
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("query"), promql);
    const HttpAnswer answer = HttpGet(QStringLiteral("http://127.0.0.1:%1/api/v1/query?%2")
                                          .arg(m_port)
                                          .arg(parameters.toString(QUrl::FullyEncoded)));
    const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
    if (answer.status != 200 || reply.value("status").toString() != "success")
        return std::nullopt;
    return reply.value("data").toObject().value("result").toArray();
}

std::optional<double> PrometheusInstance::scalar(const QString &promql) const
{
    const std::optional<QJsonArray> result = query(promql);
    if (!result || result->size() != 1)
        return std::nullopt;
    bool ok = false;
    const double value =
        result->first().toObject().value("value").toArray().at(1).toString().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<QJsonArray> PrometheusInstance::rules() const
{
    const HttpAnswer answer =
        HttpGet(QStringLiteral("http://127.0.0.1:%1/api/v1/rules").arg(m_port));
    const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
    if (answer.status != 200 || reply.value("status").toString() != "success")
        return std::nullopt;
    QJsonArray rules;
    for (const QJsonValue group : reply.value("data").toObject().value("groups").toArray()) {
        for (const QJsonValue rule : group.toObject().value("rules").toArray())
            rules.append(rule);
    }
    return rules;
}

QByteArray PrometheusInstance::log() const
{
    QFile file(m_dir ? m_dir->filePath(QStringLiteral("prometheus.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000) : QByteArray();
}
