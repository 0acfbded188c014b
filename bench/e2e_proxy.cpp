// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for Squid's cache manager in a process of its own, for the end-to-end runs: every
// request, whatever it asks for, gets Squid's answer header and one report, sent as fast as the
// client takes it, and then the connection is closed.
//
//     kelmaro_e2e_proxy text <bytes>           an "objects" report of that many bytes
//     kelmaro_e2e_proxy lines <bytes>          that many bytes of empty lines (line feeds alone):
//                                              the most lines an answer of that size can hold
//     kelmaro_e2e_proxy active <connections>   an active_requests report of that many connections,
//                                              each one further on by the time since the start
//     kelmaro_e2e_proxy fleet <proxies> <connections> [stall <n>]
//                                              that many proxies on ports of their own, each with
//                                              its own connections (most clients on every proxy,
//                                              as behind a balancer) in active_requests, and
//                                              Squid's info and counters; proxy <n> (from 0)
//                                              takes every request and never answers it
//
// The first lines on standard output are "listening on 127.0.0.1:<port>" (a port the system picks),
// one per proxy; it serves until it is ended by a signal.
#include "SyntheticReports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <memory>

namespace {

// The report a request's target asks for: the last part of "cache_object://localhost/info" or
// "/squid-internal-mgr/info".
QByteArray ReportOf(const QByteArray &request)
{
    const QByteArray target = request.left(request.indexOf('\r')).split(' ').value(1);
    return target.mid(target.lastIndexOf('/') + 1);
}

QByteArray InfoBody(double upSeconds)
{
    return "Squid Object Cache: Version 5.7\n"
           "Start Time:\tTue, 15 Dec 2026 19:00:00 GMT\n"
           "Connection information for squid:\n"
           "\tNumber of clients accessing cache:\t625\n"
           "\tNumber of HTTP requests received:\t123456\n"
           "\tAverage HTTP requests per minute since start:\t2400.5\n"
           "Cache information for squid:\n"
           "\tHits as % of all requests:\t5min: 31.2%, 60min: 29.8%\n"
           "Resource usage for squid:\n"
           "\tUP Time:\t"
        + QByteArray::number(upSeconds, 'f', 3) + " seconds\n";
}

QByteArray CountersBody(double seconds)
{
    const qint64 requests = 123456 + qint64(seconds * 40);
    return "sample_time = 1797363387.875671 (Tue, 15 Dec 2026 19:36:27 GMT)\n"
           "client_http.requests = "
        + QByteArray::number(requests) + "\nclient_http.hits = " + QByteArray::number(requests / 3)
        + "\nclient_http.errors = 0\nclient_http.kbytes_in = 4567\nclient_http.kbytes_out = "
          "891011\n";
}

class ReportServer : public QObject
{
public:
    ReportServer(QByteArray fixedBody, std::vector<SyntheticConnection> connections,
        bool squidReports = false, bool stall = false)
        : m_fixedBody(std::move(fixedBody)), m_connections(std::move(connections)),
          m_squidReports(squidReports), m_stall(stall)
    {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, &ReportServer::accept);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_requests.remove(socket);
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray report = ReportOf(request);
        m_requests.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        if (m_stall)
            return; // taken, and never answered: the connection stays open
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        socket->write(SquidAnswerHeader());
        if (m_squidReports && report == "info")
            socket->write(InfoBody(3600 + seconds));
        else if (m_squidReports && report == "counters")
            socket->write(CountersBody(seconds));
        else if (m_connections.empty())
            socket->write(m_fixedBody);
        else
            socket->write(ActiveRequestsBody(m_connections, seconds));
        socket->disconnectFromHost(); // once everything is written
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    const QByteArray m_fixedBody;
    const std::vector<SyntheticConnection> m_connections;
    const bool m_squidReports; // info and counters as Squid writes them
    const bool m_stall;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

} // namespace

namespace {

int Fleet(int proxies, int connections, int stalled)
{
    std::vector<std::unique_ptr<ReportServer>> servers;
    for (int p = 0; p < proxies; ++p) {
        servers.push_back(std::make_unique<ReportServer>(
            QByteArray(), MakeConnections(connections, 1000u + unsigned(p)), true, p == stalled));
        if (!servers.back()->listen()) {
            std::fprintf(stderr, "e2e proxy: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("listening on 127.0.0.1:%u\n", unsigned(servers.back()->port()));
    }
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "fleet") {
        const int proxies = QByteArray(argv[2]).toInt();
        const int connections = QByteArray(argv[3]).toInt();
        const int stalled =
            argc == 6 && QByteArray(argv[4]) == "stall" ? QByteArray(argv[5]).toInt() : -1;
        if (proxies > 0 && connections > 0 && (argc == 4 || stalled >= 0))
            return Fleet(proxies, connections, stalled);
    }
    const QByteArray mode = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    bool ok = false;
    const qint64 amount = argc == 3 ? QByteArray(argv[2]).toLongLong(&ok) : 0;
    if ((mode != "text" && mode != "lines" && mode != "active") || !ok || amount <= 0) {
        std::fprintf(stderr,
            "usage: %s text <bytes> | lines <bytes> | active <connections>"
            " | fleet <proxies> <connections> [stall <n>]\n",
            argv[0]);
        return 2;
    }
    ReportServer server(mode == "text" ? ObjectsBody(amount)
            : mode == "lines"          ? QByteArray(amount, '\n')
                                       : QByteArray(),
        mode == "active" ? MakeConnections(int(amount)) : std::vector<SyntheticConnection>());
    if (!server.listen()) {
        std::fprintf(stderr, "e2e proxy: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
