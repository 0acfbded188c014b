// SPDX-License-Identifier: GPL-3.0-or-later
// Prometheus's own checker of an exposition, of Debian's prometheus package.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <optional>

inline QString PromtoolProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("promtool"));
}

// What `promtool check metrics` says of `exposition`: empty when it finds nothing to say, never
// empty when it fails; none when it could not be run.
inline std::optional<QByteArray> PromtoolCheckMetrics(const QByteArray &exposition)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(PromtoolProgram(), {"check", "metrics"});
    if (!check.waitForStarted())
        return std::nullopt;
    check.write(exposition);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return std::nullopt;
    const QByteArray said = check.readAll().trimmed();
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return said.isEmpty() ? QByteArray("promtool failed") : said;
    return said;
}
