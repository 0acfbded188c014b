// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to the metrics endpoint, plain or TLS, on the server's thread: it reads one
// request header at a time within the request time, asks its host for what the route needs (a
// slow password check, an exposition) and writes the answer within the answer time, then waits
// for the next request on the same connection. Used by MetricsServer.cpp alone.
#pragma once

#include "MetricsServer.h"
#include "ScrapeAuth.h"
#include "ScrapeRoute.h"
#include "ServerStats.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace http_endpoint {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// An answer's body; an exposition's is shared by the scrapes of one collection.
using Body = std::shared_ptr<const std::string>;

class Connection;

// Where a connection stands, for the host's bounds: waiting for its request (idle, trickling,
// in its TLS handshake), working (its credentials checked, its exposition made), or writing.
enum class Stage { Waiting, Working, Writing, Closed };

// How a slow password check ended.
enum class Checked { Right, Wrong, NotTried };

// What a connection needs of the server.
class ConnectionHost
{
public:
    ConnectionHost() = default;
    virtual ~ConnectionHost() = default;
    ConnectionHost(const ConnectionHost &) = delete;
    ConnectionHost &operator=(const ConnectionHost &) = delete;
    virtual const ServeSettings &settings() const = 0;
    virtual const ServerLimits &limits() const = 0;
    virtual const std::string &version() const = 0;
    virtual ServerStats &stats() = 0;
    // The connection enters `stage`, in the order the host keeps of each stage.
    virtual void enter(Connection &connection, Stage stage) = 0;
    // Its client took more of its answer: it goes to the end of the writing ones.
    virtual void progressed(Connection &connection) = 0;
    virtual void wantExposition(std::shared_ptr<Connection> connection) = 0;
    virtual void checkCredentials(std::shared_ptr<Connection> connection,
        std::shared_ptr<const ScrapeAuth> auth, Credentials credentials) = 0;
};

class Connection : public std::enable_shared_from_this<Connection>
{
public:
    explicit Connection(ConnectionHost &host) : m_host(host) { }
    virtual ~Connection() { m_host.enter(*this, Stage::Closed); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    virtual void start() = 0;
    // Ends it at once, counted as `why`: every operation under way ends, the socket closes.
    void drop(Dropped why);
    // What the host was asked for.
    virtual void exposition(const Body &plain, const Body &gzip, const std::string &failure) = 0;
    virtual void credentialsChecked(Checked checked) = 0;

    bool wantsGzip() const { return m_gzip; }
    // How much of the answers' memory it holds alone: what closing it frees.
    size_t holdsAlone() const;

    // The host's bookkeeping: where the connection is listed.
    Stage stage = Stage::Closed;
    std::list<Connection *>::iterator listed;

protected:
    virtual void close() = 0;

    ConnectionHost &m_host;
    bool m_gzip = false;
    Body m_body; // of the answer being written
};

template<class Stream> class HttpConnection : public Connection
{
public:
    template<class... Args>
    HttpConnection(ConnectionHost &host, std::shared_ptr<net::ssl::context> context, Args &&...args)
        : Connection(host), m_context(std::move(context)), m_stream(std::forward<Args>(args)...),
          m_buffer(2 * host.limits().headerBytes)
    { }

    void start() override;
    void exposition(const Body &plain, const Body &gzip, const std::string &failure) override;
    void credentialsChecked(Checked checked) override;

protected:
    void close() override { beast::get_lowest_layer(m_stream).close(); }

private:
    using Response = http::response<http::span_body<const char>>;
    using Serializer = http::response_serializer<http::span_body<const char>>;

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }
    void startTls();
    void readRequest();
    void onHeader(beast::error_code error);
    void proceed(ScrapeAnswer answer);
    void answer(http::status status, const Body &body, const char *contentType,
        std::initializer_list<std::pair<http::field, std::string>> fields = {});
    void answerText(http::status status, std::string text,
        std::initializer_list<std::pair<http::field, std::string>> fields = {});
    void writeSome();
    void onWritten(beast::error_code error);
    void finish();

    std::shared_ptr<net::ssl::context> m_context; // with TLS: the context the stream uses
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    std::optional<Response> m_response;
    std::optional<Serializer> m_serializer;
    unsigned m_version = 11;
    bool m_head = false;
    bool m_keepAlive = false;
    ScrapeAnswer m_onceAllowed = ScrapeAnswer::NotFound;
};

using PlainConnection = HttpConnection<beast::tcp_stream>;
using TlsConnection = HttpConnection<beast::ssl_stream<beast::tcp_stream>>;

} // namespace http_endpoint
