// A refresh of the connections grid as the window does it: the active-requests analysis writing
// into the window's table model inside one batch, against the previous snapshot of the same
// connections, for 1,000 to 100,000 connections in Squid 5.7's layout. For comparison, the same
// analysis into a plain table with no model behind it, and into the model with the window's
// table view attached; and, separately, the splitting of the answer into lines that comes before.
//
// Every round starts from the state a refresh meets: the grid full from the last report, the
// previous records and raw report in lists of their own (so that dropping them, as a refresh does,
// is timed too).
#include "SyntheticReports.h"
#include "PlainTable.h"
#include "monitor/ActiveRequests.h"
#include "ui/ConnectionsDelegate.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "util/StreamToLines.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

enum class Target { PlainTable, Model, ModelAndView };

long MinorPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Records that share no text with `lines`, as a new report's share none with the last one's.
TextList OwnCopy(const TextList &lines)
{
    TextList copy;
    copy.reserve(lines.size());
    for (const QByteArray &line : lines)
        copy.append(QByteArray(line.constData(), line.size()));
    return copy;
}

// The lines of a report as the window has them: split from a body of their own.
TextList ReportLines(const QByteArray &body)
{
    TextList lines;
    lines = StreamToLines(QByteArray(body.constData(), body.size()));
    return lines;
}

// One refresh into the window's model, as the window's completion does it.
void RefreshModel(ConnectionsModel &model, const TextList &lines, RecordLists &lists)
{
    model.setMarker(1);
    const ConnectionsBatch batch(model);
    FillActiveRequests(model, lines, lists);
}

void AnalysisInto(benchmark::State &state, Target target)
{
    const int count = int(state.range(0));
    const std::vector<SyntheticConnection> connections = MakeConnections(count);
    const QByteArray beforeBody = ActiveRequestsBody(connections, 0);
    const TextList before = ReportLines(beforeBody);
    const TextList after = ReportLines(ActiveRequestsBody(connections, 2.5));

    PlainTable table;
    ConnectionsModel model;
    std::unique_ptr<ConnectionsGrid> view;
    if (target == Target::ModelAndView) {
        view = std::make_unique<ConnectionsGrid>();
        view->setModel(&model);
        view->setItemDelegate(new ConnectionsDelegate(view.get()));
        view->resize(737, 454);
        view->show();
    }
    RecordLists lists;
    const auto refresh = [&](const TextList &lines) {
        if (target == Target::PlainTable)
            FillActiveRequests(table, lines, lists);
        else
            RefreshModel(model, lines, lists);
    };
    refresh(before);
    const TextList snapshot = lists.PreviousRecords;
    refresh(after); // the grid full, as on any refresh but the first
    QApplication::processEvents();
    const GridSink &grid = target == Target::PlainTable ? static_cast<GridSink &>(table) : model;
    if (grid.cell(6, 3) == "new") {
        state.SkipWithError("the previous report was not found");
        return;
    }

    long pageFaults = 0; // in the timed part only
    for (auto _ : state) {
        state.PauseTiming();
        lists.PreviousRecords = OwnCopy(snapshot);
        lists.RawReport = ReportLines(beforeBody);
        QApplication::processEvents(); // the view's deferred layout and paint are not timed
        const long faultsBefore = MinorPageFaults();
        state.ResumeTiming();
        refresh(after);
        state.PauseTiming();
        pageFaults += MinorPageFaults() - faultsBefore;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["rows"] = grid.rowCount();
    // Memory the refresh took from the system afresh, a page at a time.
    state.counters["page_faults"] =
            benchmark::Counter(double(pageFaults), benchmark::Counter::kAvgIterations);
}

void SplitIntoLines(benchmark::State &state)
{
    const QByteArray body = ActiveRequestsBody(MakeConnections(int(state.range(0))), 0);
    TextList lines;
    for (auto _ : state) {
        lines = StreamToLines(body);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["lines"] = double(lines.size());
}

void Sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("connections");
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(AnalysisInto, model, Target::Model)->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, model_and_view, Target::ModelAndView)->Apply(Sizes);
BENCHMARK_CAPTURE(AnalysisInto, plain_table, Target::PlainTable)->Apply(Sizes);

BENCHMARK(SplitIntoLines)->Apply(Sizes);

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
