// SPDX-License-Identifier: GPL-3.0-or-later
// Prometheus's own checker of an exposition, of Debian's prometheus package.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

inline QString PromtoolProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("promtool"));
}

// What `promtool check metrics` says of an exposition: nothing, when it finds no fault.
inline QByteArray PromtoolSays(const QByteArray &exposition)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(PromtoolProgram(), {"check", "metrics"});
    if (!check.waitForStarted())
        return "promtool did not start";
    check.write(exposition);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return "promtool did not end";
    const QByteArray said = check.readAll().trimmed();
    return check.exitCode() == 0
        ? said
        : "exit code " + QByteArray::number(check.exitCode()) + ": " + said;
}
