// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScrapeRoute.h"

#include "util/AsciiChars.h"

#include <QByteArray>
#include <algorithm>

namespace {

// Equal but for the letter case of ASCII letters, as HTTP compares scheme and coding names.
bool SameLetters(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: std::equal reads as many characters of `b` as `a` has, so
    // a shorter `b` would be read past its end.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return FoldAsciiCase(uchar(x)) == FoldAsciiCase(uchar(y));
    });
}

// The result is a view into `text`, so it lives no longer than the caller's characters; text of
// blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The double quote is escaped because the result also lands inside a double-quoted attribute; a
// single quote is left as it is, so single-quoted attributes must not take it.
std::string Escaped(std::string_view text)
{
    std::string html;
    for (const char c : text) {
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        default:
            html += c;
        }
    }
    return html;
}

} // namespace

ScrapeRoute RouteScrape(std::string_view method, std::string_view target,
    std::string_view telemetryPath, bool credentialsRequired, std::string_view authorization)
{
    // Without a "?" find gives npos and substr keeps the whole target; "/metrics?x=1" gives
    // "/metrics".
    const std::string_view path = target.substr(0, target.find('?'));
    ScrapeAnswer answer = ScrapeAnswer::NotFound;
    if (path == telemetryPath)
        answer = ScrapeAnswer::Metrics;
    else if (path == "/")
        answer = ScrapeAnswer::Landing;
    // An unknown path keeps its 404 whatever the method: POST to "/" gets 405, POST to "/x" 404.
    if (answer != ScrapeAnswer::NotFound && method != "GET" && method != "HEAD")
        answer = ScrapeAnswer::MethodNotAllowed;
    if (!credentialsRequired)
        return {answer, std::nullopt, answer};
    std::optional<Credentials> credentials = BasicCredentials(authorization);
    // What the path would have answered, a 404 included, goes only into onceAllowed, so the answer
    // itself does not tell which paths exist.
    if (!credentials)
        return {ScrapeAnswer::Unauthorized, std::nullopt, answer};
    return {ScrapeAnswer::CheckCredentials, std::move(credentials), answer};
}

std::optional<Credentials> BasicCredentials(std::string_view authorization)
{
    authorization = Trimmed(authorization);
    // The scheme ends at the first blank; "Basic" alone has none and gives no credentials.
    const size_t space = authorization.find_first_of(" \t");
    if (space == std::string_view::npos || !SameLetters(authorization.substr(0, space), "basic"))
        return std::nullopt;
    const std::string_view encoded = Trimmed(authorization.substr(space));
    // Without AbortOnBase64DecodingErrors Qt would skip invalid characters and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(encoded.data(), qsizetype(encoded.size())),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // The first colon splits, so a password may hold more: "a:b:c" is user "a" with password
    // "b:c". ScrapeAuth takes no user name with a colon.
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return Credentials {
        decoded.decoded.left(colon).toStdString(), decoded.decoded.mid(colon + 1).toStdString()};
}

bool AcceptsGzip(std::string_view acceptEncoding)
{
    while (!acceptEncoding.empty()) {
        const size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        // After the last item the view becomes empty, which ends the loop.
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const size_t semicolon = item.find(';');
        if (!SameLetters(Trimmed(item.substr(0, semicolon)), "gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        // "gzip;q=0", "gzip; q=0.000": refused; any other weight takes it.
        std::string_view weight = Trimmed(item.substr(semicolon + 1));
        // A parameter other than "q=" does not refuse the coding.
        if (weight.size() < 2 || FoldAsciiCase(uchar(weight[0])) != 'q' || weight[1] != '=')
            return true;
        weight.remove_prefix(2);
        // A weight of zeros and dots alone is zero: "0.000" refuses, while "0.5" has its 5 and
        // accepts. The first gzip item decides; later ones are not read.
        return weight.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

std::string LandingPage(std::string_view version, std::string_view telemetryPath)
{
    const std::string path = Escaped(telemetryPath);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
           "<title>kelmaro-exporter</title></head>\n<body>\n<h1>kelmaro-exporter</h1>\n"
           "<p>Squid traffic per client and per user, for Prometheus. Version "
        + Escaped(version) + ".</p>\n<p><a href=\"" + path + "\">Metrics</a> at " + path
        + "</p>\n</body>\n</html>\n";
}
