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
//
// The first line on standard output is "listening on 127.0.0.1:<port>" (a port the system picks);
// it serves until it is ended by a signal.
#include "SyntheticReports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

class ReportServer : public QObject
{
public:
    ReportServer(QByteArray fixedBody, std::vector<SyntheticConnection> connections)
        : m_fixedBody(std::move(fixedBody)), m_connections(std::move(connections))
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
        m_requests.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->write(SquidAnswerHeader());
        if (m_connections.empty())
            socket->write(m_fixedBody);
        else
            socket->write(ActiveRequestsBody(m_connections, double(m_clock.elapsed()) / 1000.0));
        socket->disconnectFromHost(); // once everything is written
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    const QByteArray m_fixedBody;
    const std::vector<SyntheticConnection> m_connections;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    bool ok = false;
    const qint64 amount = argc == 3 ? QByteArray(argv[2]).toLongLong(&ok) : 0;
    if ((mode != "text" && mode != "lines" && mode != "active") || !ok || amount <= 0) {
        std::fprintf(
            stderr, "usage: %s text <bytes> | lines <bytes> | active <connections>\n", argv[0]);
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
