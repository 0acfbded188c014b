// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntheticReports.h"

#include <algorithm>
#include <random>

namespace {

// When the first report was written, as Squid's clock tells it: a request's start stays, and its
// age grows from one report to the next.
constexpr double FirstReportTime = 1797363387.875671;

QByteArray Hex(quint64 value, int digits)
{
    return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
}

QByteArray ClientAddress(int client)
{
    if (client % 16 == 15)
        return "[2001:db8::" + QByteArray::number(client, 16) + ']';
    return "10." + QByteArray::number((client >> 16) & 255) + '.'
        + QByteArray::number((client >> 8) & 255) + '.' + QByteArray::number(client & 255);
}

void AppendBlock(QByteArray &out, SquidBlocks layout, const QByteArray &id,
    const QByteArray &remote, int fd, qint64 read, qint64 written, const QByteArray &uri,
    double started, double age)
{
    const bool squid2 = layout == SquidBlocks::Squid2;
    out += "Connection: " + id + '\n';
    out += "\tFD " + QByteArray::number(fd) + ", read " + QByteArray::number(read) + ", wrote "
        + QByteArray::number(written) + '\n';
    out += "\tFD desc: Reading next request\n";
    out += "\tin: buf 0x559c23e283a0, used 0, free 3943\n";
    if (squid2)
        out += "\tpeer: " + QByteArray(remote).replace('[', "").replace(']', "") + '\n';
    else
        out += "\tremote: " + remote + '\n';
    out += squid2 ? "\tme: 127.0.0.1:3128\n" : "\tlocal: 127.0.0.1:3128\n";
    out += "\tnrequests: 1\n";
    if (squid2)
        out += "\tdefer: n 0, until 0\n";
    out += "uri " + uri + '\n';
    out += "logType TCP_MISS\n";
    out += "out.offset " + QByteArray::number(qMax<qint64>(0, written - 328)) + ", out.size "
        + QByteArray::number(written) + '\n';
    out += "req_sz " + QByteArray::number(read) + '\n';
    out += "entry 0x559c23e31170/" + Hex(quint64(fd) << 40 | 0x4261, 32) + '\n';
    if (squid2)
        out += "old_entry (nil)/N/A\n";
    out += "start " + QByteArray::number(started, 'f', 6) + " (" + QByteArray::number(age, 'f', 6)
        + " seconds ago)\n";
    out += "username -\n";
    out += "delay_pool 0\n";
    out += '\n';
}

} // namespace

std::vector<SyntheticConnection> MakeConnections(int count, unsigned seed)
{
    std::mt19937 random(seed + unsigned(count));
    const int clients = std::max(1, count / 8);
    std::uniform_int_distribution<int> client(0, clients - 1);
    std::uniform_int_distribution<int> port(1024, 65535);
    std::uniform_int_distribution<qint64> bytes(0, 500'000'000);
    std::uniform_int_distribution<qint64> rate(1'000, 2'000'000);
    std::uniform_int_distribution<int> path(0, 999'999);
    std::uniform_real_distribution<double> age(0.0, 3600.0);
    std::vector<SyntheticConnection> connections;
    connections.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        const int c = client(random);
        SyntheticConnection connection;
        connection.id = "0x55aee2" + QByteArray::number(0x38a3b8 + 0x1a8 * qint64(k), 16);
        connection.remote = ClientAddress(c) + ':' + QByteArray::number(port(random));
        connection.uri = "http://cdn" + QByteArray::number(k % 7) + ".example.com/media/"
            + QByteArray::number(path(random)) + "/segment-" + QByteArray::number(k) + ".ts";
        connection.read = 140 + k % 200;
        connection.written = bytes(random);
        connection.rate = rate(random);
        connection.age = age(random);
        connections.push_back(std::move(connection));
    }
    return connections;
}

QByteArray ActiveRequestsBody(
    const std::vector<SyntheticConnection> &connections, double later, SquidBlocks layout)
{
    QByteArray out;
    out.reserve(qsizetype(connections.size() + 1) * 600);
    AppendBlock(out, layout, "0x559c23ec2d68", "127.0.0.1:45624", 21, 178, 0,
        "cache_object://localhost/active_requests", FirstReportTime + later, 0.0);
    int fd = 22;
    for (const SyntheticConnection &c : connections)
        AppendBlock(out, layout, c.id, c.remote, fd++, c.read,
            c.written + qint64(later * double(c.rate)), c.uri, FirstReportTime - c.age,
            c.age + later);
    return out;
}

QByteArray ObjectsBody(qint64 bytes)
{
    QByteArray out;
    out.reserve(bytes + 1024);
    std::mt19937 random(7u);
    std::uniform_int_distribution<quint64> word;
    std::uniform_int_distribution<int> size(300, 4'000'000);
    for (qint64 k = 0; out.size() < bytes; ++k) {
        const QByteArray hi = QByteArray::number(size(random));
        out += "KEY " + Hex(word(random), 16) + Hex(word(random), 16) + '\n';
        out += "\tSTORE_OK      IN_MEMORY     SWAPOUT_NONE PING_DONE   \n";
        out += "\tCACHABLE,DISPATCHED,VALIDATED\n";
        out += "\tLV:1797363387 LU:1797363390 LM:1797300000 EX:-1       \n";
        out += "\t0 locks, 0 clients, " + QByteArray::number(1 + k % 9) + " refs\n";
        out += "\tSwap Dir -1, File 0XFFFFFFFF\n";
        out += "\tGET http://cdn" + QByteArray::number(k % 7) + ".example.com/media/"
            + QByteArray::number(k) + "/segment-" + QByteArray::number(k % 97) + ".ts\n";
        out += "\tinmem_lo: 0\n";
        out += "\tinmem_hi: " + hi + '\n';
        out += "\tswapout: " + hi + " bytes queued\n";
        out += '\n';
    }
    out.truncate(bytes);
    if (!out.isEmpty())
        out[out.size() - 1] = '\n';
    return out;
}

QByteArray SquidAnswerHeader()
{
    return "HTTP/1.1 200 OK\r\n"
           "Server: squid/5.7\r\n"
           "Mime-Version: 1.0\r\n"
           "Date: Tue, 15 Dec 2026 19:36:30 GMT\r\n"
           "Content-Type: text/plain;charset=utf-8\r\n"
           "Expires: Tue, 15 Dec 2026 19:36:30 GMT\r\n"
           "Last-Modified: Tue, 15 Dec 2026 19:36:30 GMT\r\n"
           "X-Cache: MISS from kelmaro-test\r\n"
           "X-Cache-Lookup: MISS from kelmaro-test:3128\r\n"
           "Via: 1.1 kelmaro-test (squid/5.7)\r\n"
           "Connection: close\r\n"
           "\r\n";
}

namespace {

// The client's address of a "remote:" text: without its port and an IPv6 one's brackets.
QByteArray ClientOf(const QByteArray &remote)
{
    if (remote.startsWith('['))
        return remote.mid(1, remote.indexOf(']') - 1);
    return remote.left(remote.lastIndexOf(':'));
}

} // namespace

QByteArray AccessLogLine(qint64 sequence, const SyntheticConnection &connection, int port,
    qint64 startMicros, unsigned kind)
{
    static const char *const Users[] = {"-", "-", "alice", "bob", "carol.smith", "-", "d.jones"};
    const QByteArray start = QByteArray::number(startMicros / 1000000) + '.'
        + QByteArray::number(startMicros % 1000000).rightJustified(6, '0');
    QByteArray result = "TCP_MISS/200";
    QByteArray method = "GET";
    QByteArray url = connection.uri;
    qint64 reply = 300 + qint64(kind % 977) * 1531;
    if (kind % 10 == 3)
        result = "TCP_MEM_HIT/200";
    else if (kind % 50 == 7) {
        result = "TCP_DENIED/407";
        reply = 3890;
    } else if (kind % 50 == 11) {
        result = "TCP_TUNNEL/200";
        method = "CONNECT";
        url = "cdn" + QByteArray::number(kind % 7) + ".example.com:443";
    }
    return QByteArray::number(sequence) + ' ' + start + ' ' + QByteArray::number(kind % 2000) + ' '
        + ClientOf(connection.remote) + ' ' + QByteArray::number(port) + ' '
        + Users[kind % (sizeof Users / sizeof *Users)] + ' ' + result + ' '
        + QByteArray::number(connection.read) + ' ' + QByteArray::number(reply) + ' ' + method + ' '
        + url + '\n';
}

QByteArray AccessLogLines(
    const std::vector<SyntheticConnection> &connections, int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, connections.size() - 1);
    std::uniform_int_distribution<int> port(1024, 65535);
    QByteArray out;
    out.reserve(qsizetype(count) * 130);
    const qint64 first = qint64(FirstReportTime * 1e6);
    for (int n = 0; n < count; ++n)
        out += AccessLogLine(
            n, connections[pick(random)], port(random), first + 3 * n, unsigned(random()));
    return out;
}
