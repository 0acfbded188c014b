// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

// The raw bytes of a captured answer of a real Squid, e.g. "squid7/e_info.http", from
// tests/fixtures/captures (KELMARO_FIXTURES_DIR, set by the build); empty when the file is missing.
inline QByteArray CapturedAnswer(const QString &name)
{
    QFile file(QStringLiteral(KELMARO_FIXTURES_DIR "/captures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The body of a captured answer: everything after the header's empty line.
inline QByteArray CapturedBody(const QString &name)
{
    const QByteArray answer = CapturedAnswer(name);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}
