// The active-requests analysis on a busy proxy: 1,000 to 100,000 connections, each report
// measured against a previous one of the same connections, in the block layouts of Squid 2.x and
// of Squid 3.0 onward. The grid is a plain vector of rows.
#include "PlainTable.h"
#include "SyntheticReports.h"
#include "monitor/ActiveRequests.h"
#include "util/StreamToLines.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

TextList ReportLines(const std::vector<SyntheticConnection> &connections, double later,
                     SquidBlocks layout)
{
    TextList lines;
    lines = StreamToLines(ActiveRequestsBody(connections, later, layout));
    return lines;
}

void FillActiveRequestsBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    const SquidBlocks layout = state.range(1) != 0 ? SquidBlocks::Current : SquidBlocks::Squid2;
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const TextList before = ReportLines(connections, 0, layout);
    const TextList after = ReportLines(connections, 2.5, layout);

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
