// SPDX-License-Identifier: GPL-3.0-or-later
// The net layer: the TCP connection, the HTTP client, the cache manager's request forms and the
// report fetcher, on Qt Core and Network. It may use util only; monitor and ui are out of its
// reach, and ui uses it. Its sockets are TcpConnection's own rather than QTcpSocket: Qt's error
// enum folds refused, unreachable and timed out into one NetworkError told apart only by its
// translated text, and reads a reset after the answer as an ordinary close, where the system's
// error number (errno) tells each apart and is what the status bar shows.
#pragma once

#include "net/FetchedAnswer.h"
#include "net/HttpResponseReader.h"
#include "net/SocketErrors.h"
#include "util/Errors.h"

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
struct HttpRequest;

// The asynchronous HTTP/1.0 client that fetches one cache manager report at a time through the
// proxy. It runs on the caller's thread, driven by Qt's event loop, and never touches a widget:
// its owner starts a request (HttpRequest, below) and takes the answer when the signals say.
//
// One request is one TCP connection: the request is sent in one piece once connected, the header
// lines are collected, and everything after the header's empty line is body, kept by the client
// until the peer closes the connection. requestDone comes exactly once for every started request,
// as an event of its own, once the client is idle again, with the answer: its code (0 or one of
// SocketErrors), its header lines, its body, which leaves the client with it, and the rest of
// what FetchedAnswer says of the connection.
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

    // Starts `request` and returns at once; no signal comes from inside this call. The body is
    // received into the request's storage, emptied first; the byte count and the header list start
    // again. Throws Error while busy().
    void getASync(HttpRequest request);
    // Ends a running request at once, without any signal: for a window that is closing.
    void abort();
    // From getASync until requestDone is emitted (or abort).
    bool busy() const;

    // Body bytes of the current or last request (the header not counted); stops at 2^31 - 1.
    qint32 rcvdCount() const;
    // Header lines of the current or last request without their line ends, the status line first;
    // the empty line that ends the header is not kept.
    const QList<QByteArray> &rcvdHeader() const;

    // The longest time without an arriving byte, name lookup and connecting included.
    void setIdleTimeout(std::chrono::milliseconds limit);

signals:
    // Once per header line, with the line, right after it was appended to rcvdHeader().
    void headerData(const QByteArray &line);
    // Exactly once per started request, after the last body byte and once the client is idle.
    void requestDone(const FetchedAnswer &answer);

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

    QByteArray m_request; // the whole request, sent once connected
    QHostAddress m_localAddress;
    QByteArray m_body;

    std::unique_ptr<TcpConnection> m_socket;
    QTimer m_idleTimer;
    QTimer m_deadline; // the request's time limit, when it has one

    Phase m_phase = Phase::Idle;
    quint64 m_serial = 0; // tells a request's queued completion from a later request's
    HttpResponseReader m_reader {HeaderLineLimit};
    QList<QByteArray> m_header;
    qint64 m_rcvdCount = 0;
    qint64 m_announced = 0; // the answer's Content-Length, 0 without one
    qint64 m_limit = NoBodyLimit; // the request's maxBody
    qsizetype m_headerBytes = 0; // of the answer's header lines so far
    const char *m_warmedData = nullptr; // the body's storage when warmAhead() last looked
    qint64 m_warmedTo = 0; // the body's bytes before this are faulted in or on their way
};

// One request as the client sends it: where it goes, the texts of its lines, and where its body is
// received. The texts go out as they are: nothing is trimmed, checked or escaped.
struct HttpRequest
{
    QByteArray url; // e.g. "cache_object://localhost/info"
    QString proxy; // host, "host:port" or "[v6 address]:port"; empty: none
    QString proxyPort; // decimal 1..65535 or a TCP service name
    QByteArray host = HttpCli::HostLabel; // the Host line's value
    QByteArray authorization; // the value of an Authorization line; empty: none is sent
    QByteArray proxyAuthorization; // the value of a Proxy-Authorization line; empty: none
    // Storage for the body (its bytes do not matter): a refresh then writes into memory the
    // program already has rather than into fresh pages.
    QByteArray bodyStorage;
    // The most body bytes the answer may hold. One byte more ends the request with
    // SocketErrors::TooLarge, the body holding the first `maxBody`; so does an answer whose
    // Content-Length is larger, at the end of its header. Its room never grows past it.
    qint64 maxBody = HttpCli::NoBodyLimit;
    // The longest the request may take, from its start to its end, however its bytes trickle
    // in; 0 for none. A request still under way then ends with SocketErrors::TimedOut, what
    // came of it kept.
    std::chrono::milliseconds timeLimit {0};
};

// What a start is refused with while a request still runs: thrown by HttpCli::getASync, and by
// the owners above it that refuse a start of their own in the same words.
Error BusyError();

// Where one request goes and what its request line names, worked out from the request's texts.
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
