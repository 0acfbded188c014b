// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExporterProcess.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

ExporterProcess::~ExporterProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QRegularExpressionMatch ExporterProcess::waitToSay(const QRegularExpression &what)
{
    QRegularExpressionMatch match;
    const bool said = QTest::qWaitFor(
        [&] {
            match = what.match(QString::fromUtf8(errors()));
            return match.hasMatch() || m_process.state() == QProcess::NotRunning;
        },
        10000);
    return said ? match : QRegularExpressionMatch();
}

bool ExporterProcess::start(const QStringList &options, QString *why)
{
    m_process.start(m_program, options);
    // "serving https://[::1]:4711/metrics and ...": the first address it names.
    static const QRegularExpression serving(
        QStringLiteral("serving (https?://(?:\\[[0-9a-f:.]+\\]|[0-9.]+):([0-9]+)/[^ ;]*)"));
    const QRegularExpressionMatch match = waitToSay(serving);
    if (match.hasMatch()) {
        m_metricsUrl = match.captured(1);
        m_port = quint16(match.captured(2).toUInt());
        return true;
    }
    if (why)
        *why = QStringLiteral("kelmaro-exporter did not serve: ") + QString::fromUtf8(errors());
    return false;
}

quint16 ExporterProcess::accessLogPort(const QString &proxy)
{
    const QRegularExpressionMatch match = waitToSay(QRegularExpression(
        QStringLiteral("proxy %1: listening for its access log on .*:([0-9]+)\\n")
            .arg(QRegularExpression::escape(proxy))));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

int ExporterProcess::run(const QStringList &options)
{
    m_process.start(m_program, options);
    m_process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return -1;
    errors();
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int ExporterProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return -1;
    errors();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ExporterProcess::reload()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(pid_t(m_process.processId()), SIGHUP);
}

QString ExporterProcess::metricsUrl() const
{
    return m_metricsUrl;
}

HttpAnswer ExporterProcess::scrape(const QString &user, const QString &password) const
{
    return HttpGet(metricsUrl(), user, password);
}

QByteArray ExporterProcess::errors()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

QByteArray ExporterProcess::output()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

QByteArray ExporterProcess::hashPassword(const QString &program, const QByteArray &password)
{
    QProcess hasher;
    hasher.start(program, {QStringLiteral("--hash-password")});
    hasher.write(password + '\n');
    hasher.closeWriteChannel();
    if (!hasher.waitForFinished(10000) || hasher.exitCode() != 0)
        return {};
    return hasher.readAllStandardOutput().trimmed();
}
