// SPDX-License-Identifier: GPL-3.0-or-later
// Reports of a busy proxy, made up but laid out byte for byte as Squid 5.7 writes them, for the
// benchmarks and the end-to-end runs: an active_requests report of any number of connections (also
// in Squid 2.x's block layout), and a large text report (the "objects" listing) of any size.
#pragma once

#include <QByteArray>
#include <vector>

struct SyntheticConnection
{
    QByteArray id; // "0x55aee2..."
    QByteArray remote; // the client's address and port as the "remote:" line writes them
    QByteArray uri;
    qint64 read; // request bytes, fixed for the connection's life
    qint64 written; // reply bytes at the first report
    qint64 rate; // reply bytes per second from then on
    double age; // seconds since the request started, at the first report
};

// `count` connections from about count / 8 clients (one in sixteen on IPv6), in the shuffled
// order in which a proxy lists them. The same seed gives the same connections.
std::vector<SyntheticConnection> MakeConnections(int count, unsigned seed = 20240601u);

// Squid 3.0 and later write "remote:" with IPv6 addresses in brackets; Squid 2.x writes "peer:"
// with bare ones, and two more lines ("defer:", "old_entry") in each block.
enum class SquidBlocks { Current, Squid2 };

// The body of an active_requests answer `later` seconds after the first one: every connection
// has moved `later` seconds' worth of its rate. Line ends are LF, as Squid writes them; the
// monitor's own request is the first block, as in a real report.
QByteArray ActiveRequestsBody(const std::vector<SyntheticConnection> &connections, double later,
    SquidBlocks layout = SquidBlocks::Current);

// The body of an "objects" answer of exactly `bytes` bytes: per cached object a block of ten
// lines and an empty one, LF line ends; the last line is cut short where the size ends, and
// still ends in LF.
QByteArray ObjectsBody(qint64 bytes);

// The header of Squid's answer to a cache manager request, up to and with its empty line.
QByteArray SquidAnswerHeader();

// One line of Squid's access log in the kelmaro format, "%sn %.6tS %tr %>a %>p %un %Ss/%03>Hs
// %>st %<st %rm %ru", with its line feed: a request numbered `sequence` of `connection`'s client
// from `port`, begun at `startMicros` (microseconds since the epoch). `kind` picks what it was,
// as a busy proxy's lines go: mostly downloads (misses and hits, some by logged-in users), now
// and then a refused login or a CONNECT tunnel.
QByteArray AccessLogLine(qint64 sequence, const SyntheticConnection &connection, int port,
    qint64 startMicros, unsigned kind);
// `count` such lines numbered from 0, each a short request of its own of one of `connections`'
// clients, a few microseconds apart.
QByteArray AccessLogLines(
    const std::vector<SyntheticConnection> &connections, int count, unsigned seed = 7u);
