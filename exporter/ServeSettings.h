// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExporterSettings.h"

#include <QByteArray>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

class ScrapeAuth;

// How the metrics are served: where, at which path, over TLS or not, and to whom.
struct ServeSettings
{
    std::vector<ListenAddress> listen;
    std::string telemetryPath = ExporterSettings::DefaultTelemetryPath;
    std::shared_ptr<boost::asio::ssl::context> tls; // none: plain HTTP
    std::shared_ptr<const ScrapeAuth> auth; // none: anyone may read
    std::vector<std::pair<QByteArray, QByteArray>> headers; // added to every answer
};

// The serving that `settings` asks for: its web configuration file read, with the certificate,
// key and authorities it names, and its users with the short form's (basic-auth-user) if given;
// users may be named in one of the two places only. Throws ConfigError naming the file and line
// at fault.
ServeSettings LoadServeSettings(const ExporterSettings &settings);
