// The active-requests analysis on a busy proxy: 1,000 to 100,000 connections, each report
// measured against a previous one of the same connections, in the block layouts of Squid 2.x and
// of Squid 3.0 onward. The grid is a plain vector of rows.
#include "PlainTable.h"
#include "monitor/ActiveRequests.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

struct Connection
{
    QByteArray id;
    QByteArray peer; // address and port as the report writes it
    qint64 read;
    qint64 written;
    double seconds;
};

// About eight connections a client, one client in sixteen on IPv6, in the shuffled order in which
// a proxy lists them.
std::vector<Connection> MakeConnections(int count, bool squid5)
{
    std::mt19937 random(20240601u + unsigned(count));
    const int clients = std::max(1, count / 8);
    std::uniform_int_distribution<int> client(0, clients - 1);
    std::uniform_int_distribution<int> port(1024, 65535);
    std::uniform_int_distribution<qint64> bytes(0, 50'000'000);
    std::uniform_real_distribution<double> age(0.0, 600.0);
    std::vector<Connection> connections;
    connections.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        const int c = client(random);
        QByteArray address;
        if (c % 16 == 15) {
            const QByteArray v6 = "2001:db8::" + QByteArray::number(c, 16);
            address = squid5 ? '[' + v6 + ']' : v6;
        } else {
            address = "10." + QByteArray::number((c >> 16) & 255) + '.'
                + QByteArray::number((c >> 8) & 255) + '.' + QByteArray::number(c & 255);
        }
        connections.push_back({ "0x55aee2" + QByteArray::number(0x38a3b8 + 0x1a8 * k, 16),
                                address + ':' + QByteArray::number(port(random)), bytes(random),
                                bytes(random), age(random) });
    }
    return connections;
}

// The report of the connections `later` seconds on, each having moved some bytes.
TextList MakeReport(const std::vector<Connection> &connections, bool squid5, double later)
{
    TextList lines;
    lines.reserve(qsizetype(connections.size()) * 18);
    for (const Connection &c : connections) {
        const qint64 moved = qint64(later * 40000);
        const QByteArray uri = "http://origin.example/files/" + c.id + ".bin";
        lines.append("Connection: " + c.id);
        lines.append("\tFD 17, read " + QByteArray::number(c.read + moved / 100) + ", wrote "
                     + QByteArray::number(c.written + moved));
        lines.append("\tFD desc: " + uri);
        lines.append("\tin: buf 0x55aee2394a40, used 0, free 3953");
        lines.append((squid5 ? "\tremote: " : "\tpeer: ") + c.peer);
        lines.append(squid5 ? "\tlocal: 10.0.0.1:3128" : "\tme: 10.0.0.1:3128");
        lines.append("\tnrequests: 1");
        if (!squid5)
            lines.append("\tdefer: n 0, until 0");
        lines.append("uri " + uri);
        lines.append("logType TCP_MISS");
        lines.append("out.offset 0, out.size 0");
        lines.append("req_sz 142");
        lines.append("entry 0x55aee23a1f20/7B3E0A9C41D2F58E6A0C3B1D9E2F4A67");
        if (!squid5)
            lines.append("old_entry (nil)/N/A");
        lines.append("start 1797359440.281951 (" + QByteArray::number(c.seconds + later, 'f', 6)
                     + " seconds ago)");
        lines.append("username -");
        lines.append("delay_pool 0");
        lines.append("");
    }
    return lines;
}

void FillActiveRequestsBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool squid5 = state.range(1) != 0;
    const std::vector<Connection> connections = MakeConnections(count, squid5);
    const TextList before = MakeReport(connections, squid5, 0);
    const TextList after = MakeReport(connections, squid5, 2.5);

    PlainTable grid;
    RecordLists lists;
    FillActiveRequests(grid, before, lists);
    const RecordLists snapshot = lists;
    FillActiveRequests(grid, after, lists); // the grid full, as on a refresh
    if (grid.cell(6, 3) == "new") {
        state.SkipWithError("the previous report was not found");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        lists.PreviousRecords = snapshot.PreviousRecords;
        lists.RawReport = snapshot.RawReport;
        state.ResumeTiming();
        FillActiveRequests(grid, after, lists);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["rows"] = grid.rowCount();
}

} // namespace

BENCHMARK(FillActiveRequestsBench)
    ->ArgsProduct({ { 1000, 10000, 100000 }, { 0, 1 } })
    ->ArgNames({ "connections", "squid5" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
