// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Captures.h"
#include "monitor/ConnectionsTable.h"
#include "util/StreamToLines.h"
#include "util/TextList.h"

#include <QFile>

// The folder of the report fixtures, next to this folder in the source tree.
inline QString ReportFixturePath(const QString &name)
{
    return QStringLiteral(KELMARO_FIXTURES_DIR "/") + name;
}

// The bytes of a fixture; empty when the file is missing.
inline QByteArray ReportFixture(const QString &name)
{
    QFile file(ReportFixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines joined into a body, each followed by LF.
inline QByteArray JoinLines(const TextList &lines)
{
    QByteArray body;
    for (const QByteArray &line : lines)
        body += line + '\n';
    return body;
}

// The cells of one grid row joined by '|', for comparing rows with a table of expected texts.
inline QByteArray RowText(const ConnectionsTable &table, int row)
{
    QByteArray text;
    for (int column = 0; column < ConnectionsTable::ColumnCount; ++column) {
        if (column > 0)
            text += '|';
        text += table.cellText(column, row);
    }
    return text;
}

inline QList<QByteArray> RowTexts(const ConnectionsTable &table)
{
    QList<QByteArray> texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts.append(RowText(table, row));
    return texts;
}
