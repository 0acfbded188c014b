// SPDX-License-Identifier: GPL-3.0-or-later
// kelmaro-exporter: polls Squid proxies and serves what each client and user moves, for
// Prometheus. The entry only: reading the settings, serving, polling and the signals that end it.
//
// Exit codes: 0 after SIGTERM or SIGINT (or --help, --version, --hash-password), 64 for an option
// that does not read, 78 for a configuration (or a password file, the web configuration, a file
// it names) it cannot use, 69 when it cannot listen where it is told or read an access log file
// it is told to follow, 1 for anything else.
// Nothing is started before the settings have read whole. SIGHUP reloads them.
#include "exporter/ExporterService.h"
#include "exporter/ScrapeAuth.h"
#include "util/Errors.h"
#include "util/TerminationSignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int ExitUsage = 64; // EX_USAGE
constexpr int ExitUnavailable = 69; // EX_UNAVAILABLE
constexpr int ExitConfig = 78; // EX_CONFIG

void Say(const QString &line)
{
    std::fprintf(stderr, "kelmaro-exporter: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// One line of standard input, without echo where it is a terminal.
std::string ReadSecretLine(const char *prompt)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved {};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int HashPassword()
{
    const std::string password = ReadSecretLine("Password: ");
    if (password.empty()) {
        Say(QStringLiteral("no password given"));
        return ExitUsage;
    }
    if (::isatty(STDIN_FILENO) && ReadSecretLine("Again: ") != password) {
        Say(QStringLiteral("the two passwords differ"));
        return ExitUsage;
    }
    try {
        const QByteArray hash = ScrapeAuth::hashPassword(QByteArray::fromStdString(password));
        std::printf("%s\n", hash.constData());
        return 0;
    } catch (const Error &error) {
        Say(error.message());
        return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelmaro-exporter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELMARO_VERSION));

    CommandLine line;
    try {
        line = ParseCommandLine(QCoreApplication::arguments());
    } catch (const Error &error) {
        Say(error.message() + QStringLiteral(" (see kelmaro-exporter --help)"));
        return ExitUsage;
    }
    if (line.help) {
        std::printf("%s", line.helpText.toLocal8Bit().constData());
        return 0;
    }
    if (line.version) {
        std::printf("kelmaro-exporter %s\n", KELMARO_VERSION);
        return 0;
    }
    if (line.hashPassword)
        return HashPassword();

    // From here on a reload asked for early waits for the event loop, and is then taken.
    std::unique_ptr<ExporterService> service;
    OnTerminationSignals(
        app, [] { QCoreApplication::quit(); },
        [&service] {
            if (service)
                service->reload();
        });

    ExporterService::Configuration configuration;
    try {
        configuration = ExporterService::load(line);
    } catch (const ConfigError &error) {
        Say(error.message());
        return ExitConfig;
    } catch (const Error &error) {
        Say(error.message());
        return ExitUsage;
    }

    try {
        ServerLimits limits;
        limits.maxConnections = ConnectionsWithinOpenFiles(limits.maxConnections);
        const size_t proxies = configuration.settings.proxies.size();
        const double period = double(configuration.settings.period.count()) / 1000.0;
        service = std::make_unique<ExporterService>(
            line, std::move(configuration), QStringLiteral(KELMARO_VERSION), Say, limits);
        // Listening for the access logs may fail too: "serving" only once everything stands.
        service->start();
        Say(QStringLiteral("serving %1; polling %2 proxies every %3 s")
                .arg(service->urls().join(QStringLiteral(" and ")))
                .arg(proxies)
                .arg(period));
        const int code = QCoreApplication::exec();
        service.reset();
        return code;
    } catch (const Error &error) {
        Say(error.message());
        return ExitUnavailable;
    } catch (const std::exception &error) {
        Say(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
