// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` as the whole content of the file at `path`. The bytes go to a temporary file
// beside it that replaces the file only once complete, so after a failure any earlier file is as
// it was and no half-written one is left. Throws Error "Cannot save <path>: <reason>".
void WriteWholeFile(const QString &path, const QByteArray &bytes);
