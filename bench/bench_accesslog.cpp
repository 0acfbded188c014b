// SPDX-License-Identifier: GPL-3.0-or-later
// The exporter's access log reading on one core: 100,000 lines of a busy proxy (made up, in the
// kelmaro format) as they come off a stream, in pieces of 16 KiB (what Squid writes at most at
// once).
//   LineReaderBench    cut into lines and each line read into a record
//   LineCountingBench  the same, and each record counted: joined with the polls' requests
//                      (RequestLedger, which remembers each one as ended) and summed by client,
//                      user and domain for the metrics (LogTally), as the exporter does per line
#include "SyntheticReports.h"
#include "exporter/AccessLogLine.h"
#include "exporter/LogLineReader.h"
#include "exporter/LogTally.h"
#include "exporter/RequestLedger.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int Lines = 100'000;
constexpr qsizetype Piece = 16 * 1024;

const QByteArray &Stream()
{
    static const QByteArray stream = AccessLogLines(MakeConnections(10'000), Lines);
    return stream;
}

template<typename Line> void Feed(LogLineReader &reader, const QByteArray &stream, Line &&line)
{
    for (qsizetype at = 0; at < stream.size(); at += Piece)
        reader.feed(QByteArrayView(stream).sliced(at, std::min(Piece, stream.size() - at)), line);
}

void LineReaderBench(benchmark::State &state)
{
    const QByteArray &stream = Stream();
    for (auto _ : state) {
        LogLineReader reader;
        qint64 bytes = 0;
        int read = 0;
        Feed(reader, stream, [&](QByteArrayView line) {
            const AccessLogReading reading = ReadAccessLogLine(line);
            read += reading.ok() ? 1 : 0;
            bytes += reading.record.replyBytes;
        });
        if (read != Lines) {
            state.SkipWithError("a line did not read");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * Lines);
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void LineCountingBench(benchmark::State &state)
{
    const QByteArray &stream = Stream();
    for (auto _ : state) {
        LogLineReader reader;
        RequestLedger ledger;
        LogTally tally;
        const auto now = RequestLedger::Clock::now();
        Feed(reader, stream, [&](QByteArrayView line) {
            const AccessLogReading reading = ReadAccessLogLine(line);
            const RequestLedger::LineCount count = ledger.countLine(reading.record, now);
            tally.countRequest(reading.record,
                {count.uploaded, count.downloaded, count.userUploaded, count.userDownloaded}, true);
        });
        if (tally.clients.isEmpty() || ledger.endedRequests() != size_t(Lines)) {
            state.SkipWithError("a line was not counted");
            return;
        }
        benchmark::DoNotOptimize(tally.clients.size());
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}

} // namespace

BENCHMARK(LineReaderBench)->Unit(benchmark::kMillisecond);
BENCHMARK(LineCountingBench)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
