// SPDX-License-Identifier: GPL-3.0-or-later
// A refresh of the connections grid as the window does it, for 1,000 to 100,000 connections in
// Squid 5.7's layout, against the previous snapshot of the same connections:
//   AnalysisInto/model          the analysis into a table of values (on the window's worker
//                               thread), then the window's thread swapping it into the model;
//   AnalysisInto/model_and_view the same with the window's grid attached and shown (its deferred
//                               layout and paint are not timed);
//   SwapIntoModel               the window's thread's part alone: the finished table into the
//                               model with the grid attached, and the last snapshot dropped;
//   AnalysisInto/ordered, /filtered, /ordered_filtered, /by_user_ordered
//                               AnalysisInto/model with the user's choices: ordered by download
//                               speed, fastest first; filtered by "cdn3", which one URL in seven
//                               holds; both; grouped by user (all connections "-": one group) and
//                               ordered by download speed.
// Each analysis also works out the speeds for the history, as the window's worker does.
// Every round meets the state a refresh meets: the grid full from the last report, the previous
// snapshot kept, and what a refresh drops (the last table and snapshot) is dropped in the round.
#include "SyntheticReports.h"
#include "monitor/ActiveRequests.h"
#include "ui/ConnectionsDelegate.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

long MinorPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The window's grid, shown, on the model; or nothing.
std::unique_ptr<ConnectionsGrid> ShowGrid(ConnectionsModel &model, bool show)
{
    if (!show)
        return {};
    auto view = std::make_unique<ConnectionsGrid>();
    view->setModel(&model);
    view->setItemDelegate(new ConnectionsDelegate(view.get()));
    view->resize(737, 454);
    view->show();
    return view;
}

// A report as the window has it: a body of its own.
QByteArray OwnBody(const QByteArray &body)
{
    return QByteArray(body.constData(), body.size());
}

struct Refresh
{
    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    SpeedFeed speeds;
};

// What the worker hands the window's thread.
Refresh Analyse(const QByteArray &report, const ConnectionSnapshot &previous,
    const AnalysisOptions &options = {})
{
    Refresh done;
    done.table.setTitles();
    done.snapshot = FillActiveRequests(done.table, report, previous, options, &done.speeds);
    return done;
}

AnalysisOptions Options(bool ordered, const char *filter,
    AnalysisOptions::Grouping grouping = AnalysisOptions::Grouping::ClientAddress)
{
    AnalysisOptions options;
    options.grouping = grouping;
    if (ordered)
        options = options.orderedBy(AnalysisOptions::Order::DownloadSpeed);
    options.filter = QString::fromLatin1(filter);
    return options;
}

void AnalysisInto(benchmark::State &state, bool withView, const AnalysisOptions &options)
{
    const int count = int(state.range(0));
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray beforeBody = ActiveRequestsBody(connections, 0);
    const QByteArray afterBody = ActiveRequestsBody(connections, 2.5);

    ConnectionsModel model;
    model.setMarker(1);
    const std::unique_ptr<ConnectionsGrid> view = ShowGrid(model, withView);
    const ConnectionSnapshot previous = Analyse(OwnBody(beforeBody), {}).snapshot;
    Refresh last = Analyse(OwnBody(afterBody), previous);
    model.setTable(last.table); // the grid full, as on any refresh but the first
    QApplication::processEvents();
    if (model.cell(6, 3) == "new"
        || Analyse(OwnBody(afterBody), previous, options).table.shownConnections() == 0) {
        state.SkipWithError("the previous report was not found");
        return;
    }

    long pageFaults = 0; // in the timed part only
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray report = OwnBody(afterBody);
        std::optional<ConnectionSnapshot> dropped = last.snapshot;
        last = {};
        QApplication::processEvents(); // the view's deferred layout and paint are not timed
        const long faultsBefore = MinorPageFaults();
        state.ResumeTiming();
        Refresh done = Analyse(std::move(report), previous, options);
        model.setTable(std::move(done.table));
        dropped.reset(); // the window keeps the new snapshot in place of the last one
        state.PauseTiming();
        pageFaults += MinorPageFaults() - faultsBefore;
        last.snapshot = std::move(done.snapshot);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["rows"] = model.gridRowCount();
    // Memory the refresh took from the system afresh, a page at a time.
    state.counters["page_faults"] =
        benchmark::Counter(double(pageFaults), benchmark::Counter::kAvgIterations);
}

void SwapIntoModel(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray afterBody = ActiveRequestsBody(connections, 2.5);
    ConnectionsModel model;
    model.setMarker(1);
    const std::unique_ptr<ConnectionsGrid> view = ShowGrid(model, true);
    const ConnectionSnapshot previous =
        Analyse(OwnBody(ActiveRequestsBody(connections, 0)), {}).snapshot;
    model.setTable(Analyse(OwnBody(afterBody), previous).table);
    QApplication::processEvents();

    for (auto _ : state) {
        state.PauseTiming();
        Refresh done = Analyse(OwnBody(afterBody), previous);
        std::optional<ConnectionSnapshot> kept = Analyse(OwnBody(afterBody), previous).snapshot;
        QApplication::processEvents();
        state.ResumeTiming();
        model.setTable(std::move(done.table));
        kept = std::move(done.snapshot); // the last snapshot goes
    }
    state.counters["rows"] = model.gridRowCount();
}

void Sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("connections");
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(AnalysisInto, model, false, AnalysisOptions())->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, model_and_view, true, AnalysisOptions())->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, ordered, false, Options(true, ""))->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, filtered, false, Options(false, "cdn3"))->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, ordered_filtered, false, Options(true, "cdn3"))->Apply(Sizes);
BENCHMARK_CAPTURE(
    AnalysisInto, by_user_ordered, false, Options(true, "", AnalysisOptions::Grouping::UserName))
    ->Apply(Sizes);
// Each round prepares two analyses untimed for a swap of a few milliseconds: a fixed number.
BENCHMARK(SwapIntoModel)->Apply(Sizes)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    // The view needs a platform; none is shown on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
