// SPDX-License-Identifier: GPL-3.0-or-later
// A request to the metrics endpoint as a client from anywhere may send it: any bytes, read by the
// HTTP parser the endpoint uses with its header limit, and what is read routed as the endpoint
// routes it, with credentials asked for or not. A crash, a sanitizer report or a broken promise is
// a fault; the promises: the metrics only at exactly the telemetry path by GET or HEAD and, where
// credentials are asked for, never without Basic ones; credentials read back as they were sent.
//
// Input: byte 0 bit 0 whether credentials are asked for; the rest is the request.
#include "FuzzCheck.h"
#include "exporter/ScrapeRoute.h"

#include <QByteArray>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <string>
#include <string_view>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string_view View(beast::string_view text)
{
    return {text.data(), text.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool credentialsRequired = (data[0] & 1) != 0;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8192);
    parser.eager(false);
    beast::error_code error;
    parser.put(boost::asio::buffer(data + 1, size - 1), error);
    if (error || !parser.is_header_done())
        return 0;
    const auto &request = parser.get();
    const std::string_view method = View(request.method_string());
    const std::string_view target = View(request.target());
    const std::string_view authorization = View(request[http::field::authorization]);
    const ScrapeRoute route =
        RouteScrape(method, target, "/metrics", credentialsRequired, authorization);
    const bool exact = target.substr(0, target.find('?')) == "/metrics";
    const bool readable = method == "GET" || method == "HEAD";

    const ScrapeAnswer served = credentialsRequired ? route.onceAllowed : route.answer;
    FUZZ_CHECK((served == ScrapeAnswer::Metrics) == (exact && readable));
    if (credentialsRequired) {
        FUZZ_CHECK(route.answer == ScrapeAnswer::Unauthorized
            || route.answer == ScrapeAnswer::CheckCredentials);
        FUZZ_CHECK((route.answer == ScrapeAnswer::CheckCredentials) == bool(route.credentials));
    } else {
        FUZZ_CHECK(!route.credentials);
    }

    // Credentials that read give back, sent again, what they were.
    if (const auto credentials = BasicCredentials(authorization)) {
        const std::string pair = credentials->user + ':' + credentials->password;
        const QByteArray encoded =
            "bAsIc " + QByteArray(pair.data(), qsizetype(pair.size())).toBase64();
        const auto again =
            BasicCredentials(std::string_view(encoded.constData(), size_t(encoded.size())));
        FUZZ_CHECK(
            again && again->user == credentials->user && again->password == credentials->password);
        FUZZ_CHECK(credentials->user.find(':') == std::string::npos);
    }
    static_cast<void>(AcceptsGzip(View(request[http::field::accept_encoding])));
    return 0;
}
