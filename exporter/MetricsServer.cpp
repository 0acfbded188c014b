// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetricsServer.h"

#include "Exposition.h"
#include "HttpConnection.h"
#include "util/Errors.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <mutex>
#include <thread>

using namespace http_endpoint;
using tcp = net::ip::tcp;

namespace {

// After a failed accept (no descriptor left, say), before the next one.
constexpr std::chrono::milliseconds AcceptPause {50};

tcp::endpoint Endpoint(const ListenAddress &listen)
{
    if (listen.address.protocol() == QAbstractSocket::AnyIPProtocol)
        return {tcp::v6(), listen.port};
    return {net::ip::make_address(listen.address.toString().toStdString()), listen.port};
}

ListenAddress Bound(const ListenAddress &asked, const tcp::endpoint &endpoint)
{
    ListenAddress bound = asked;
    bound.port = endpoint.port();
    return bound;
}

// A socket listening on one address, and what it was asked for.
struct Acceptor
{
    Acceptor(net::io_context &context, const ListenAddress &listen)
        : asked(listen), acceptor(context), pause(context)
    {
        const bool anyAddress = listen.address.protocol() == QAbstractSocket::AnyIPProtocol;
        tcp::endpoint endpoint = Endpoint(listen);
        beast::error_code error;
        acceptor.open(endpoint.protocol(), error);
        if (error && anyAddress) {
            // A machine without IPv6: every IPv4 address is what "any address" leaves.
            endpoint = tcp::endpoint(tcp::v4(), listen.port);
            error = {};
            acceptor.open(endpoint.protocol(), error);
        }
        if (!error && endpoint.protocol() == tcp::v6())
            acceptor.set_option(
                net::ip::v6_only(!anyAddress && !endpoint.address().is_unspecified()), error);
        if (!error)
            acceptor.set_option(net::socket_base::reuse_address(true), error);
        if (!error)
            acceptor.bind(endpoint, error);
        if (!error)
            acceptor.listen(net::socket_base::max_listen_connections, error);
        if (error)
            throw Error(QStringLiteral("cannot listen on %1 (%2)")
                            .arg(listen.text(), QString::fromStdString(error.message())));
        bound = Bound(listen, acceptor.local_endpoint());
    }

    ListenAddress asked;
    ListenAddress bound;
    tcp::acceptor acceptor;
    net::steady_timer pause;
};

} // namespace

class MetricsServer::Impl final : public ConnectionHost
{
public:
    Impl(ServeSettings settings, std::vector<Source> sources, const QString &version,
        const ServerLimits &limits)
        : m_limits(limits), m_version(version.toStdString()), m_sources(std::move(sources)),
          m_settings(std::move(settings))
    {
        for (const ListenAddress &listen : m_settings.listen)
            m_acceptors.push_back(std::make_shared<Acceptor>(m_context, listen));
        publishListening();
        for (const auto &acceptor : m_acceptors)
            accept(acceptor);
        m_thread = std::thread([this] { m_context.run(); });
    }

    ~Impl() override
    {
        net::post(m_context, [this] {
            for (const auto &acceptor : m_acceptors)
                acceptor->acceptor.close();
            closeAll();
        });
        m_work.reset();
        m_context.stop();
        m_thread.join();
        // Work not begun is dropped; a collection under way ends before the sources may go.
        m_pool.stop();
        m_pool.join();
        m_checks.stop();
        m_checks.join();
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    std::vector<ListenAddress> listening() const
    {
        const std::lock_guard lock(m_listeningMutex);
        return m_listening;
    }

    void reconfigure(ServeSettings settings)
    {
        std::promise<void> done;
        std::future<void> applied = done.get_future();
        net::post(m_context, [&] {
            try {
                apply(std::move(settings));
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        applied.get();
    }

    MetricsServer::Figures figures() const { return {m_stats.connections(), m_pendingBytes}; }

    // ConnectionHost, on the server's thread.
    const ServeSettings &settings() const override { return m_settings; }
    const ServerLimits &limits() const override { return m_limits; }
    const std::string &version() const override { return m_version; }
    ServerStats &stats() override { return m_stats; }

    void enter(Connection &connection, Stage stage) override
    {
        if (connection.stage == stage)
            return;
        if (connection.stage != Stage::Closed)
            m_stages.at(size_t(connection.stage)).erase(connection.listed);
        else if (stage != Stage::Closed)
            m_stats.opened();
        if (stage == Stage::Closed) {
            m_stats.closed();
        } else {
            auto &list = m_stages.at(size_t(stage));
            connection.listed = list.insert(list.end(), &connection);
        }
        connection.stage = stage;
    }

    void progressed(Connection &connection) override
    {
        auto &writing = m_stages.at(size_t(Stage::Writing));
        if (connection.stage == Stage::Writing)
            writing.splice(writing.end(), writing, connection.listed);
    }

    void wantExposition(std::shared_ptr<Connection> connection) override
    {
        m_wanting.push_back(std::move(connection));
        if (!m_collecting)
            collect();
    }

    void checkCredentials(std::shared_ptr<Connection> connection,
        std::shared_ptr<const ScrapeAuth> auth, Credentials credentials) override
    {
        if (m_pendingChecks >= m_limits.pendingChecks) {
            // A flood of wrong passwords costs a slow hash each: past the bound, none is tried.
            connection->credentialsChecked(Checked::NotTried);
            return;
        }
        ++m_pendingChecks;
        // The connection goes with the check and comes back with its result, never let go of
        // on the worker: every connection is made and ended on the server's thread.
        net::post(m_checks,
            [this, connection = std::move(connection), auth = std::move(auth),
                credentials = std::move(credentials)]() mutable {
                const bool right = auth->allows(credentials.user, credentials.password);
                net::post(m_context, [this, connection = std::move(connection), right] {
                    --m_pendingChecks;
                    connection->credentialsChecked(right ? Checked::Right : Checked::Wrong);
                });
            });
    }

private:
    void publishListening()
    {
        std::vector<ListenAddress> bound;
        for (const auto &acceptor : m_acceptors)
            bound.push_back(acceptor->bound);
        const std::lock_guard lock(m_listeningMutex);
        m_listening = std::move(bound);
    }

    void accept(const std::shared_ptr<Acceptor> &acceptor)
    {
        acceptor->acceptor.async_accept(
            [this, acceptor](beast::error_code error, tcp::socket socket) {
                if (error == net::error::operation_aborted || !acceptor->acceptor.is_open())
                    return;
                if (error) {
                    // No descriptor left, most likely: one held by an idle client is given
                    // back, and accepting waits a moment rather than spin.
                    dropWaiting();
                    acceptor->pause.expires_after(AcceptPause);
                    acceptor->pause.async_wait([this, acceptor](beast::error_code waited) {
                        if (!waited)
                            accept(acceptor);
                    });
                    return;
                }
                admit(std::move(socket));
                accept(acceptor);
            });
    }

    void admit(tcp::socket socket)
    {
        if (m_stats.connections() >= m_limits.maxConnections && !dropWaiting()) {
            m_stats.dropped(Dropped::ConnectionLimit);
            return; // every connection is being answered: the new one waits for a later try
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::shared_ptr<Connection> connection;
        if (m_settings.tls)
            connection = std::make_shared<TlsConnection>(
                *this, m_settings.tls, std::move(socket), *m_settings.tls);
        else
            connection = std::make_shared<PlainConnection>(*this, nullptr, std::move(socket));
        connection->start();
    }

    // Closes the connection that has waited longest for its request; false when none waits.
    bool dropWaiting()
    {
        auto &waiting = m_stages.at(size_t(Stage::Waiting));
        if (waiting.empty())
            return false;
        waiting.front()->drop(Dropped::ConnectionLimit);
        return true;
    }

    void closeAll()
    {
        for (auto &list : m_stages) {
            while (!list.empty())
                list.front()->drop(Dropped::ConnectionLimit);
        }
        m_wanting.clear();
        m_collectingFor.clear();
    }

    // One collection for every scrape that waits now; those that come meanwhile wait for the
    // next. The worker touches no connection: they stay on this thread.
    void collect()
    {
        m_collecting = true;
        m_collectingFor = std::move(m_wanting);
        m_wanting.clear();
        const bool gzip = std::any_of(m_collectingFor.begin(), m_collectingFor.end(),
            [](const auto &connection) { return connection->wantsGzip(); });
        net::post(m_pool, [this, gzip] {
            Body plain;
            Body packed;
            std::string failure;
            try {
                std::vector<prometheus::MetricFamily> families;
                for (const Source &source : m_sources) {
                    std::vector<prometheus::MetricFamily> some = source();
                    std::move(some.begin(), some.end(), std::back_inserter(families));
                }
                std::vector<prometheus::MetricFamily> own = m_stats.families();
                std::move(own.begin(), own.end(), std::back_inserter(families));
                std::string text = TextExposition(families, room());
                m_lastSize = text.size();
                if (gzip)
                    packed = Counted(Gzipped(text));
                plain = Counted(std::move(text));
            } catch (const std::exception &error) {
                failure = error.what();
            }
            net::post(m_context,
                [this, plain = std::move(plain), packed = std::move(packed),
                    failure = std::move(failure)] { collected(plain, packed, failure); });
        });
    }

    void collected(const Body &plain, const Body &packed, const std::string &failure)
    {
        makeRoom();
        for (const auto &connection : m_collectingFor)
            connection->exposition(plain, packed, failure);
        m_collectingFor.clear();
        m_collecting = false;
        if (!m_wanting.empty())
            collect();
    }

    // While the answers held exceed the bound, the connections whose clients have taken nothing
    // of their answers for longest are closed: the ones that do not read.
    void makeRoom()
    {
        auto &writing = m_stages.at(size_t(Stage::Writing));
        size_t freed = 0;
        while (m_pendingBytes > m_limits.pendingBytes + freed && !writing.empty()) {
            Connection *oldest = writing.front();
            freed += oldest->holdsAlone();
            oldest->drop(Dropped::AnswerMemory);
        }
    }

    // An answer's body, its size counted while it lives.
    Body Counted(std::string text)
    {
        const size_t size = text.size();
        m_pendingBytes += size;
        return {new std::string(std::move(text)), [this, size](const std::string *body) {
                    m_pendingBytes -= size;
                    delete body;
                }};
    }

    // Room for the next exposition, the size of the last one: grown in steps, each would be
    // fresh pages from the system.
    std::string room() const
    {
        std::string room;
        room.reserve(m_lastSize + m_lastSize / 8);
        return room;
    }

    void apply(ServeSettings settings)
    {
        std::vector<std::shared_ptr<Acceptor>> next;
        std::vector<std::shared_ptr<Acceptor>> opened;
        for (const ListenAddress &listen : settings.listen) {
            const auto kept =
                std::find_if(m_acceptors.begin(), m_acceptors.end(), [&](const auto &acceptor) {
                    return acceptor->asked == listen || acceptor->bound == listen;
                });
            if (kept != m_acceptors.end()) {
                next.push_back(*kept);
                continue;
            }
            // Throws, and the acceptors opened so far close with `opened`: nothing has changed.
            opened.push_back(std::make_shared<Acceptor>(m_context, listen));
            next.push_back(opened.back());
        }
        for (const auto &acceptor : m_acceptors) {
            if (std::find(next.begin(), next.end(), acceptor) == next.end())
                acceptor->acceptor.close();
        }
        m_acceptors = std::move(next);
        m_settings = std::move(settings);
        publishListening();
        for (const auto &acceptor : opened)
            accept(acceptor);
    }

    const ServerLimits m_limits;
    const std::string m_version;
    const std::vector<Source> m_sources;
    ServerStats m_stats;
    std::atomic<size_t> m_pendingBytes {0};
    size_t m_lastSize = 0; // of the last exposition, on the worker
    // What the connections are listed in, by stage; they leave it as they end, the last ones
    // while the context below goes.
    std::array<std::list<Connection *>, 3> m_stages;

    net::io_context m_context {1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> m_work {
        net::make_work_guard(m_context)};
    ServeSettings m_settings;
    std::vector<std::shared_ptr<Acceptor>> m_acceptors;
    std::vector<std::shared_ptr<Connection>> m_wanting; // an exposition, from the next collection
    std::vector<std::shared_ptr<Connection>> m_collectingFor; // from the one under way
    bool m_collecting = false;
    int m_pendingChecks = 0;

    mutable std::mutex m_listeningMutex;
    std::vector<ListenAddress> m_listening;

    net::thread_pool m_pool {1}; // collections
    net::thread_pool m_checks {1}; // slow password checks
    std::thread m_thread;
};

MetricsServer::MetricsServer(ServeSettings settings, std::vector<Source> sources,
    const QString &version, ServerLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(settings), std::move(sources), version, limits))
{ }

MetricsServer::~MetricsServer() = default;

std::vector<ListenAddress> MetricsServer::listening() const
{
    return m_impl->listening();
}

void MetricsServer::reconfigure(ServeSettings settings)
{
    m_impl->reconfigure(std::move(settings));
}

MetricsServer::Figures MetricsServer::figures() const
{
    return m_impl->figures();
}
