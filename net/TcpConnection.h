// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QHostInfo;
class QSocketNotifier;

// One outgoing TCP connection on the caller's thread, driven by the event loop, that tells every
// failure by the number the system gives it (errno): 111 refused, 104 reset, 101 and 113
// unreachable, 110 timed out, and so on.
//
// Why not QTcpSocket: its error enum folds refused-by-the-network, unreachable and timed out into
// NetworkError, told apart only by its (translated) text, and it reads a reset after the answer as
// an ordinary close. So this class works the socket itself: a non-blocking connect() whose outcome
// comes from getsockopt(SO_ERROR), and recv()/send() whose failures are errno. It also lets the
// caller receive straight into its own buffer, where QTcpSocket copies through a buffer of its own.
// Names are looked up asynchronously through QHostInfo, on Qt's lookup threads; every address a
// name has is tried in turn, as QTcpSocket does, and the last address's failure is the one told.
// POSIX sockets only.
//
// Signals never come from inside a call of this class, only from the event loop.
class TcpConnection : public QObject
{
    Q_OBJECT

public:
    explicit TcpConnection(QObject *parent = nullptr);
    // Closes the connection.
    ~TcpConnection() override;

    // Starts connecting to `host` (a name, or an IPv4 or IPv6 address without brackets) and
    // returns at once; connected() or failed() follows. Only once per object.
    void connectToHost(const QString &host, quint16 port);
    // Ends the connection and any lookup at once, without a signal; nothing is read or sent after.
    void close();

    // Queues `bytes` to send once connected and sends what the system takes now. False when the
    // connection has failed (error() tells how); a later failure to send comes as failed().
    bool write(const QByteArray &bytes);

    // Reads what has arrived, up to `max` bytes, into `into`. Returns the count read, 0 when no
    // byte is waiting now (readyRead() comes when one is), or -1 once the connection has ended:
    // error() is then 0 after the peer's orderly close, the system's error number otherwise (104
    // for a reset). Never blocks.
    qint64 read(char *into, qint64 max);

    // Bytes that read() can take at once now; 0 also when none are known to wait.
    qint64 bytesAvailable() const;

    // The error that ended the connection, or 0.
    int error() const { return m_error; }
    // This machine's address on the connection, as the peer sees it (getsockname); null until
    // connected, and kept after the connection ends.
    QHostAddress localAddress() const { return m_localAddress; }

signals:
    void connected();
    // Bytes, or the connection's end, wait for read().
    void readyRead();
    // Connecting failed (every address tried), or sending did: `error` is the system's number,
    // or SocketErrors::HostNotFound.
    void failed(int error);

private:
    enum class State { Idle, LookingUp, Connecting, Connected, Ended };

    void onLookedUp(const QHostInfo &info);
    void tryNextAddress();
    void onWritable();
    void onReadable();
    void fail(int error);
    void closeSocket();
    void flush();

    State m_state = State::Idle;
    int m_lookupId = -1;
    quint16 m_port = 0;
    QList<QHostAddress> m_addresses; // still to try, in order
    int m_lastError = 0; // of the last address that failed
    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr; // children of this object, while m_fd is open
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_pending; // bytes not yet sent
    int m_error = 0;
    QHostAddress m_localAddress;
};
