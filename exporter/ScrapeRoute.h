// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the metrics endpoint does with one request, decided from its request line and header
// alone: no socket, no state, so that every request a client can send is tested and fuzzed here.
//
// With credentials required, every path asks for them first (as the exporter toolkit does);
// then exactly the telemetry path serves the metrics, "/" a page that links to them (where the
// telemetry path is not "/" itself), any other path 404; GET and HEAD alone are taken, any other
// method of a served path gets 405. A query ("?...") is no part of the path.
enum class ScrapeAnswer {
    Metrics,
    Landing,
    NotFound, // 404
    MethodNotAllowed, // 405
    Unauthorized, // 401: no credentials, or not of the Basic scheme
    CheckCredentials, // the credentials are to be checked: then Metrics, Landing, ... or 401
};

struct Credentials
{
    std::string user;
    std::string password;
};

struct ScrapeRoute
{
    ScrapeAnswer answer = ScrapeAnswer::NotFound;
    // With CheckCredentials: what was sent, and what to answer once they are found right.
    std::optional<Credentials> credentials;
    ScrapeAnswer onceAllowed = ScrapeAnswer::NotFound;
};

ScrapeRoute RouteScrape(std::string_view method, std::string_view target,
    std::string_view telemetryPath, bool credentialsRequired, std::string_view authorization);

// The user and password of an Authorization header's value of the Basic scheme (its name in any
// letter case, RFC 7235); none for another scheme, base64 that does not read, or no ":".
std::optional<Credentials> BasicCredentials(std::string_view authorization);

// Whether an Accept-Encoding header's value takes gzip (and not with q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

// The page at "/": the program's name and version and a link to the metrics, in HTML.
std::string LandingPage(std::string_view version, std::string_view telemetryPath);
