// SPDX-License-Identifier: GPL-3.0-or-later
// The active-requests analysis on a busy proxy: 1,000 to 100,000 connections, each report
// measured against a previous one of the same connections, in the block layouts of Squid 2.x and
// of Squid 3.0 onward. The rows go into a table of values; no model, no view.
#include "SyntheticReports.h"
#include "monitor/ActiveRequests.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void FillActiveRequestsBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    const SquidBlocks layout = state.range(1) != 0 ? SquidBlocks::Current : SquidBlocks::Squid2;
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray after = ActiveRequestsBody(connections, 2.5, layout);

    ConnectionsTable table;
    const ConnectionSnapshot previous =
        FillActiveRequests(table, ActiveRequestsBody(connections, 0, layout), {});
    FillActiveRequests(table, after, previous);
    if (table.cellText(6, 3) == "new") {
        state.SkipWithError("the previous report was not found");
        return;
    }

    for (auto _ : state) {
        const ConnectionSnapshot next = FillActiveRequests(table, after, previous);
        benchmark::DoNotOptimize(next.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["rows"] = table.rowCount();
}

} // namespace

BENCHMARK(FillActiveRequestsBench)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"connections", "squid5"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
