// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClientNetworks.h"
#include "ConfigFile.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

// Where a setting was written ("FILE:LINE", "--squid HOST:PORT"), for messages. It says nothing of
// what is polled, so two of them are always equal: a line moved in the file restarts no proxy.
struct SettingOrigin
{
    QString text;
    friend bool operator==(const SettingOrigin &, const SettingOrigin &) { return true; }
};

// Where a proxy's access log comes from, when it is read at all: a stream (access_log tcp://)
// to listen for, or a file on this host (access_log stdio:) to follow. What reading it is made
// with, and nothing else: two proxies whose settings compare equal read it the same way.
struct AccessLogSettings
{
    QHostAddress listenAddress; // null: no stream is listened for
    quint16 listenPort = 0; // 0: a free one
    QString file; // absolute; empty: no file is followed
    ClientNetworks from; // besides the proxy's own addresses, who may stream it

    bool isRead() const { return !listenAddress.isNull() || !file.isEmpty(); }
    // "127.0.0.1:1514", "[::1]:1514", or the file.
    QString where() const;
    friend bool operator==(const AccessLogSettings &, const AccessLogSettings &) = default;
};

// One proxy to poll.
struct ProxySettings
{
    QString name; // the proxy label's value
    QString address; // a name or an address
    quint16 port = 3128;
    QString passwordFile; // absolute; empty for none
    SettingOrigin passwordSource; // where it was named: "FILE:LINE"
    QString password; // read from passwordFile; empty for none
    SettingOrigin source; // where it was named: "FILE:LINE" or "--squid"
    AccessLogSettings accessLog;
    SettingOrigin accessLogSource; // where it was named: "FILE:LINE" or "--access-log"

    // On a reload, a proxy whose settings compare unequal starts again; whatever is added here
    // joins the comparison.
    friend bool operator==(const ProxySettings &, const ProxySettings &) = default;
};

// An address the metrics are served on.
struct ListenAddress
{
    // An IPv4 or IPv6 address, or QHostAddress::Any for every address of both.
    QHostAddress address {QHostAddress::LocalHost};
    quint16 port = 0;

    // "127.0.0.1:10027", "[::1]:10027", "[::]:10027" (every address): as a URL takes it.
    QString text() const;
    friend bool operator==(const ListenAddress &, const ListenAddress &) = default;
};

// Everything the exporter is told, by its configuration file and its options.
struct ExporterSettings
{
    // 10027: the first port after the last one in Prometheus's list of default port allocations
    // for exporters (whose range 9100-9999 is full); see the README.
    static constexpr quint16 DefaultPort = 10027;

    static constexpr const char *DefaultTelemetryPath = "/metrics";

    std::vector<ListenAddress> listen {{QHostAddress(QHostAddress::LocalHost), DefaultPort}};
    QString telemetryPath = QLatin1String(DefaultTelemetryPath);
    QString webConfigFile; // absolute; empty: plain HTTP, and the short form's user if any
    SettingOrigin webConfigSource; // where it was named
    std::chrono::milliseconds period {2000};
    std::chrono::milliseconds timeout {10000}; // of one fetch
    // The most bytes one answer's body may have: a proxy's active_requests at 100,000
    // connections is some 100 MB. A larger answer is stopped there and counts as too_large.
    qint64 maxAnswerSize = qint64(256) << 20;
    int maxClients = 500; // series per proxy, for clients and for users alike
    int maxDomains = 200; // domain series per proxy
    bool perUser = false;
    ClientNetworks clients; // which clients get series of their own
    std::chrono::milliseconds forgetAfter {std::chrono::hours(1)};
    QString authUser; // the short form of one user; empty: none
    QByteArray authHash;
    std::vector<ProxySettings> proxies;
};

// What the command line asks for.
struct CommandLine
{
    bool help = false;
    bool version = false;
    bool hashPassword = false;
    QString helpText;
    QString configFile;
    QStringList squids; // --squid, in order
    QStringList accessLogs; // --access-log, in order
    QStringList listen; // --web.listen-address and --listen, in order
    std::optional<QString> telemetryPath;
    std::optional<QString> webConfigFile;
    std::optional<QString> period;
    std::optional<QString> maxClients;
    std::optional<QString> maxDomains;
    std::optional<QString> timeout;
    std::optional<QString> maxAnswerSize;
    bool perUser = false;
};

// Reads the options (arguments()[0] is the program). Throws Error for an option that is not one
// or lacks its value.
CommandLine ParseCommandLine(const QStringList &arguments);

// The settings of `line`: the defaults, then the configuration file, then the options, then the
// password files read. Throws ConfigError for a fault in the file or in a password file it names
// ("FILE:LINE: what"), and Error for a fault in an option ("--period: what") or when no proxy is
// named at all.
ExporterSettings LoadSettings(const CommandLine &line);

// The settings of a configuration file's sections applied over `settings`; password files are
// not read yet. Throws ConfigError.
void ApplyConfig(
    ExporterSettings &settings, const std::vector<ConfigSection> &sections, const QString &file);

// Value readers shared by the file and the options; each throws Error saying what is wrong.
std::chrono::milliseconds ReadSeconds(const QString &text); // "2", "0.5": more than 0
// "3600", "90s", "30m", "1h", "2d"
std::chrono::milliseconds ReadDuration(const QString &text);
bool ReadSwitch(const QString &text); // yes/no, true/false, on/off, 1/0
int ReadCount(const QString &text); // 0 or more
// A number of bytes, "268435456", or of KiB, MiB or GiB: "512K", "256M", "256MiB", "1G";
// 1 MiB to 64 GiB.
qint64 ReadSize(const QString &text);
// "ADDR:PORT", "[V6]:PORT" or ":PORT" (every address); port 0: a free one
ListenAddress ReadListen(const QString &text);
std::vector<ListenAddress> ReadListenList(const QString &text); // by commas or blanks
// An absolute path, as the metrics' URL has it: "/metrics".
QString ReadTelemetryPath(const QString &text);
// "HOST:PORT", "[V6]:PORT" or "NAME=HOST:PORT"; the name defaults to "HOST:PORT".
ProxySettings ReadSquidOption(const QString &text);
// Where an access log stream is listened for: "ADDR:PORT" or "[V6]:PORT", an address of this
// host (0.0.0.0 or :: for all); port 0: a free one.
std::pair<QHostAddress, quint16> ReadAccessLogListen(const QString &text);
