// SPDX-License-Identifier: GPL-3.0-or-later
// A fake proxy that answers the reports a poll asks for as a Squid does.
#pragma once

#include "FakeProxy.h"

// Answers active_requests with the report it is given, info with Squid 6.14's version and an up
// time of 42.5 seconds, and counters with client_http.requests growing by 10 a fetch and one
// hit; any other report as "menu" would be, with a line of its name. Every request counts.
class SquidlikeProxy
{
public:
    explicit SquidlikeProxy(QByteArray connections = {}) : m_connections(std::move(connections))
    {
        m_fake.setResponder([this](const QByteArray &request) {
            const QByteArray target = request.split(' ').value(1); // "GET <target> HTTP/1.0"
            const QByteArray report = target.mid(target.lastIndexOf('/') + 1);
            QByteArray body = m_connections;
            if (report == "info")
                body = "Squid Object Cache: Version 6.14\nUP Time:\t42.5 seconds\n"
                       "Number of clients accessing cache:\t3\n";
            else if (report == "counters")
                body = "client_http.requests = " + QByteArray::number(m_requests += 10)
                    + "\nclient_http.hits = 1\n";
            else if (report != "active_requests")
                body = report + '\n';
            return FakeScript {
                FakeStep::send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body),
                FakeStep::close()};
        });
        if (!m_fake.listen())
            qFatal("no loopback port");
    }

    void setConnections(QByteArray connections) { m_connections = std::move(connections); }
    quint16 port() const { return m_fake.port(); }
    QString portText() const { return m_fake.portText(); }
    int requestCount() const { return int(m_fake.requests().size()); }

private:
    FakeProxy m_fake;
    QByteArray m_connections;
    int m_requests = 0;
};
