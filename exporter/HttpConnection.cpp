// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpConnection.h"

#include <string_view>

namespace http_endpoint {

namespace {

// Takes one client connection, plain or TLS, through a chain of asynchronous steps: a handshake if
// needed, a request's header, its route, perhaps a password check or a wait for the exposition at
// the host, then the answer, and after it the next request or the end. Each pending read or write
// holds a shared pointer to the connection, which so lives until its handler has run. drop() may
// close it in the meantime, so what runs later looks for Stage::Closed before it goes on. The host
// is told of each stage through enter().
std::string_view View(beast::string_view text)
{
    return {text.data(), text.size()};
}

// What a client that speaks plain HTTP to the TLS port is told, as Go's servers tell it.
constexpr std::string_view PlainToTls =
    "HTTP/1.0 400 Bad Request\r\n\r\nClient sent an HTTP request to an HTTPS server.\n";

// The most one write takes from the serializer: an answer of 1 MiB needs at least four, with a
// call of progressed() after each.
constexpr size_t WritePiece = size_t {256} * 1024;

// Chosen by the type of the pointer, which is null and never followed, so that the result is a
// constant `if constexpr` can use.
constexpr bool IsTls(const beast::tcp_stream *)
{
    return false;
}
constexpr bool IsTls(const beast::ssl_stream<beast::tcp_stream> *)
{
    return true;
}

} // namespace

// Ends the connection at once and counts why, where finish() first shuts down the sending side.
// The test of the stage keeps a second call from counting it twice.
void Connection::drop(Dropped why)
{
    if (stage == Stage::Closed)
        return;
    m_host.stats().dropped(why);
    close();
    m_host.enter(*this, Stage::Closed);
}

// The bytes that would be freed if this connection let go of its body: 0 while anyone else holds
// the same one, as when several clients are sent one exposition.
size_t Connection::holdsAlone() const
{
    return m_body && m_body.use_count() == 1 ? m_body->size() : 0;
}

template<class Stream> void HttpConnection<Stream>::start()
{
    if constexpr (IsTls(static_cast<const Stream *>(nullptr)))
        startTls();
    else
        readRequest();
}

template<class Stream> void HttpConnection<Stream>::startTls()
{
    // The class is instantiated for plain streams too, and with it this function, though start()
    // does not call it there. The test leaves out a body they could not compile, as they have no
    // async_handshake.
    if constexpr (IsTls(static_cast<const Stream *>(nullptr))) {
        m_host.enter(*this, Stage::Waiting);
        // One deadline for detection and handshake together; readRequest() sets a new one.
        tcp().expires_after(m_host.limits().requestTime);
        auto self = std::static_pointer_cast<HttpConnection>(shared_from_this());
        beast::async_detect_ssl(tcp(), m_buffer, [self](beast::error_code error, bool tls) {
            if (self->stage == Stage::Closed)
                return;
            if (error == beast::error::timeout)
                return self->drop(Dropped::RequestTimeout);
            if (error)
                return self->finish();
            if (!tls) {
                self->m_host.stats().answered(400);
                self->m_host.enter(*self, Stage::Writing);
                // Written to the TCP layer, as there is no TLS session. The text is a constant, so
                // it outlives the write.
                net::async_write(self->tcp(), net::buffer(PlainToTls.data(), PlainToTls.size()),
                    [self](beast::error_code, size_t) { self->finish(); });
                return;
            }
            // Detection has already read the client's first bytes into m_buffer; the handshake
            // needs them as its beginning.
            self->m_stream.async_handshake(net::ssl::stream_base::server, self->m_buffer.data(),
                [self](beast::error_code handshake, size_t used) {
                    if (self->stage == Stage::Closed)
                        return;
                    if (handshake == beast::error::timeout)
                        return self->drop(Dropped::RequestTimeout);
                    if (handshake)
                        return self->drop(Dropped::TlsHandshake);
                    // Removes only what the handshake took, so that nothing after it is lost to
                    // readRequest().
                    self->m_buffer.consume(used);
                    self->readRequest();
                });
        });
    }
}

template<class Stream> void HttpConnection<Stream>::readRequest()
{
    m_host.enter(*this, Stage::Waiting);
    // A Beast parser reads one message, so each request gets a new one. m_buffer stays, since it
    // may already hold the start of the next request.
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(m_host.limits().headerBytes));
    tcp().expires_after(m_host.limits().requestTime);
    auto self = std::static_pointer_cast<HttpConnection>(shared_from_this());
    http::async_read_header(m_stream, m_buffer, *m_parser,
        [self](beast::error_code error, size_t) { self->onHeader(error); });
}

template<class Stream> void HttpConnection<Stream>::onHeader(beast::error_code error)
{
    if (stage == Stage::Closed)
        return;
    if (error == beast::error::timeout)
        return drop(Dropped::RequestTimeout);
    if (error == http::error::header_limit) {
        // The rest of the header is still unread and would be taken for the next request, so the
        // connection ends with this answer.
        m_keepAlive = false;
        return answerText(
            http::status::request_header_fields_too_large, "431 request header fields too large\n");
    }
    // Beast's HTTP errors share one category, so any of them stands for it here. The two left out
    // mean that the connection ended, not that the request was malformed.
    if (error && error.category() == http::make_error_code(http::error::bad_target).category()
        && error != http::error::end_of_stream && error != http::error::partial_message) {
        m_keepAlive = false;
        return answerText(http::status::bad_request, "400 bad request\n");
    }
    if (error)
        return finish(); // the client went away

    m_host.enter(*this, Stage::Working);
    const http::request<http::empty_body> &request = m_parser->get();
    m_version = request.version();
    m_head = request.method() == http::verb::head;
    // A request with a body is answered and its connection closed: the body is never read.
    m_keepAlive = request.keep_alive() && m_parser->is_done();
    m_gzip = AcceptsGzip(View(request[http::field::accept_encoding]));
    const ServeSettings &settings = m_host.settings();
    ScrapeRoute route =
        RouteScrape(View(request.method_string()), View(request.target()), settings.telemetryPath,
            settings.auth != nullptr, View(request[http::field::authorization]));
    // Kept in a member, since `route` is gone by the time credentialsChecked() runs.
    m_onceAllowed = route.onceAllowed;
    switch (route.answer) {
    case ScrapeAnswer::CheckCredentials:
        // Credentials the host's check need not see again go straight on; the others are moved out
        // of `route` below, after this use.
        if (settings.auth->remembered(route.credentials->user, route.credentials->password))
            return proceed(route.onceAllowed);
        return m_host.checkCredentials(
            shared_from_this(), settings.auth, std::move(*route.credentials));
    default:
        return proceed(route.answer);
    }
}

template<class Stream> void HttpConnection<Stream>::credentialsChecked(Checked checked)
{
    if (stage == Stage::Closed)
        return;
    // Not tried is not wrong: a 401 would tell the client its password failed, while this asks it
    // to come back in a second.
    if (checked == Checked::NotTried)
        return answerText(http::status::service_unavailable,
            "503 too many password checks at once: try again\n", {{http::field::retry_after, "1"}});
    proceed(checked == Checked::Right ? m_onceAllowed : ScrapeAnswer::Unauthorized);
}

template<class Stream> void HttpConnection<Stream>::proceed(ScrapeAnswer answer)
{
    switch (answer) {
    case ScrapeAnswer::Metrics:
        return m_host.wantExposition(shared_from_this());
    case ScrapeAnswer::Landing:
        // Written with `this->` because the parameter `answer` hides the method.
        return this->answer(http::status::ok,
            std::make_shared<const std::string>(
                LandingPage(m_host.version(), m_host.settings().telemetryPath)),
            "text/html; charset=utf-8");
    case ScrapeAnswer::NotFound:
        return answerText(http::status::not_found, "404 page not found\n");
    case ScrapeAnswer::MethodNotAllowed:
        return answerText(http::status::method_not_allowed, "405 method not allowed\n",
            {{http::field::allow, "GET, HEAD"}});
    case ScrapeAnswer::Unauthorized:
    // A check still open at this point counts as refused.
    case ScrapeAnswer::CheckCredentials:
        return answerText(http::status::unauthorized, "401 unauthorized\n",
            {{http::field::www_authenticate, "Basic realm=\"kelmaro-exporter\""}});
    }
}

template<class Stream>
void HttpConnection<Stream>::exposition(
    const Body &plain, const Body &gzip, const std::string &failure)
{
    if (stage == Stage::Closed)
        return;
    if (!failure.empty())
        return answerText(http::status::internal_server_error,
            "500 the metrics could not be collected: " + failure + '\n');
    static const char *const Exposition = "text/plain; version=0.0.4; charset=utf-8";
    // `gzip` may be null even for a client that takes it, which then gets the plain text.
    if (m_gzip && gzip)
        return answer(http::status::ok, gzip, Exposition,
            {{http::field::content_encoding, "gzip"}, {http::field::vary, "Accept-Encoding"}});
    // Vary goes with the plain form too, so that a cache keeps the two forms of this address
    // apart.
    answer(http::status::ok, plain, Exposition, {{http::field::vary, "Accept-Encoding"}});
}

template<class Stream>
void HttpConnection<Stream>::answerText(http::status status, std::string text,
    std::initializer_list<std::pair<http::field, std::string>> fields)
{
    answer(status, std::make_shared<const std::string>(std::move(text)),
        "text/plain; charset=utf-8", fields);
}

template<class Stream>
void HttpConnection<Stream>::answer(http::status status, const Body &body, const char *contentType,
    std::initializer_list<std::pair<http::field, std::string>> fields)
{
    m_host.stats().answered(int(status));
    // Holds the text while it is written: the response has only a span into it.
    m_body = body;
    Response &response = m_response.emplace(status, m_version);
    response.set(http::field::content_type, contentType);
    // set() replaces a field of the same name, so the order decides: a configured header overrides
    // the content type above, and this answer's own fields below override a configured one.
    for (const auto &[name, value] : m_host.settings().headers)
        response.set(beast::string_view(name.constData(), size_t(name.size())),
            beast::string_view(value.constData(), size_t(value.size())));
    for (const auto &[field, value] : fields)
        response.set(field, value);
    // A HEAD is told the size of the body it does not get.
    response.content_length(m_body->size());
    response.keep_alive(m_keepAlive);
    if (!m_head)
        response.body() = beast::span<const char>(m_body->data(), m_body->size());
    m_host.enter(*this, Stage::Writing);
    // Meant for the answer as a whole: writeSome() does not set it again for each piece.
    tcp().expires_after(m_host.limits().answerTime);
    m_serializer.emplace(response);
    m_serializer->limit(WritePiece);
    writeSome();
}

// A piece at a time, so that the host sees which clients take their answers and which do not.
template<class Stream> void HttpConnection<Stream>::writeSome()
{
    auto self = std::static_pointer_cast<HttpConnection>(shared_from_this());
    http::async_write_some(m_stream, *m_serializer, [self](beast::error_code error, size_t) {
        if (error || self->stage == Stage::Closed)
            return self->onWritten(error);
        self->m_host.progressed(*self);
        if (self->m_serializer->is_done())
            return self->onWritten(error);
        self->writeSome();
    });
}

template<class Stream> void HttpConnection<Stream>::onWritten(beast::error_code error)
{
    // The serializer refers to the response, and the response to the body, so they go in this
    // order. This comes before the test of the stage, so a dropped connection lets go of its body
    // too.
    m_serializer.reset();
    m_response.reset();
    m_body.reset();
    if (stage == Stage::Closed)
        return;
    if (error == beast::error::timeout)
        return drop(Dropped::AnswerTimeout);
    if (error || !m_keepAlive)
        return finish();
    readRequest();
}

template<class Stream> void HttpConnection<Stream>::finish()
{
    if (stage == Stage::Closed)
        return;
    m_host.enter(*this, Stage::Closed);
    beast::error_code ignored;
    // Tells the client that nothing more follows; an error is of no use here, as the socket is
    // closed next.
    tcp().socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    close();
}

// The templates are defined in this source file alone, so both kinds of stream have to be
// instantiated here for other files to link.
template class HttpConnection<beast::tcp_stream>;
template class HttpConnection<beast::ssl_stream<beast::tcp_stream>>;

} // namespace http_endpoint
