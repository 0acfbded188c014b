// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for Squid's cache manager in a process of its own, for the end-to-end runs: every
// request, whatever it asks for, gets Squid's answer header and one report, sent as fast as the
// client takes it, a few megabytes at a time as Squid writes a large report, and then the
// connection is closed.
//
//     kelmaro_e2e_proxy text <bytes> [length]  an "objects" report of that many bytes; with
//                                              "length", the header has its Content-Length
//     kelmaro_e2e_proxy lines <bytes>          that many bytes of empty lines (line feeds alone):
//                                              the most lines an answer of that size can hold
//     kelmaro_e2e_proxy active <connections>   an active_requests report of that many connections,
//                                              each one further on by the time since the start;
//                                              "info", "counters" and "service_times" get short
//                                              reports of their own
//     kelmaro_e2e_proxy active <connections> <proxies> [stall <n>]
//                                              as many proxies, each on a port of its own with
//                                              connections of its own: the exporter's and the
//                                              Proxies window's scale runs; proxy <n> (from 0)
//                                              takes every request and never answers it
//     kelmaro_e2e_proxy stream <lines per second> <port>[,<port>...]
//                                              no proxy: streams an access log to each port of
//                                              127.0.0.1 as Squid's access_log tcp:// does, that
//                                              many lines a second each (kelmaro format, every
//                                              line a request of its own), connecting again when
//                                              a connection ends
//
// The first line on standard output is "listening on 127.0.0.1:<port>" (a port the system picks),
// one for each proxy, or "streaming to 127.0.0.1:<port>" once each stream is connected; it serves
// until it is ended by a signal.
#include "SyntheticReports.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// The lines of `info` and `counters` that the exporter reads, as Squid 5.7 writes them.
QByteArray InfoBody(double uptime)
{
    return "Squid Object Cache: Version 5.7\n"
           "Service Name: squid\n"
           "Start Time:\tWed, 16 Dec 2026 04:40:00 GMT\n"
           "Current Time:\tWed, 16 Dec 2026 04:41:38 GMT\n"
           "Connection information for squid:\n"
           "\tNumber of clients accessing cache:\t1250\n"
           "\tNumber of HTTP requests received:\t"
        + QByteArray::number(qint64(uptime * 100)) + "\n\tUP Time:\t"
        + QByteArray::number(uptime, 'f', 3) + " seconds\n";
}

QByteArray CountersBody(double uptime)
{
    const QByteArray requests = QByteArray::number(qint64(uptime * 100));
    return "sample_time = 1797359440.000000 (Wed, 16 Dec 2026 04:41:38 GMT)\n"
           "client_http.requests = "
        + requests + "\nclient_http.hits = 0\nclient_http.kbytes_in = " + requests
        + "\nclient_http.kbytes_out = " + QByteArray::number(qint64(uptime * 50000)) + "\n";
}

// service_times as Squid writes it: every service, 5 % to 95 %.
QByteArray ServiceTimesBody()
{
    QByteArray body = "Service Time Percentiles            5 min    60 min:\n";
    for (const char *service : {"HTTP Requests (All):", "Cache Misses:", "Cache Hits:",
             "Near Hits:", "Not-Modified Replies:", "DNS Lookups:", "ICP Queries:"}) {
        for (int percent = 5; percent <= 95; percent += 5)
            body += '\t' + QByteArray(service).leftJustified(22) + QByteArray::number(percent)
                + "%   0.04277  0.03622\n";
    }
    return body;
}

class ReportServer : public QObject
{
public:
    ReportServer(QByteArray fixedBody, std::vector<SyntheticConnection> connections,
        bool withLength, bool stall = false)
        : m_fixedBody(std::move(fixedBody)), m_connections(std::move(connections)),
          m_withLength(withLength), m_stall(stall)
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
        const QByteArray line = request.left(request.indexOf("\r\n"));
        m_requests.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        if (m_stall)
            return; // taken, and never answered: the connection stays open
        const double later = double(m_clock.elapsed()) / 1000.0;
        const QByteArray body = m_connections.empty() ? m_fixedBody
            : line.contains("/info ")                 ? InfoBody(later)
            : line.contains("/counters ")             ? CountersBody(later)
            : line.contains("/service_times ")        ? ServiceTimesBody()
                                                      : ActiveRequestsBody(m_connections, later);
        QByteArray header = SquidAnswerHeader();
        if (m_withLength)
            header.insert(
                header.size() - 2, "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
        socket->write(header);
        // The rest as the client takes it, never more than a few megabytes waiting in the socket.
        auto sent = std::make_shared<qsizetype>(0);
        const auto topUp = [socket, body, sent] {
            constexpr qsizetype Slice = 4 << 20;
            while (*sent < body.size() && socket->bytesToWrite() < Slice) {
                const qsizetype n = qMin(Slice, body.size() - *sent);
                socket->write(body.constData() + *sent, n);
                *sent += n;
            }
            if (*sent == body.size())
                socket->disconnectFromHost(); // once everything is written
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    const QByteArray m_fixedBody;
    const std::vector<SyntheticConnection> m_connections;
    const bool m_withLength;
    const bool m_stall;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// One access log stream, as one Squid worker sends it: lines as requests end, written a few
// milliseconds' worth at a time.
class LogStreamer : public QObject
{
public:
    static constexpr int TickMs = 5;

    LogStreamer(quint16 port, int linesPerSecond, unsigned seed)
        : m_port(port), m_perTick(double(linesPerSecond) * TickMs / 1000.0),
          m_connections(MakeConnections(10'000, seed)), m_random(seed)
    {
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            if (!m_told)
                std::printf("streaming to 127.0.0.1:%u\n", unsigned(m_port));
            std::fflush(stdout);
            m_told = true;
        });
        connect(&m_socket, &QTcpSocket::disconnected, this, &LogStreamer::reconnectLater);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &LogStreamer::reconnectLater);
        connect(&m_tick, &QTimer::timeout, this, &LogStreamer::write);
        m_tick.start(TickMs);
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }

private:
    void reconnectLater()
    {
        // As Squid does: again every half second.
        QTimer::singleShot(500, this, [this] {
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        });
    }

    void write()
    {
        m_owed += m_perTick;
        std::uniform_int_distribution<size_t> pick(0, m_connections.size() - 1);
        std::uniform_int_distribution<int> port(1024, 65535);
        QByteArray lines;
        for (; m_owed >= 1; m_owed -= 1) {
            // Each a request of its own: its start a few microseconds after the last one's.
            m_start += 37;
            lines += AccessLogLine(m_sequence++, m_connections[pick(m_random)], port(m_random),
                m_start, unsigned(m_random()));
        }
        if (m_socket.state() == QAbstractSocket::ConnectedState
            && m_socket.bytesToWrite() < (4 << 20))
            m_socket.write(lines); // else dropped, numbered: a gap, as Squid's full buffer makes
    }

    const quint16 m_port;
    const double m_perTick;
    const std::vector<SyntheticConnection> m_connections;
    std::mt19937 m_random;
    QTcpSocket m_socket;
    QTimer m_tick;
    double m_owed = 0;
    qint64 m_sequence = 0;
    qint64 m_start = QDateTime::currentMSecsSinceEpoch() * 1000;
    bool m_told = false;
};

int Stream(int linesPerSecond, const QByteArray &ports)
{
    std::vector<std::unique_ptr<LogStreamer>> streams;
    unsigned seed = 20240601u;
    for (const QByteArray &port : ports.split(',')) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535 || linesPerSecond <= 0) {
            std::fprintf(stderr, "e2e proxy: \"%s\" is not a port\n", port.constData());
            return 2;
        }
        streams.push_back(std::make_unique<LogStreamer>(quint16(number), linesPerSecond, seed++));
    }
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "stream")
        return Stream(QByteArray(argv[2]).toInt(), QByteArray(argv[3]));
    const QByteArray mode = argc >= 3 ? QByteArray(argv[1]) : QByteArray();
    bool ok = false;
    const qint64 amount = argc >= 3 ? QByteArray(argv[2]).toLongLong(&ok) : 0;
    const bool withLength = argc == 4 && mode == "text" && QByteArray(argv[3]) == "length";
    bool proxiesOk = true;
    const bool activeArgs = mode == "active" && argc >= 4;
    const int proxies = activeArgs ? QByteArray(argv[3]).toInt(&proxiesOk) : 1;
    bool stallOk = activeArgs && argc == 6 && QByteArray(argv[4]) == "stall";
    const int stalled = stallOk ? QByteArray(argv[5]).toInt(&stallOk) : -1;
    if ((mode != "text" && mode != "lines" && mode != "active") || !ok || amount <= 0 || argc > 6
        || !proxiesOk || proxies < 1 || (activeArgs && argc > 4 && !stallOk)
        || (argc == 4 && mode == "text" && !withLength) || (argc > 4 && mode != "active")
        || (argc == 4 && mode == "lines")) {
        std::fprintf(stderr,
            "usage: %s text <bytes> [length] | lines <bytes> | active <connections> [<proxies> "
            "[stall <n>]] | stream <lines per second> <port>[,<port>...]\n",
            argv[0]);
        return 2;
    }
    std::vector<std::unique_ptr<ReportServer>> servers;
    for (int proxy = 0; proxy < proxies; ++proxy) {
        servers.push_back(std::make_unique<ReportServer>(mode == "text" ? ObjectsBody(amount)
                : mode == "lines"                                       ? QByteArray(amount, '\n')
                                                                        : QByteArray(),
            mode == "active" ? MakeConnections(int(amount), 20240601u + unsigned(proxy))
                             : std::vector<SyntheticConnection>(),
            withLength, proxy == stalled));
        if (!servers.back()->listen()) {
            std::fprintf(stderr, "e2e proxy: cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::printf("listening on 127.0.0.1:%u\n", unsigned(servers.back()->port()));
    }
    std::fflush(stdout);
    return app.exec();
}
