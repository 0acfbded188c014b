#pragma once

#include "util/StreamToLines.h"
#include "util/TextList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The folder of the report fixtures, next to this folder in the source tree.
inline QString ReportFixturePath(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__))
        .dir()
        .filePath(QStringLiteral("../fixtures/") + name);
}

// The lines of a report fixture as the request cycle makes them; no lines when the file is missing.
inline TextList ReportFixture(const QString &name)
{
    QFile file(ReportFixturePath(name));
    TextList lines;
    if (file.open(QIODevice::ReadOnly))
        lines = StreamToLines(file.readAll());
    return lines;
}
