// SPDX-License-Identifier: GPL-3.0-or-later
// The exporter layer: kelmaro-exporter's logic (its configuration, the counting of what each
// client and user moved, the bounded series, the metric families and who may read them), on Qt
// Core and Network and the Prometheus client library, without widgets. It may use session,
// monitor, net and util; the program kelmaro-exporter is its thin entry.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

// A fault in the configuration, where it is: the file and line (0 for the file as a whole, or
// for a command-line option, whose name is then the file). Thrown by value, so copyable; caught
// by reference, so never sliced.
class ConfigError : public std::exception // clazy:exclude=copyable-polymorphic
{
public:
    ConfigError(QString file, int line, QString what);

    const QString &file() const { return m_file; }
    int line() const { return m_line; }
    const QString &reason() const { return m_what; }
    // "file:line: what", or "file: what" without a line.
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_file;
    int m_line;
    QString m_what;
    QString m_message;
    QByteArray m_utf8;
};

// One "key = value" line of a configuration file.
struct ConfigEntry
{
    QString key; // as written, blanks trimmed
    QString value; // as written after the first "=", blanks trimmed
    int line = 0;
};

// Entries under one "[title]" line; the entries before the first such line have an empty title
// and line 0.
struct ConfigSection
{
    QString title; // between the brackets, blanks trimmed ("proxy north")
    int line = 0;
    std::vector<ConfigEntry> entries;
};

// An INI file as the exporter reads it: UTF-8 text of lines; blank lines and lines that begin with
// "#" or ";" are comments; "[title]" begins a section; every other line is "key = value". Nothing
// is unescaped or split: a value is the text after the "=" as it stands. Throws ConfigError, with
// `file` and the line, for a line that is none of these, a key given twice in one section, or
// text that is not UTF-8.
std::vector<ConfigSection> ReadConfigText(const QByteArray &text, const QString &file);
// The same for the file at `path`, which must be a regular file (or a symbolic link to one):
// throws ConfigError (line 0) when it is not, or cannot be read.
std::vector<ConfigSection> ReadConfigFile(const QString &path);

// The bytes of a file the exporter is told to read (a configuration, a certificate): a regular
// file (util/RegularFile.h) of at most `limit` bytes. Throws Error saying why not ("cannot be
// read: ...", "is a FIFO (named pipe), not a regular file", "larger than 1 MiB: not <what>").
QByteArray ReadSmallFile(const QString &path, qint64 limit, const QString &what);
