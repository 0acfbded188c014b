// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigFile.h"

#include "util/Errors.h"
#include "util/RegularFile.h"

#include <QList>
#include <QStringDecoder>

// A line of 0 means the error concerns the whole file, and the message then leaves the number out.
// The message is built from the members, as the parameters have been moved from by then, so the
// members must be declared before it.
ConfigError::ConfigError(QString file, int line, QString what)
    : m_file(std::move(file)), m_line(line), m_what(std::move(what)),
      m_message(m_line > 0 ? QStringLiteral("%1:%2: %3").arg(m_file).arg(m_line).arg(m_what)
                           : QStringLiteral("%1: %2").arg(m_file, m_what)),
      m_utf8(m_message.toUtf8())
{ }

std::vector<ConfigSection> ReadConfigText(const QByteArray &text, const QString &file)
{
    // The first section has no title and holds the entries above any [section]; it exists even for
    // empty text, so sections.back() is valid throughout.
    std::vector<ConfigSection> sections(1);
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        QByteArray bytes = lines[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Stateless, so a character cut off at the line's end is an error on this line instead of
        // being held for more input.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString line = QString(utf8.decode(bytes)).trimmed();
        if (utf8.hasError())
            throw ConfigError(file, number, QStringLiteral("not UTF-8 text"));
        // Comments take whole lines only: "key = a # b" keeps "a # b" as its value.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                throw ConfigError(
                    file, number, QStringLiteral("a section title without its \"]\""));
            // Blanks inside are collapsed, "[ my   proxy ]" giving "my proxy". A repeated title
            // starts another section; nothing is merged.
            const QString title = line.mid(1, line.size() - 2).simplified();
            if (title.isEmpty())
                throw ConfigError(file, number, QStringLiteral("a section without a title"));
            sections.push_back({title, number, {}});
            continue;
        }
        // The first "=" divides, so "key = a=b" has the value "a=b". An empty value is accepted,
        // an empty key is not.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            throw ConfigError(file, number,
                QStringLiteral("\"%1\" is neither \"key = value\" nor a [section]").arg(line));
        ConfigEntry entry {line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), number};
        if (entry.key.isEmpty())
            throw ConfigError(file, number, QStringLiteral("a value without a key"));
        // Keys are compared exactly and within the current section only; another section may use
        // the same key.
        for (const ConfigEntry &earlier : sections.back().entries) {
            if (earlier.key == entry.key)
                throw ConfigError(file, number,
                    QStringLiteral("%1 is given twice (line %2 first)")
                        .arg(entry.key)
                        .arg(earlier.line));
        }
        sections.back().entries.push_back(std::move(entry));
    }
    return sections;
}

std::vector<ConfigSection> ReadConfigFile(const QString &path)
{
    // A configuration is a few lines; anything this large is not one.
    constexpr qint64 Limit = 1 << 20;
    try {
        return ReadConfigText(
            ReadSmallFile(path, Limit, QStringLiteral("a configuration file")), path);
    } catch (const ConfigError &) {
        throw;
    } catch (const Error &error) {
        throw ConfigError(path, 0, error.message());
    }
}

QByteArray ReadSmallFile(const QString &path, qint64 limit, const QString &what)
{
    RegularFile file(path);
    if (!file.isOpen())
        throw Error(file.why());
    // One byte beyond the limit is asked for, to tell a file of exactly the limit from a larger
    // one: with 1048576, that size passes and 1048577 throws.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw Error(QStringLiteral("larger than %1: not %2")
                        .arg(limit >= (1 << 20) ? QStringLiteral("%1 MiB").arg(limit >> 20)
                                                : QStringLiteral("%1 bytes").arg(limit),
                            what));
    return bytes;
}
