// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for a proxy that answers as no Squid does, each in its own way of trying to take a
// program down: an answer without end, one that announces 2 GB, one that trickles, garbage,
// names with control characters or bytes that are not UTF-8, and a status code that changes at
// every answer.
#pragma once

#include "FakeProxy.h"

#include <QList>
#include <chrono>
#include <limits>
#include <random>

enum class Hostility {
    EndlessBody, // 200, then body bytes for as long as the client reads them
    HugeLength, // 200 with a Content-Length of 2 GB, 64 KiB of body, then the close
    Trickle, // 200, then a byte every 200 ms, for good
    Garbage, // 64 KiB of random bytes, line feeds and zero bytes among them, then the close
    ControlBytes, // user names and URLs with NUL, tab, CR and LF in them
    NotUtf8, // a version and user names in Latin-1
    InvalidBytesApart, // two user names that differ only in bytes that are not UTF-8
    ChangingStatus, // a status code of its own for every answer, 201 to 599
};

inline const QList<Hostility> &EveryHostility()
{
    static const QList<Hostility> every {Hostility::EndlessBody, Hostility::HugeLength,
        Hostility::Trickle, Hostility::Garbage, Hostility::ControlBytes, Hostility::NotUtf8,
        Hostility::InvalidBytesApart, Hostility::ChangingStatus};
    return every;
}

inline QByteArray HostilityName(Hostility kind)
{
    switch (kind) {
    case Hostility::EndlessBody:
        return "endless-body";
    case Hostility::HugeLength:
        return "huge-length";
    case Hostility::Trickle:
        return "trickle";
    case Hostility::Garbage:
        return "garbage";
    case Hostility::ControlBytes:
        return "control-bytes";
    case Hostility::NotUtf8:
        return "not-utf8";
    case Hostility::InvalidBytesApart:
        return "invalid-bytes-apart";
    case Hostility::ChangingStatus:
        return "changing-status";
    }
    return {};
}

// One connection of a made-up report, and what its block looks like as Squid 5 writes it.
struct HostileConnection
{
    QByteArray user;
    QByteArray uri;
    qint64 downloaded = 0;
};

inline QByteArray HostileBlock(int index, const HostileConnection &c)
{
    const QByteArray n = QByteArray::number(index + 1);
    return "Connection: 0x55aee238a3b" + n + "\n\tFD 1" + n + ", read 100, wrote "
        + QByteArray::number(c.downloaded)
        + "\n\tFD desc: Reading next request\n\tin: buf 0x55aee2394a40, used 0, free 3953\n"
          "\tremote: 10.9.0."
        + n + ":100" + n + "\n\tlocal: 127.0.0.1:3128\n\tnrequests: 1\nuri " + c.uri
        + "\nlogType TCP_MISS\nout.offset 0, out.size 0\nreq_sz 142\n"
          "entry 0x55aee23a1f20/7B3E0A9C41D2F58E6A0C3B1D9E2F4A67\n"
          "start 1797359440.28195"
        + n + " (1.000000 seconds ago)\nusername " + c.user + "\ndelay_pool 0\n\n";
}

// The connections a proxy of `kind` lists in its active_requests, each with a user of its own;
// none for the kinds whose answer is no report.
inline QList<HostileConnection> HostileConnections(Hostility kind)
{
    switch (kind) {
    case Hostility::ControlBytes:
        // The last one shows that nothing before it ended the report.
        return {{QByteArray("nul\0x", 5), QByteArray("http://a/\0b", 11), 1000},
            {"tab\tx", "http://a/\tb", 2000}, {"cr\rx", "http://a/\rb", 3000},
            {"lf\nx", "http://a/\nb", 4000}, {"crlf\r\nx", "http://a/\r\nb", 5000},
            {"after", "http://a/after", 6000}};
    case Hostility::NotUtf8:
        return {{"M\xfcller", "http://a/m\xfc", 1000}, {"M\xf6ller", "http://a/m\xf6", 2000}};
    case Hostility::InvalidBytesApart:
        return {{"\xff\xfe", "http://a/1", 1000}, {"\xfe\xff", "http://a/2", 2000},
            {"\xef\xbf\xbd\xef\xbf\xbd", "http://a/3", 3000}};
    default:
        return {};
    }
}

// A proxy that answers as `kind` says. The kinds with names answer info with their version, and
// counters as a Squid would.
class HostileProxy
{
public:
    explicit HostileProxy(Hostility kind) : m_kind(kind)
    {
        m_fake.setResponder([this](const QByteArray &request) { return answer(request); });
        if (!m_fake.listen())
            qFatal("no loopback port");
    }

    Hostility kind() const { return m_kind; }
    quint16 port() const { return m_fake.port(); }
    QString portText() const { return m_fake.portText(); }
    int requestCount() const { return int(m_fake.requests().size()); }
    // The version a proxy with names gives in its info report.
    QByteArray version() const { return m_kind == Hostility::NotUtf8 ? "6.14\xff" : "6.14"; }

private:
    static constexpr const char *Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

    FakeScript answer(const QByteArray &request)
    {
        using namespace std::chrono_literals;
        switch (m_kind) {
        case Hostility::EndlessBody:
            return {FakeStep::send(Ok), FakeStep::fill(std::numeric_limits<qint64>::max())};
        case Hostility::HugeLength:
            return {FakeStep::send("HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n"
                        + FillBytes(0, 64 * 1024)),
                FakeStep::close()};
        case Hostility::Trickle:
            return {FakeStep::send(Ok), FakeStep::send(QByteArray(1 << 20, 'x'), 1, 200ms)};
        case Hostility::Garbage: {
            std::mt19937 random(unsigned(m_answers++));
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            for (char &byte : bytes)
                byte = char(random() % 256);
            return {FakeStep::send(bytes), FakeStep::close()};
        }
        case Hostility::ChangingStatus:
            return {FakeStep::send(
                        "HTTP/1.0 " + QByteArray::number(201 + m_answers++ % 399) + " Odd\r\n\r\n"),
                FakeStep::close()};
        default:
            break;
        }
        const QByteArray target = request.split(' ').value(1); // "GET <target> HTTP/1.0"
        const QByteArray report = target.mid(target.lastIndexOf('/') + 1);
        QByteArray body;
        if (report == "info") {
            body = "Squid Object Cache: Version " + version()
                + "\nUP Time:\t42.5 seconds\nNumber of clients accessing cache:\t3\n";
        } else if (report == "counters") {
            body = "client_http.requests = " + QByteArray::number(m_answers++) + "\n";
        } else {
            const QList<HostileConnection> connections = HostileConnections(m_kind);
            for (qsizetype i = 0; i < connections.size(); ++i)
                body += HostileBlock(int(i), connections[i]);
        }
        return {FakeStep::send(Ok + body), FakeStep::close()};
    }

    Hostility m_kind;
    FakeProxy m_fake;
    int m_answers = 0;
};
