// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The one line of "Kelmaro.ini": proxy, "^", port, "^^^^^^", CR LF.
struct SettingsFileLine
{
    QString proxy;
    QString port;
};

inline constexpr const char *SettingsFileName = "Kelmaro.ini";

// Reads the first line of `path`. No file gives nothing; a file that cannot be read throws the
// I/O error, and one that is no regular file (a FIFO, a device: RegularFile.h) an Error that
// says what it is, before anything is read.
std::optional<SettingsFileLine> ReadSettingsFile(const QString &path);

// Writes the line through a temporary file renamed over the file, so a failed write leaves the
// previous file whole. A symbolic link is written through to its target (in the target's folder)
// and stays a link. Where that folder refuses a new file, or the rename, the file is written in
// place instead, as a plain write does: a failure then may leave it empty. Throws the I/O error.
void WriteSettingsFile(const QString &path, const SettingsFileLine &settings);

// The settings line as it is stored.
QByteArray SettingsLine(const SettingsFileLine &settings);
