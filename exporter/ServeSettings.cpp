// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeSettings.h"

#include "ScrapeAuth.h"
#include "TlsContext.h"
#include "WebConfig.h"
#include "util/Errors.h"

// Turns the exporter's settings into what the endpoint serves with: the listening addresses and
// path are copied, then the web configuration file, if one is named, adds TLS, users and headers.
// Users of either source end up in one ScrapeAuth.
ServeSettings LoadServeSettings(const ExporterSettings &settings)
{
    ServeSettings serve;
    serve.listen = settings.listen;
    serve.telemetryPath = settings.telemetryPath.toStdString();
    std::vector<ScrapeAuth::User> users;
    if (!settings.authUser.isEmpty())
        users.push_back({settings.authUser, settings.authHash});
    if (!settings.webConfigFile.isEmpty()) {
        const WebConfig web = ReadWebConfigFile(settings.webConfigFile);
        if (web.tls)
            serve.tls = MakeTlsContext(*web.tls);
        if (!web.users.empty() && !users.empty())
            throw ConfigError(web.file, web.users.front().place.line,
                QStringLiteral("basic_auth_users names users, and so does basic-auth-user in "
                               "the configuration: name them in one place"));
        for (const WebUser &user : web.users)
            users.push_back({user.name, user.hash});
        serve.headers = web.headers;
    }
    // ScrapeAuth throws on an empty list, so without users `auth` stays null, which means anyone
    // may read.
    if (!users.empty())
        serve.auth = std::make_shared<const ScrapeAuth>(std::move(users));
    return serve;
}
