// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExporterSettings.h"

#include "PasswordFile.h"
#include "ScrapeAuth.h"
#include "util/Errors.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

// An IPv6 address in brackets, as the proxy's texts and its key take it; anything else as it is.
QString BracketedHost(const QString &host)
{
    // A host name does not parse and has no IPv6 protocol, so it passes through unchanged; "::1"
    // becomes "[::1]".
    const QHostAddress address(host);
    if (!host.startsWith('[') && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + host + ']';
    return host;
}

// 0 only where `anyPort`: a free port the system picks.
quint16 ReadPort(const QString &text, bool anyPort = false)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Checked before it is narrowed: 65536 as a quint16 would be 0, which means "any free port".
    if (!ok || (port == 0 && !anyPort) || port > 65535)
        throw Error(QStringLiteral("\"%1\" is not a port (1 to 65535)").arg(text));
    return quint16(port);
}

// "HOST:PORT" or "[V6]:PORT", the port optional where `defaultPort` is given.
std::pair<QString, quint16> ReadHostPort(
    const QString &text, std::optional<quint16> defaultPort, bool anyPort = false)
{
    QString host = text;
    QString port;
    // "[::1]:3128" has its "]" at 4, so the host is the three characters "::1", the rest is
    // ":3128" and the port "3128". The host is returned without brackets; a caller that needs them
    // puts them back.
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            throw Error(QStringLiteral("\"%1\": an IPv6 address without its \"]\"").arg(text));
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // An empty rest is allowed: the port is then empty and is treated below as not given.
        if (!rest.isEmpty() && !rest.startsWith(':'))
            throw Error(QStringLiteral("\"%1\": only \":PORT\" may follow \"]\"").arg(text));
        port = rest.mid(1);
    } else if (const qsizetype colon = text.lastIndexOf(':'); colon >= 0) {
        // More than one colon without brackets can only be an IPv6 address, and in "::1:3128"
        // nothing tells where it ends and the port begins.
        if (text.indexOf(':') != colon)
            throw Error(QStringLiteral("\"%1\": write an IPv6 address in brackets, as [%1]:PORT")
                            .arg(text));
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (host.isEmpty() || host.contains(blank))
        throw Error(QStringLiteral("\"%1\": no host").arg(text));
    // "cache" and "cache:" both come here, so a colon with nothing after it also takes the default
    // port, where there is one.
    if (port.isEmpty()) {
        if (!defaultPort)
            throw Error(QStringLiteral("\"%1\": no port (ADDRESS:PORT)").arg(text));
        return {host, *defaultPort};
    }
    return {host, ReadPort(port, anyPort)};
}

// A proxy's address key: a name, an IPv4 address, or an IPv6 one with or without brackets.
QString ReadAddress(const QString &text)
{
    // The brackets are taken off before the test and put on after it, so "::1" and "[::1]" give
    // the same address. Other bracketed text is refused by the last test, which looks at the text
    // as written.
    const QString bare =
        text.startsWith('[') && text.endsWith(']') ? text.mid(1, text.size() - 2) : text;
    if (QHostAddress(bare).protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + bare + ']';
    // IPv6 is dealt with above, so a colon left here is most likely a port, as in "cache:3128",
    // and the message says where that belongs.
    if (text.contains(':'))
        throw Error(QStringLiteral("\"%1\" is not an address: give the port on a line of its own, "
                                   "\"port = PORT\"")
                        .arg(text));
    static const QRegularExpression notInAName(QStringLiteral("[\\s/\\[\\]]"));
    if (text.isEmpty() || text.contains(notInAName))
        throw Error(QStringLiteral("\"%1\" is not a host name or address").arg(text));
    return text;
}

// Sets one field and throws a plain Error for a bad value; ApplyConfig() adds the file and line.
// The two basic-auth keys are taken unchecked, since they can be judged only together, when the
// whole file has been read.
void ApplyGlobal(ExporterSettings &settings, const ConfigEntry &entry, const QString &file)
{
    const QString &key = entry.key;
    const QString &value = entry.value;
    if (key == QLatin1String("listen"))
        settings.listen = ReadListenList(value);
    else if (key == QLatin1String("telemetry-path"))
        settings.telemetryPath = ReadTelemetryPath(value);
    else if (key == QLatin1String("period"))
        settings.period = ReadSeconds(value);
    else if (key == QLatin1String("timeout"))
        settings.timeout = ReadSeconds(value);
    else if (key == QLatin1String("max-answer-size"))
        settings.maxAnswerSize = ReadSize(value);
    else if (key == QLatin1String("max-clients"))
        settings.maxClients = ReadCount(value);
    else if (key == QLatin1String("max-domains"))
        settings.maxDomains = ReadCount(value);
    else if (key == QLatin1String("per-user"))
        settings.perUser = ReadSwitch(value);
    else if (key == QLatin1String("clients"))
        settings.clients = ClientNetworks::parse(value);
    else if (key == QLatin1String("forget-after"))
        settings.forgetAfter = ReadDuration(value);
    else if (key == QLatin1String("basic-auth-user"))
        settings.authUser = value;
    else if (key == QLatin1String("basic-auth-hash"))
        settings.authHash = value.toUtf8();
    else if (key == QLatin1String("web-config-file")) {
        // An empty name would resolve to the configuration's own directory.
        if (value.isEmpty())
            throw Error(QStringLiteral("web-config-file names no file"));
        // A relative name is taken from the directory of the configuration file, not from the one
        // the program runs in: "web.yml" named in /etc/exporter.ini is /etc/web.yml.
        settings.webConfigFile = QFileInfo(QFileInfo(file).dir(), value).absoluteFilePath();
        settings.webConfigSource.text = QStringLiteral("%1:%2").arg(file).arg(entry.line);
    } else
        throw Error(
            QStringLiteral("unknown key \"%1\" (the global keys are listen, telemetry-path, "
                           "web-config-file, period, timeout, max-answer-size, max-clients, "
                           "max-domains, per-user, clients, forget-after, basic-auth-user and "
                           "basic-auth-hash)")
                .arg(key));
}

ProxySettings ReadProxySection(const ConfigSection &section, const QString &file)
{
    ProxySettings proxy;
    // The caller has checked for "proxy " and titles come trimmed, so something other than a blank
    // follows and the name is not empty. "[proxy   north]" gives "north".
    proxy.name = section.title.mid(section.title.indexOf(' ') + 1).trimmed();
    proxy.source.text = QStringLiteral("%1:%2").arg(file).arg(section.line);
    bool addressGiven = false;
    for (const ConfigEntry &entry : section.entries) {
        // The readers know nothing of files, so each plain Error gets the line of its entry here.
        try {
            if (entry.key == QLatin1String("address")) {
                proxy.address = ReadAddress(entry.value);
                addressGiven = true;
            } else if (entry.key == QLatin1String("port")) {
                proxy.port = ReadPort(entry.value);
            } else if (entry.key == QLatin1String("password-file")) {
                if (entry.value.isEmpty())
                    throw Error(QStringLiteral("password-file names no file"));
                proxy.passwordFile =
                    QFileInfo(QFileInfo(file).dir(), entry.value).absoluteFilePath();
                // Kept because the file is opened much later, in LoadSettings(), whose message
                // must still point at this line.
                proxy.passwordSource.text = QStringLiteral("%1:%2").arg(file).arg(entry.line);
            } else if (entry.key == QLatin1String("access-log-listen")) {
                std::tie(proxy.accessLog.listenAddress, proxy.accessLog.listenPort) =
                    ReadAccessLogListen(entry.value);
                proxy.accessLogSource.text = QStringLiteral("%1:%2").arg(file).arg(entry.line);
            } else if (entry.key == QLatin1String("access-log-file")) {
                if (entry.value.isEmpty())
                    throw Error(QStringLiteral("access-log-file names no file"));
                // Made absolute here, which also lets CheckAccessLogTaken() compare two paths as
                // text.
                proxy.accessLog.file =
                    QFileInfo(QFileInfo(file).dir(), entry.value).absoluteFilePath();
                proxy.accessLogSource.text = QStringLiteral("%1:%2").arg(file).arg(entry.line);
            } else if (entry.key == QLatin1String("access-log-from")) {
                proxy.accessLog.from = ClientNetworks::parse(entry.value);
                // A value that takes everyone is refused, so in the check after the loop
                // takesEveryone() can only mean that the key was not given.
                if (proxy.accessLog.from.takesEveryone())
                    throw Error(QStringLiteral("access-log-from names no network"));
            } else {
                throw Error(QStringLiteral("unknown key \"%1\" (a proxy's keys are address, port, "
                                           "password-file, access-log-listen, access-log-file "
                                           "and access-log-from)")
                                .arg(entry.key));
            }
        } catch (const Error &error) {
            throw ConfigError(file, entry.line, error.message());
        }
    }
    // This and the checks below wait for the end of the section, as its keys may come in any
    // order.
    if (!addressGiven)
        throw ConfigError(
            file, section.line, QStringLiteral("[%1] has no address").arg(section.title));
    const AccessLogSettings &log = proxy.accessLog;
    // A null listen address means that no stream is listened for, and an empty file name that no
    // file is followed.
    if (!log.listenAddress.isNull() && !log.file.isEmpty())
        throw ConfigError(file, section.line,
            QStringLiteral("[%1] gives both access-log-listen and access-log-file: its log is "
                           "either streamed or read from a file")
                .arg(section.title));
    if (!log.from.takesEveryone() && log.listenAddress.isNull())
        throw ConfigError(file, section.line,
            QStringLiteral("[%1] gives access-log-from without access-log-listen")
                .arg(section.title));
    return proxy;
}

// Whether two streams would be listened for on the same port of the same address.
bool SameListen(const AccessLogSettings &a, const AccessLogSettings &b)
{
    // Port 0 lets the system pick a free port for each, so two of them do not collide.
    if (a.listenAddress.isNull() || b.listenAddress.isNull() || a.listenPort == 0
        || a.listenPort != b.listenPort)
        return false;
    const auto any = [](const QHostAddress &address) {
        return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6
            || address == QHostAddress::Any;
    };
    return a.listenAddress == b.listenAddress || any(a.listenAddress) || any(b.listenAddress);
}

// An empty file name stands for the command line, where there is no line to point at, so a plain
// Error is thrown instead of a ConfigError.
[[noreturn]] void Fail(const QString &what, const QString &file, int line)
{
    if (file.isEmpty())
        throw Error(what);
    throw ConfigError(file, line, what);
}

// Looks for another proxy that already listens on the same address and port or follows the same
// file, so that one log is not claimed by two proxies.
void CheckAccessLogTaken(
    const ExporterSettings &settings, const ProxySettings &proxy, const QString &file, int line)
{
    for (const ProxySettings &other : settings.proxies) {
        // Told apart by address, not by name: ApplyAccessLogOption() passes a proxy that is
        // already in the list, while AddProxy() passes one that is not there yet.
        if (&other == &proxy)
            continue;
        if (SameListen(other.accessLog, proxy.accessLog))
            Fail(QStringLiteral("access-log-listen %1 is taken by proxy %2 (%3)")
                     .arg(proxy.accessLog.where(), other.name, other.accessLogSource.text),
                file, line);
        if (!proxy.accessLog.file.isEmpty() && other.accessLog.file == proxy.accessLog.file)
            Fail(QStringLiteral("access-log-file %1 is taken by proxy %2 (%3)")
                     .arg(proxy.accessLog.file, other.name, other.accessLogSource.text),
                file, line);
    }
}

// The one way into settings.proxies, for the sections of the file and for --squid alike, so names
// are unique across both. Exporter::reconfigure() relies on that when it matches old proxies to
// new ones by name.
void AddProxy(ExporterSettings &settings, ProxySettings proxy, const QString &file, int line)
{
    for (const ProxySettings &other : settings.proxies) {
        if (other.name == proxy.name)
            Fail(QStringLiteral("the proxy name \"%1\" is taken (%2)")
                     .arg(proxy.name, other.source.text),
                file, line);
    }
    CheckAccessLogTaken(settings, proxy, file, line);
    settings.proxies.push_back(std::move(proxy));
}

// --access-log NAME=ADDR:PORT (or NAME=/PATH): the log of the proxy named NAME.
void ApplyAccessLogOption(ExporterSettings &settings, const QString &text)
{
    const qsizetype equals = text.indexOf('=');
    // Refuses both a text without "=" and one with nothing before it.
    if (equals <= 0)
        throw Error(QStringLiteral("\"%1\" is not NAME=ADDRESS:PORT (or NAME=/PATH)").arg(text));
    const QString name = text.left(equals).trimmed();
    const QString where = text.mid(equals + 1).trimmed();
    // The proxy must be in the list already, which is why LoadSettings() applies these options
    // after the file and --squid.
    const auto proxy = std::find_if(settings.proxies.begin(), settings.proxies.end(),
        [&](const ProxySettings &one) { return one.name == name; });
    if (proxy == settings.proxies.end())
        throw Error(QStringLiteral("\"%1\": no proxy is named %2").arg(text, name));
    // Starts from empty settings, so the option replaces all that the file said of this proxy's
    // log, its access-log-from too.
    AccessLogSettings log;
    // A leading "/" tells a path from an address, so a file must be given by its absolute path
    // here.
    if (where.startsWith('/'))
        log.file = QFileInfo(where).absoluteFilePath();
    else
        std::tie(log.listenAddress, log.listenPort) = ReadAccessLogListen(where);
    proxy->accessLog = log;
    proxy->accessLogSource.text = QStringLiteral("--access-log %1").arg(text);
    // Checked when the new log is in place; the Error carries no file, as it comes from an option.
    CheckAccessLogTaken(settings, *proxy, QString(), 0);
}

} // namespace

QString ListenAddress::text() const
{
    if (address.protocol() == QAbstractSocket::AnyIPProtocol)
        return QStringLiteral("[::]:%1").arg(port);
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
    return address.toString() + ':' + QString::number(port);
}

QString AccessLogSettings::where() const
{
    // Gives an empty text when the log is neither streamed nor followed.
    return listenAddress.isNull() ? file : ListenAddress {listenAddress, listenPort}.text();
}

// The port has to be given, but may be 0 for one the system picks. Only a literal address is
// taken: a host name is not looked up, and gives a null address.
std::pair<QHostAddress, quint16> ReadAccessLogListen(const QString &text)
{
    const auto [host, port] = ReadHostPort(text, std::nullopt, true);
    const QHostAddress address(host);
    if (address.isNull())
        throw Error(
            QStringLiteral("\"%1\" is not an address of this host (127.0.0.1, 0.0.0.0, [::])")
                .arg(host));
    return {address, port};
}

std::chrono::milliseconds ReadSeconds(const QString &text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The test for a finite number is needed because "nan" can be read as a double and compares
    // false with both bounds. The lower bound keeps the result at 1 ms or more, so it cannot round
    // to zero.
    if (!ok || !std::isfinite(seconds) || seconds < 0.001 || seconds > 86400)
        throw Error(QStringLiteral("\"%1\" is not a number of seconds (0.001 to 86400)").arg(text));
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000)));
}

std::chrono::milliseconds ReadDuration(const QString &text)
{
    static const std::pair<QChar, qint64> Units[] = {
        {'s', 1000}, {'m', 60'000}, {'h', 3'600'000}, {'d', 86'400'000}};
    QString number = text;
    // Without a suffix the number counts seconds: "3600" and "1h" are both 3,600,000 ms.
    qint64 unit = 1000;
    for (const auto &[suffix, ms] : Units) {
        if (text.endsWith(suffix)) {
            number.chop(1);
            unit = ms;
        }
    }
    bool ok = false;
    const double count = number.trimmed().toDouble(&ok);
    // The bound is on the product, in milliseconds, so it holds for each unit alike (1e13 ms is
    // some 115,000 days) and keeps the rounded value well within 64 bits. Fractions are fine:
    // "1.5h" is 5,400,000 ms.
    if (!ok || !std::isfinite(count) || count <= 0 || count * double(unit) > 1e13)
        throw Error(QStringLiteral("\"%1\" is not a duration (3600, 90s, 30m, 1h, 2d)").arg(text));
    return std::chrono::milliseconds(qint64(std::llround(count * double(unit))));
}

bool ReadSwitch(const QString &text)
{
    // Letter case does not matter. An empty or unknown word throws rather than counting as "no",
    // so a misspelt switch is noticed.
    const QString word = text.toLower();
    if (word == QLatin1String("yes") || word == QLatin1String("true") || word == QLatin1String("on")
        || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("no") || word == QLatin1String("false")
        || word == QLatin1String("off") || word == QLatin1String("0"))
        return false;
    throw Error(QStringLiteral("\"%1\" is neither yes nor no").arg(text));
}

int ReadCount(const QString &text)
{
    bool ok = false;
    const int count = text.toInt(&ok);
    // 0 is a valid count here.
    if (!ok || count < 0 || count > 1'000'000)
        throw Error(QStringLiteral("\"%1\" is not a count (0 to 1000000)").arg(text));
    return count;
}

qint64 ReadSize(const QString &text)
{
    static const std::pair<const char *, int> Units[] = {
        {"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"K", 10}, {"M", 20}, {"G", 30}};
    // "256M" loses its suffix and becomes 256 with a shift of 20, which is 268,435,456 bytes. K, M
    // and G mean powers of 1024, the same as KiB, MiB and GiB.
    QString number = text.trimmed();
    int shift = 0;
    for (const auto &[suffix, bits] : Units) {
        if (number.endsWith(QLatin1String(suffix))) {
            number.chop(qsizetype(std::strlen(suffix)));
            shift = bits;
            break;
        }
    }
    bool ok = false;
    const qint64 count = number.trimmed().toLongLong(&ok);
    constexpr qint64 Least = qint64(1) << 20;
    constexpr qint64 Most = qint64(64) << 30;
    // The upper bound is shifted down rather than the count up, so a huge count cannot overflow
    // before it is refused: with G, Most >> 30 is 64, so "64G" passes and "65G" does not. The
    // shift in the last test runs only on a count known to fit. "512K" is 524,288 bytes, below the
    // least, and is refused.
    if (!ok || count <= 0 || count > (Most >> shift) || (count << shift) < Least)
        throw Error(QStringLiteral("\"%1\" is not a size from 1 MiB to 64 GiB (in bytes, or with "
                                   "K, M or G: 256M)")
                        .arg(text));
    return count << shift;
}

// Only a text whose single colon is its first character is a bare port. "::1" has a second colon
// and goes on to ReadHostPort(), which asks for brackets.
ListenAddress ReadListen(const QString &text)
{
    // ":PORT", as the Prometheus exporters take it: every address, IPv6 and IPv4.
    if (text.startsWith(':') && text.indexOf(':', 1) < 0)
        return {QHostAddress(QHostAddress::Any), ReadPort(text.mid(1), true)};
    const auto [host, port] = ReadHostPort(text, std::nullopt, true);
    QHostAddress address;
    // An address with a scope, such as "fe80::1%eth0", parses but is refused as well.
    if (!address.setAddress(host) || !address.scopeId().isEmpty())
        throw Error(QStringLiteral("\"%1\" is not an IP address (127.0.0.1, [::1], or nothing "
                                   "before the \":\" for every address)")
                        .arg(host));
    return {address, port};
}

std::vector<ListenAddress> ReadListenList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    std::vector<ListenAddress> addresses;
    for (const QString &one : text.split(separators, Qt::SkipEmptyParts)) {
        ListenAddress address = ReadListen(one);
        // An address given twice is kept once, at its first place, since a second listener on the
        // same address and port would collide with the first.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    // Reached for an empty value and for one of only commas and blanks, as empty parts are
    // skipped.
    if (addresses.empty())
        throw Error(QStringLiteral("no address to listen on"));
    return addresses;
}

QString ReadTelemetryPath(const QString &text)
{
    // "?" and "#" end the path of a URL, so a path that held one could not be asked for as
    // written.
    static const QRegularExpression notInAPath(QStringLiteral("[\\s?#\\x00-\\x1f\\x7f]"));
    if (!text.startsWith('/') || text.contains(notInAPath))
        throw Error(QStringLiteral("\"%1\" is not a path: it begins with \"/\" and holds no blank, "
                                   "\"?\" or \"#\" (/metrics)")
                        .arg(text));
    return text;
}

// "north=cache" gives the name "north", the address "cache" and port 3128. "[::1]:3129" gives the
// address "[::1]" and, for want of a name, the name "[::1]:3129".
ProxySettings ReadSquidOption(const QString &text)
{
    ProxySettings proxy;
    QString where = text;
    if (const qsizetype equals = text.indexOf('='); equals >= 0) {
        proxy.name = text.left(equals).trimmed();
        where = text.mid(equals + 1).trimmed();
        // "=cache" is refused here; otherwise the empty name would quietly be replaced by the
        // default one below.
        if (proxy.name.isEmpty())
            throw Error(QStringLiteral("\"%1\": an empty name before \"=\"").arg(text));
    }
    const auto [host, port] = ReadHostPort(where, quint16(3128));
    // ReadHostPort() took the brackets off; with them back, the address has the form that
    // ReadAddress() gives for the file's key.
    proxy.address = BracketedHost(host);
    proxy.port = port;
    if (proxy.name.isEmpty())
        proxy.name = proxy.address + ':' + QString::number(port);
    proxy.source.text = QStringLiteral("--squid %1").arg(text);
    return proxy;
}

// Only gathers the texts of the options. LoadSettings() reads their values, so that a reload can
// apply the same command line again over a file that has changed.
CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Polls Squid proxies' cache managers and serves what each client and user moves, for "
        "Prometheus."));
    const QCommandLineOption config(
        QStringList {QStringLiteral("config"), QStringLiteral("config.file")},
        QStringLiteral("The configuration file (INI)."), QStringLiteral("FILE"));
    const QCommandLineOption squid(QStringLiteral("squid"),
        QStringLiteral("A proxy to poll (repeatable); its name is HOST:PORT unless given."),
        QStringLiteral("[NAME=]HOST:PORT"));
    const QCommandLineOption listen(
        QStringList {QStringLiteral("web.listen-address"), QStringLiteral("listen")},
        QStringLiteral("An address to serve the metrics on (repeatable; default 127.0.0.1:%1; "
                       ":PORT for every address).")
            .arg(ExporterSettings::DefaultPort),
        QStringLiteral("ADDR:PORT"));
    const QCommandLineOption telemetryPath(QStringLiteral("web.telemetry-path"),
        QStringLiteral("The path the metrics are served at (default %1).")
            .arg(QLatin1String(ExporterSettings::DefaultTelemetryPath)),
        QStringLiteral("PATH"));
    const QCommandLineOption webConfig(QStringLiteral("web.config.file"),
        QStringLiteral("The web configuration (YAML, as the Prometheus exporters take it): TLS "
                       "and the users who may read the metrics."),
        QStringLiteral("FILE"));
    const QCommandLineOption period(QStringLiteral("period"),
        QStringLiteral("Seconds between two polls of a proxy (default 2)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxClients(QStringLiteral("max-clients"),
        QStringLiteral(
            "Client (and user) series per proxy; the rest add to \"other\" (default 500)."),
        QStringLiteral("N"));
    const QCommandLineOption perUser(
        QStringLiteral("per-user"), QStringLiteral("Also count what each user moves."));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Seconds a proxy has to answer one request (default 10)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxAnswerSize(QStringLiteral("max-answer-size"),
        QStringLiteral("The most bytes one answer of a proxy may have (default 256M)."),
        QStringLiteral("SIZE"));
    const QCommandLineOption hashPassword(QStringLiteral("hash-password"),
        QStringLiteral("Read a password from standard input and print its bcrypt hash, for "
                       "basic_auth_users or basic-auth-hash."));
    const QCommandLineOption version(
        QStringLiteral("version"), QStringLiteral("Print the version."));
    const QCommandLineOption help(QStringList {QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Print this help."));
    const QCommandLineOption accessLog(QStringLiteral("access-log"),
        QStringLiteral("Listen on ADDR:PORT for the access log stream (access_log tcp://) of the "
                       "proxy named NAME, or follow its log file (NAME=/PATH); repeatable."),
        QStringLiteral("NAME=ADDR:PORT"));
    const QCommandLineOption maxDomains(QStringLiteral("max-domains"),
        QStringLiteral("Domain series per proxy, by its access log (default 200)."),
        QStringLiteral("N"));
    // The help lists the options in this order.
    parser.addOptions({config, squid, accessLog, listen, telemetryPath, webConfig, period,
        maxClients, maxDomains, perUser, timeout, maxAnswerSize, hashPassword, version, help});
    // parse() and not process(), which would print the error and end the program itself. Here a
    // fault becomes an Error, and --help and --version are left to the caller as flags.
    if (!parser.parse(arguments))
        throw Error(parser.errorText());
    // A stray word is refused rather than ignored, as it is often the value of an option that was
    // mistyped.
    if (!parser.positionalArguments().isEmpty())
        throw Error(QStringLiteral("unexpected argument \"%1\"")
                        .arg(parser.positionalArguments().constFirst()));

    CommandLine line;
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.hashPassword = parser.isSet(hashPassword);
    line.helpText = parser.helpText();
    line.configFile = parser.value(config);
    line.squids = parser.values(squid);
    line.accessLogs = parser.values(accessLog);
    line.perUser = parser.isSet(perUser);
    // Keeps "not given" apart from "given but empty": the first leaves the file's value alone, the
    // second is read and judged. Of an option given twice, the last value counts.
    auto optional = [&](const QCommandLineOption &option) {
        return parser.isSet(option) ? std::optional<QString>(parser.value(option)) : std::nullopt;
    };
    line.listen = parser.values(listen);
    line.telemetryPath = optional(telemetryPath);
    line.webConfigFile = optional(webConfig);
    line.period = optional(period);
    line.maxClients = optional(maxClients);
    line.maxDomains = optional(maxDomains);
    line.timeout = optional(timeout);
    line.maxAnswerSize = optional(maxAnswerSize);
    return line;
}

void ApplyConfig(
    ExporterSettings &settings, const std::vector<ConfigSection> &sections, const QString &file)
{
    for (const ConfigSection &section : sections) {
        if (section.line == 0) {
            for (const ConfigEntry &entry : section.entries) {
                try {
                    ApplyGlobal(settings, entry, file);
                } catch (const Error &error) {
                    throw ConfigError(file, entry.line, error.message());
                }
            }
            continue;
        }
        // The blank belongs to the test: "[proxy]" without a name is an unknown section.
        if (!section.title.startsWith(QLatin1String("proxy ")))
            throw ConfigError(file, section.line,
                QStringLiteral("unknown section [%1] (a proxy's section is [proxy NAME])")
                    .arg(section.title));
        AddProxy(settings, ReadProxySection(section, file), file, section.line);
    }
    // True when exactly one of the two is empty. It is tested after the loop, as either key may
    // come first.
    if (settings.authUser.isEmpty() != settings.authHash.isEmpty())
        throw ConfigError(file, 0,
            QStringLiteral(
                "basic-auth-user and basic-auth-hash go together: give both or neither"));
    if (!settings.authHash.isEmpty()) {
        const auto line = [&] {
            // A hash is taken only from the entries before the first title, and those are the
            // first section; a key cannot occur twice in one section, so the first match is the
            // line to name. 0 would point at the file as a whole.
            for (const ConfigEntry &entry : sections.front().entries) {
                if (entry.key == QLatin1String("basic-auth-hash"))
                    return entry.line;
            }
            return 0;
        }();
        try {
            // Built only for its constructor, which throws for a user or hash it cannot use, and
            // then dropped. This way the fault is reported with its line while the file is being
            // read.
            ScrapeAuth({{settings.authUser, settings.authHash}});
        } catch (const Error &error) {
            throw ConfigError(file, line, QStringLiteral("basic-auth: ") + error.message());
        }
    }
}

// Defaults come first, then the file, then the options, so an option wins over the same key.
// --squid adds to the file's proxies, whereas the listen option replaces the file's whole list.
// Every call starts from new settings, so one that throws leaves nothing half applied.
ExporterSettings LoadSettings(const CommandLine &line)
{
    ExporterSettings settings;
    if (!line.configFile.isEmpty())
        ApplyConfig(settings, ReadConfigFile(line.configFile), line.configFile);

    // Reads one value and puts the option's name before the message of a fault, as the readers do
    // not know where their text came from.
    auto option = [](const char *name, auto read, const QString &value) {
        try {
            return read(value);
        } catch (const Error &error) {
            throw Error(QStringLiteral("--%1: %2").arg(QLatin1String(name), error.message()));
        }
    };
    if (!line.listen.isEmpty()) {
        // Emptied first, or the default address or those of the file would still be served next to
        // the ones asked for.
        settings.listen.clear();
        for (const QString &listen : line.listen) {
            const ListenAddress address = option("web.listen-address", ReadListen, listen);
            if (std::find(settings.listen.begin(), settings.listen.end(), address)
                == settings.listen.end())
                settings.listen.push_back(address);
        }
    }
    if (line.telemetryPath)
        settings.telemetryPath =
            option("web.telemetry-path", ReadTelemetryPath, *line.telemetryPath);
    if (line.webConfigFile) {
        if (line.webConfigFile->isEmpty())
            throw Error(QStringLiteral("--web.config.file: names no file"));
        // Relative to the directory the program runs in, unlike the file's key of the same
        // meaning.
        settings.webConfigFile = QFileInfo(*line.webConfigFile).absoluteFilePath();
        settings.webConfigSource.text = QStringLiteral("--web.config.file");
    }
    if (line.period)
        settings.period = option("period", ReadSeconds, *line.period);
    if (line.timeout)
        settings.timeout = option("timeout", ReadSeconds, *line.timeout);
    if (line.maxClients)
        settings.maxClients = option("max-clients", ReadCount, *line.maxClients);
    if (line.maxDomains)
        settings.maxDomains = option("max-domains", ReadCount, *line.maxDomains);
    if (line.maxAnswerSize)
        settings.maxAnswerSize = option("max-answer-size", ReadSize, *line.maxAnswerSize);
    // The option can switch this on but not off: without it, the file's per-user stands.
    if (line.perUser)
        settings.perUser = true;
    // After the file, so that a name already used there is found.
    for (const QString &squid : line.squids)
        AddProxy(settings, option("squid", ReadSquidOption, squid), QString(), 0);
    // Last of the options, as NAME may be a proxy from the file or from --squid. For one without a
    // name it is its HOST:PORT.
    for (const QString &log : line.accessLogs) {
        option(
            "access-log",
            [&](const QString &text) {
                ApplyAccessLogOption(settings, text);
                return 0;
            },
            log);
    }

    // Tested only now, since the file, --squid or both may supply the proxies; the message depends
    // on whether a file was given.
    if (settings.proxies.empty()) {
        if (!line.configFile.isEmpty())
            throw ConfigError(line.configFile, 0,
                QStringLiteral("names no proxy: add a [proxy NAME] section with its address"));
        throw Error(QStringLiteral("no proxy to poll: give --squid HOST:PORT or --config FILE"));
    }
    // The files are read at every load, so a reload takes up a changed password. They come last,
    // when the rest of the settings is known to be usable.
    for (ProxySettings &proxy : settings.proxies) {
        if (proxy.passwordFile.isEmpty())
            continue;
        try {
            proxy.password = ReadPasswordFile(proxy.passwordFile);
        } catch (const Error &error) {
            throw ConfigError(proxy.passwordSource.text, 0,
                QStringLiteral("password-file %1 %2").arg(proxy.passwordFile, error.message()));
        }
    }
    return settings;
}
