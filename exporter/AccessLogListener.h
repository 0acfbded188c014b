// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AccessLogSink.h"
#include "ClientNetworks.h"
#include "LogLineReader.h"
#include "NoticeThrottle.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <map>
#include <memory>

class QTcpSocket;

// Listens for one proxy's access log stream (Squid's access_log tcp://HOST:PORT, one connection
// per worker) and hands its lines to a sink, on the thread it was made on.
//
// Only connections from the proxy's own addresses (what its host name resolves to, looked up at
// listen() and every few minutes) or from the `from` networks are read; any other is closed at
// once, unread, and counted. While the first look-up is under way, connections wait unread. At
// most MaxConnections are open at once (Squid opens one per worker); one more is refused the
// same way. Each connection's bytes are read at most ReadTurn at a time, so that a busy stream
// holds up nothing else on the thread, and Qt holds at most that much of them: beyond it the
// proxy's writes wait (Squid buffers, and drops lines past its own bound). A line longer than
// LogLineReader::MaxLine is dropped and counted.
class AccessLogListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxConnections = 64;
    static constexpr qint64 ReadTurn = qint64(256) * 1024;
    static constexpr std::chrono::milliseconds LookUpEvery {std::chrono::minutes(5)};

    explicit AccessLogListener(AccessLogSink &sink, QObject *parent = nullptr);
    ~AccessLogListener() override;

    // Starts listening. Throws Error saying why when it cannot.
    void listen(const QHostAddress &address, quint16 port, const QString &proxyHost,
        const ClientNetworks &from);
    // Closes the listening socket and every connection (their ends are handed to the sink).
    void close();

    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_streams.size()); }

private:
    struct Stream
    {
        quint64 id = 0;
        LogLineReader reader;
        bool verified = false;
        bool readScheduled = false; // a read of what is waiting is due at the next turn
    };

    void accept();
    void lookUp();
    void onLookedUp(const QList<QHostAddress> &addresses);
    bool allowed(const QHostAddress &peer) const;
    void verify(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QString &why);
    void read(QTcpSocket *socket);
    // Reads one turn's bytes; true when more are waiting.
    bool readTurn(QTcpSocket *socket, Stream &stream);
    void end(QTcpSocket *socket);
    int openStreams() const;

    AccessLogSink &m_sink;
    QTcpServer m_server;
    QTimer m_lookUpTimer;
    QString m_proxyHost;
    ClientNetworks m_from;
    QList<QHostAddress> m_proxyAddresses;
    bool m_lookedUp = false;
    int m_lookUpId = -1;
    std::map<QTcpSocket *, Stream> m_streams;
    quint64 m_lastStream = 0;
    QByteArray m_buffer; // one turn's bytes, reused
    NoticeThrottle m_refusals;
};
