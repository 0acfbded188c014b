// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted stand-in for the Squid proxy, for the tests of the HTTP client and the window.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>

// One thing the fake proxy does once it has read a request.
struct FakeStep
{
    enum class Kind { Send, Fill, Wait, Close, Reset, Stall };

    Kind kind = Kind::Stall;
    QByteArray bytes; // Send: what to send
    qint64 count = 0; // Fill: how many bytes
    qsizetype chunk = 0; // Send: bytes per write; 0 sends them all in one write
    std::chrono::milliseconds pause {0}; // Send: between chunks; Wait: how long

    static FakeStep send(
        QByteArray bytes, qsizetype chunk = 0, std::chrono::milliseconds pause = {});
    static FakeStep zeroByte() { return send(QByteArray(1, '\0')); }
    // `count` bytes of FillBytes, handed to the kernel as fast as the client takes them.
    static FakeStep fill(qint64 count);
    static FakeStep wait(std::chrono::milliseconds pause);
    // The orderly end: what is still to send goes first, then the connection is closed.
    static FakeStep close();
    // What is still to send goes first, then the connection is reset (SO_LINGER 0, close).
    static FakeStep reset();
    // Answers nothing more and keeps the connection open.
    static FakeStep stall();
};

using FakeScript = QList<FakeStep>;
Q_DECLARE_METATYPE(FakeScript)

// Picks the script for one request from its bytes (up to and including the empty line).
using FakeResponder = std::function<FakeScript(const QByteArray &request)>;

// Bytes `from` to `from + count - 1` of what fill steps send: byte i is i % 251, so that a lost,
// doubled or misplaced block shows.
QByteArray FillBytes(qint64 from, qint64 count);

// A QTcpServer on a loopback address with a port the system picks. Every connection reads the
// request up to its empty line, then plays the script. A script that runs out without closing
// leaves the connection open.
class FakeProxy : public QObject
{
    Q_OBJECT

public:
    explicit FakeProxy(FakeScript script = {}, QObject *parent = nullptr);
    ~FakeProxy() override;

    // For connections accepted from now on.
    void setScript(FakeScript script);
    // For requests read from now on: each gets the script the responder picks for it, in place
    // of the fixed one. An empty responder goes back to the fixed script.
    void setResponder(FakeResponder responder);
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString portText() const;

    // Every request that reached its empty line, in order of arrival: all the bytes the client
    // sent on that connection, also any that followed the empty line.
    const QList<QByteArray> &requests() const;
    int connectionCount() const;
    // Connections that the client closed or reset (not those the script ended).
    int clientCloseCount() const;

    // A loopback port with nothing listening on it, for a refused connection.
    static quint16 unusedPort();

signals:
    void requestReceived();
    void clientClosed();

private:
    class Session;

    QTcpServer m_server;
    FakeScript m_script;
    FakeResponder m_responder;
    QList<QByteArray> m_requests;
    int m_connectionCount = 0;
    int m_clientCloseCount = 0;
};
