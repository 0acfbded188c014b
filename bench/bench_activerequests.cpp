// SPDX-License-Identifier: GPL-3.0-or-later
// The active-requests analysis on a busy proxy: 1,000 to 100,000 connections, each report
// measured against a previous one of the same connections, in the block layouts of Squid 2.x and
// of Squid 3.0 onward. The rows go into a table of values; no model, no view.
//   FillActiveRequestsBench  the whole analysis
//   Phase/read, /sort, /measure, /rows, /index
//                            its steps one at a time, in Squid 5.7's layout, each timed alone
//                            with the steps before it done untimed: reading the records and
//                            their sort keys, the address order, measuring every connection
//                            against the previous report, the grid's rows, the snapshot's index.
//   ReadConnectionsBench     the numeric reading, as the exporter and the Proxies window make it
//                            of every report, against the previous one.
#include "SyntheticReports.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionMeasure.h"
#include "monitor/ConnectionReadings.h"
#include "monitor/DefaultRows.h"
#include "monitor/RecordOrder.h"
#include "monitor/RecordReading.h"
#include "util/DecimalSeparator.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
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

void ReadConnectionsBench(benchmark::State &state)
{
    const int count = int(state.range(0));
    const SquidBlocks layout = state.range(1) != 0 ? SquidBlocks::Current : SquidBlocks::Squid2;
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray after = ActiveRequestsBody(connections, 2.5, layout);
    const ConnectionReadings previous =
        ReadConnections(ActiveRequestsBody(connections, 0, layout), {});
    // The first block is the manager's own request, new in every report.
    if (ReadConnections(after, previous.snapshot).connections.at(1).isNew) {
        state.SkipWithError("the previous report was not found");
        return;
    }
    for (auto _ : state) {
        const ConnectionReadings readings = ReadConnections(after, previous.snapshot);
        benchmark::DoNotOptimize(readings.connections.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

enum class Step { Read, Sort, Measure, Rows, Index };

void Phase(benchmark::State &state, Step step)
{
    const int count = int(state.range(0));
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray after = ActiveRequestsBody(connections, 2.5);
    ConnectionsTable first;
    const ConnectionSnapshot previous =
        FillActiveRequests(first, ActiveRequestsBody(connections, 0), {});
    const DecimalSeparatorScope separator;

    for (auto _ : state) {
        state.PauseTiming();
        auto records = std::make_shared<ConnectionRecords>();
        records->report = QByteArray(after.constData(), after.size());
        records->records.reserve(size_t(records->report.size() / 400));
        std::vector<SortHead> heads;
        heads.reserve(records->records.capacity());
        const auto timed = [&state, step](Step mine, auto &&work) {
            if (mine == step)
                state.ResumeTiming();
            work();
            if (mine == step)
                state.PauseTiming();
        };
        timed(Step::Read, [&] { ReadRecords(records->report, *records, &heads); });
        std::vector<quint8> groupStarts;
        timed(Step::Sort, [&] { groupStarts = SortRecords(*records, heads); });
        std::vector<ConnectionMeasure> measures;
        timed(Step::Measure, [&] { measures = MeasureConnections(*records, previous); });
        ConnectionsTable table;
        table.startFilling();
        table.setTitles();
        table.setRecords(records);
        SpeedFeed speeds;
        timed(
            Step::Rows, [&] { FillDefaultRows(table, *records, groupStarts, measures, &speeds); });
        std::optional<ConnectionSnapshot> snapshot;
        timed(Step::Index, [&] { snapshot = ConnectionSnapshot(records); });
        benchmark::DoNotOptimize(snapshot->size());
        snapshot.reset();
        table = {};
        records.reset();
        state.ResumeTiming();
    }
}

void Sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("connections");
    // Each round does the whole analysis, most of it untimed: a tenth of a second of timed work
    // is enough.
    benchmark->Unit(benchmark::kMillisecond)->MinTime(0.1);
}

} // namespace

BENCHMARK_CAPTURE(Phase, read, Step::Read)->Apply(Sizes);
BENCHMARK_CAPTURE(Phase, sort, Step::Sort)->Apply(Sizes);
BENCHMARK_CAPTURE(Phase, measure, Step::Measure)->Apply(Sizes);
BENCHMARK_CAPTURE(Phase, rows, Step::Rows)->Apply(Sizes);
BENCHMARK_CAPTURE(Phase, index, Step::Index)->Apply(Sizes);

BENCHMARK(FillActiveRequestsBench)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"connections", "squid5"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(ReadConnectionsBench)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"connections", "squid5"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
