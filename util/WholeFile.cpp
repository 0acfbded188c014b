// SPDX-License-Identifier: GPL-3.0-or-later
#include "WholeFile.h"

#include "Errors.h"

#include <QDir>
#include <QSaveFile>

void WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!written || !file.commit()) {
        throw Error(QStringLiteral("Cannot save %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}
