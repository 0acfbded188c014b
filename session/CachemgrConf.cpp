// SPDX-License-Identifier: GPL-3.0-or-later
#include "CachemgrConf.h"

#include <QRegularExpression>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool HasWildcard(QStringView host)
{
    return host.contains(u'*') || host.contains(u'?') || host.contains(u'[');
}

// A host name or IPv4 address: letters, digits, '-', '_' and dots (names outside ASCII too).
bool IsHostName(const QString &host)
{
    static const QRegularExpression name(
        QStringLiteral("^[\\w.-]+$"), QRegularExpression::UseUnicodePropertiesOption);
    return name.match(host).hasMatch();
}

bool IsIPv6(const QString &address)
{
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+(%[\\w.-]+)?$"));
    return address.count(u':') >= 2 && v6.match(address).hasMatch();
}

} // namespace

CachemgrFile ReadCachemgrConf(const QByteArray &text)
{
    CachemgrFile file;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const int number = int(i + 1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const auto skip = [&](const QString &why) {
            file.skipped.append({number, line, why});
        };

        qsizetype end = 0;
        while (end < trimmed.size() && !IsBlank(trimmed[end]))
            ++end;
        const QString server = trimmed.first(end);
        const QString description = trimmed.sliced(end).trimmed();

        QString host = server;
        QString port;
        if (server.startsWith(u'[')) {
            const qsizetype close = server.indexOf(u']');
            if (close < 0) {
                skip(QStringLiteral("an IPv6 address without its closing bracket"));
                continue;
            }
            host = server.sliced(1, close - 1);
            const QString rest = server.sliced(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(u':')) {
                skip(QStringLiteral("something other than a port after the address"));
                continue;
            }
            port = rest.mid(1);
            if (!rest.isEmpty() && port.isEmpty()) {
                skip(QStringLiteral("a colon without a port"));
                continue;
            }
            if (!IsIPv6(host)) {
                skip(QStringLiteral("no IPv6 address in the brackets"));
                continue;
            }
        } else if (server.count(u':') == 1) {
            const qsizetype colon = server.indexOf(u':');
            host = server.first(colon);
            port = server.sliced(colon + 1);
            if (port.isEmpty()) {
                skip(QStringLiteral("a colon without a port"));
                continue;
            }
        } else if (server.count(u':') > 1) {
            if (!IsIPv6(server)) {
                skip(QStringLiteral("neither a host nor an IPv6 address"));
                continue;
            }
        }

        if (port == u"*" || port.compare(u"any", Qt::CaseInsensitive) == 0
            || (!server.startsWith(u'[') && HasWildcard(host))) {
            skip(QStringLiteral("a pattern of hosts or ports, not one proxy"));
            continue;
        }
        if (!IsIPv6(host) && !IsHostName(host)) {
            skip(QStringLiteral("not a host name or address"));
            continue;
        }
        quint16 portNumber = SquidDefaultPort;
        if (!port.isEmpty()) {
            bool ok = false;
            const uint value = port.toUInt(&ok, 10);
            if (!ok || value < 1 || value > 65535 || !port.front().isDigit()) {
                skip(QStringLiteral("the port is not a number from 1 to 65535"));
                continue;
            }
            portNumber = quint16(value);
        }
        file.entries.append({host, portNumber, description, number});
    }
    return file;
}
