// SPDX-License-Identifier: GPL-3.0-or-later
// The net layer: the TCP connection, the HTTP client, the cache manager's request forms and the
// report fetcher, on Qt Core and Network. It may use util only; monitor and ui are out of its
// reach, and ui uses it. Its sockets are TcpConnection's own rather than QTcpSocket: Qt's error
// enum folds refused, unreachable and timed out into one NetworkError told apart only by its
// translated text, and reads a reset after the answer as an ordinary close, where the system's
// error number (errno) tells each apart and is what the status bar shows.
#pragma once

#include "net/HttpResponseReader.h"
#include "net/SocketErrors.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

class TcpConnection;

// The asynchronous HTTP/1.0 client that fetches one cache manager report at a time through the
// proxy. It runs on the caller's thread, driven by Qt's event loop, and never touches a widget:
// its owner sets the texts, starts a request and takes the answer when the signals say.
//
// One request is one TCP connection: the request is sent in one piece once connected, the header
// lines are collected, and everything after the header's empty line is body, kept by the client
// until the peer closes the connection and taken with takeBody(). requestDone comes exactly once
// for every started request, as an event of its own, once the client is idle again; its code is 0
// or one of SocketErrors.
class HttpCli : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *HostLabel = "localhost"; // in the URL and the Host line
    static constexpr const char *Agent = "Mozilla/3.0 (compatible)";
    static constexpr const char *Accept =
        "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    static constexpr int HeaderLineLimit = 65536; // bytes of one header line, line end not counted
    static constexpr qsizetype HeaderLimit = qsizetype(1) << 20; // bytes of all its lines
    static constexpr qint64 NoBodyLimit = std::numeric_limits<qint64>::max();
    // The most bytes one turn of the event loop takes from the socket: twenty answers arriving
    // together then take turns with each other and with the window's timers and input.
    static constexpr qint64 BytesPerTurn = qint64(256) * 1024;
    static constexpr std::chrono::milliseconds DefaultIdleTimeout {30000};
    // The longest the client reads in one go before the event loop has its turn.
    static constexpr std::chrono::milliseconds ReadTurn {10};

    explicit HttpCli(QObject *parent = nullptr);
    // Ends a running request without any signal. Not to be called from a slot of this client.
    ~HttpCli() override;

    void setURL(const QByteArray &url); // sent as it is, e.g. "cache_object://localhost/info"
    // The Host line's value; HostLabel until set. Sent as it is.
    void setHost(const QByteArray &host);
    // The value of an Authorization line after the Host line; empty (the start) sends none.
    void setAuthorization(const QByteArray &value);
    // The value of a Proxy-Authorization line after that; empty (the start) sends none.
    void setProxyAuthorization(const QByteArray &value);
    void setProxy(const QString &proxy); // host, "host:port" or "[v6 address]:port"; empty: none
    void setProxyPort(const QString &port); // decimal 1..65535 or a TCP service name
    // Storage for the next request's body (its bytes do not matter): a refresh then writes into
    // memory the program already has rather than into fresh pages.
    void setBodyStorage(QByteArray storage);
    // The most body bytes an answer may hold, from the next request on; NoBodyLimit until set.
    // One byte more ends the request with SocketErrors::TooLarge, the body holding the first
    // `bytes`; so does an answer whose Content-Length is larger, at the end of its header. Its
    // room is never made larger than that.
    void setMaxBody(qint64 bytes);
    // The body of the current or last request as far as it has arrived; empty once taken.
    const QByteArray &body() const { return m_body; }
    // The body, which leaves the client.
    QByteArray takeBody();

    // Starts a request and returns at once; no signal comes from inside this call. Empties the
    // body (keeping its storage) and resets the byte count and the header list. Throws Error while
    // busy().
    void getASync();
    // Ends a running request at once, without any signal: for a window that is closing.
    void abort();
    // From getASync until requestDone is emitted (or abort).
    bool busy() const;

    // Body bytes of the current or last request (the header not counted); stops at 2^31 - 1.
    qint32 rcvdCount() const;
    // Header lines of the current or last request without their line ends, the status line first;
    // the empty line that ends the header is not kept.
    const QList<QByteArray> &rcvdHeader() const;
    // This machine's address on the current or last request's connection, as the proxy sees it;
    // null when it never connected.
    QHostAddress localAddress() const { return m_localAddress; }

    // The longest time without an arriving byte, name lookup and connecting included.
    void setIdleTimeout(std::chrono::milliseconds limit);
    // The longest one request may take, from its start to its end, however its bytes trickle in,
    // from the next request on; 0 (the start) for none. A request still under way then ends
    // with SocketErrors::TimedOut, what came of it kept.
    void setTimeLimit(std::chrono::milliseconds limit);

signals:
    // Once per header line, right after it was appended to rcvdHeader().
    void headerData();
    // Exactly once per started request, after the last body byte and once the client is idle.
    void requestDone(quint16 error);

private:
    enum class Phase { Idle, Connecting, Receiving, Done };

    void onConnected();
    void onReadyRead();
    void onSocketError(int error);
    void onIdleTimeout();
    void onTimeLimit();

    // Reads whatever has arrived, and the connection's end; false when the request ended or was
    // replaced meanwhile.
    bool takeArrivedBytes();
    // Hands on the header lines the reader has complete; false as above.
    bool takeHeaderLines();
    // Appends what the limit leaves room for; false, once the request ended, when that was not
    // all of it.
    bool appendBody(const char *bytes, qint64 count);
    // Has the pages the body will need next faulted in beside the receiving (PageWarmer.h).
    void warmAhead();
    // Ends the request with `error`: drops the connection and queues requestDone.
    void complete(quint16 error);
    void dropSocket();

    QByteArray m_url;
    QByteArray m_host = HostLabel;
    QByteArray m_authorization;
    QByteArray m_proxyAuthorization;
    QHostAddress m_localAddress;
    QString m_proxy;
    QString m_proxyPort;
    QByteArray m_body;
    QByteArray m_target;

    std::unique_ptr<TcpConnection> m_socket;
    QTimer m_idleTimer;
    QTimer m_deadline; // the request's time limit, when it has one
    std::chrono::milliseconds m_timeLimit {0};

    Phase m_phase = Phase::Idle;
    quint64 m_serial = 0; // tells a request's queued completion from a later request's
    HttpResponseReader m_reader {HeaderLineLimit};
    QList<QByteArray> m_header;
    qint64 m_rcvdCount = 0;
    qint64 m_announced = 0; // the answer's Content-Length, 0 without one
    qint64 m_maxBody = NoBodyLimit; // for the next request
    qint64 m_limit = NoBodyLimit; // of the request under way
    qsizetype m_headerBytes = 0; // of the answer's header lines so far
    const char *m_warmedData = nullptr; // the body's storage when warmAhead() last looked
    qint64 m_warmedTo = 0; // the body's bytes before this are faulted in or on their way
};

// Where one request goes and what its request line names, worked out from the client's texts.
struct HttpRoute
{
    QString host; // host name or address to connect to
    QString portText; // the port, still as text
    QByteArray target; // what follows "GET " in the request line
};

// With a proxy: the proxy's host and port (a port in the proxy text wins over `proxyPort`), and
// the URL as the target. Without one: the URL's own host, port 80 unless the URL names one, and
// only the URL's path as the target.
HttpRoute RouteFor(const QByteArray &url, const QString &proxy, const QString &proxyPort);

// A decimal port 1..65535 or the port of a TCP service name; nothing for any other text.
std::optional<quint16> PortFromText(const QString &text);

// The whole request for `target`, byte for byte as it is sent:
//     "GET " target " HTTP/1.0" CR LF
//     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*" CR LF
//     "User-Agent: Mozilla/3.0 (compatible)" CR LF
//     "Host: " host CR LF
//     "Authorization: " authorization CR LF      (only when `authorization` is not empty)
//     "Proxy-Authorization: " proxyAuthorization CR LF      (only when that is not empty)
//     CR LF
QByteArray RequestBytes(const QByteArray &target, const QByteArray &host = HttpCli::HostLabel,
    const QByteArray &authorization = {}, const QByteArray &proxyAuthorization = {});
