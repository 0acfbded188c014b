// Two active_requests reports in a row, as two refreshes bring them: each one split into lines
// and analysed into one grid against the snapshot the one before left, then the detail blocks of
// a few connections that the grid shows. Error is how the analysis refuses a report, and the next
// one is analysed all the same; a crash, a sanitizer report, any other exception (the grid's
// std::out_of_range for a cell outside it, say) or a broken promise below is a fault.
//
// Input: the first report, a form feed (byte 12), the second report. Without a form feed the input
// is cut in the middle.
#include "FuzzCheck.h"
#include "TableGrid.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionBlock.h"
#include "util/StreamToLines.h"

#include <cstdint>

namespace {

constexpr int BlocksLooked = 4;

// The text view's text is the same lines, each with CR LF.
void CheckText(const QByteArray &report, const TextList &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    FUZZ_CHECK(StreamToText(report).text == text);
}

void Analyse(TableGrid &grid, const TextList &lines, RecordLists &lists)
{
    const TextList previous = lists.PreviousRecords;
    const TextList rawReport = lists.RawReport;
    try {
        FillActiveRequests(grid, lines, lists);
    } catch (const Error &) {
        // The snapshot stays for the next report; the grid is short and has no totals.
        FUZZ_CHECK(lists.PreviousRecords == previous);
        FUZZ_CHECK(lists.RawReport == rawReport);
        FUZZ_CHECK(grid.rowCount() == 5);
        FUZZ_CHECK(grid.cell(2, 1).isEmpty() && grid.cell(6, 1).isEmpty());
        return;
    }
    FUZZ_CHECK(lists.PreviousRecords == lists.CurrentRecords);
    FUZZ_CHECK(lists.RawReport == lines);
    FUZZ_CHECK(grid.cell(0, 0) == "Peer");
    // A row per connection, and per client a group header and a subtotal.
    const qsizetype records = lists.CurrentRecords.size();
    FUZZ_CHECK(records == 0 ? grid.rowCount() == 2 : grid.rowCount() >= 2 + records + 2);
    FUZZ_CHECK(grid.rowCount() <= 2 + 3 * records);
    FUZZ_CHECK(!grid.cell(2, 1).isEmpty());
}

void LookAtBlocks(const TableGrid &grid, const TextList &rawReport)
{
    QList<QByteArray> peers;
    for (int row = 1; row < grid.rowCount() && peers.size() < BlocksLooked; ++row) {
        const QByteArray peer = grid.cell(0, row);
        if (!peer.isEmpty() && !peers.contains(peer))
            peers.append(peer);
    }
    for (const QByteArray &peer : peers) {
        ConnectionBlock block;
        try {
            ReadConnectionBlock(rawReport, peer, block);
        } catch (const Error &) {
            continue;
        }
        FUZZ_CHECK(!block.lines.isEmpty() && block.lines.size() <= rawReport.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Views of the fuzzer's own bytes, so that a read past a report's end is caught.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype feed = input.indexOf('\f');
    const qsizetype firstEnd = feed >= 0 ? feed : input.size() / 2;
    const qsizetype secondStart = feed >= 0 ? feed + 1 : firstEnd;
    const QByteArray reports[] = {
        QByteArray::fromRawData(input.constData(), firstEnd),
        QByteArray::fromRawData(input.constData() + secondStart, input.size() - secondStart),
    };

    TableGrid grid;
    RecordLists lists;
    TextList lines;
    for (const QByteArray &report : reports) {
        lines = StreamToLines(report);
        CheckText(report, lines);
        Analyse(grid, lines, lists);
    }
    LookAtBlocks(grid, lists.RawReport);
    return 0;
}
