// SPDX-License-Identifier: GPL-3.0-or-later
// Two active_requests reports in a row, as two refreshes bring them: each one analysed into the
// grid against the snapshot the one before left, and read the plain way as well; then the detail
// blocks of a few connections that the grid shows. Error is how the analysis refuses a report, and
// the next one is analysed all the same; a crash, a sanitizer report, any other exception, a grid
// or an error that differs from the plain reading, or a broken promise below is a fault.
//
// Input: the first report, a form feed (byte 12), the second report. Without a form feed the input
// is cut in the middle.
#include "FuzzCheck.h"
#include "PlainAnalysis.h"
#include "ReportFixture.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionBlock.h"

#include <cstdint>

namespace {

constexpr int BlocksLooked = 4;

// The text view's text is the same lines, each with CR LF.
void CheckText(const QByteArray &report)
{
    QByteArray text;
    for (const QByteArray &line : StreamToLines(report))
        text += line + "\r\n";
    FUZZ_CHECK(StreamToText(report).text == text);
}

void Analyse(ConnectionsTable &table, const QByteArray &report, ConnectionSnapshot &snapshot,
             PlainAnalysis &plain)
{
    const QString plainError = plain.analyse(report);
    try {
        snapshot = FillActiveRequests(table, report, snapshot);
    } catch (const Error &e) {
        // The snapshot stays for the next report; the grid is short and has no totals.
        FUZZ_CHECK(e.message() == plainError);
        FUZZ_CHECK(table.rowCount() == 5);
        FUZZ_CHECK(table.cellText(2, 1).isEmpty() && table.cellText(6, 1).isEmpty());
        FUZZ_CHECK(RowTexts(table) == plain.rows());
        return;
    }
    FUZZ_CHECK(plainError.isEmpty());
    FUZZ_CHECK(RowTexts(table) == plain.rows());
    FUZZ_CHECK(snapshot.report() == report);
    FUZZ_CHECK(table.cellText(0, 0) == "Peer");
    // A row per connection, and per client a group header and a subtotal.
    const qsizetype records = snapshot.size();
    FUZZ_CHECK(records == 0 ? table.rowCount() == 2 : table.rowCount() >= 2 + records + 2);
    FUZZ_CHECK(table.rowCount() <= 2 + 3 * records);
    FUZZ_CHECK(!table.cellText(2, 1).isEmpty());
}

void LookAtBlocks(const ConnectionsTable &table, const QByteArray &rawReport)
{
    QList<QByteArray> peers;
    for (int row = 1; row < table.rowCount() && peers.size() < BlocksLooked; ++row) {
        const QByteArray peer = table.cellText(0, row);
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
        FUZZ_CHECK(!block.lines.isEmpty() && block.lines.size() <= StreamToLines(rawReport).size());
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

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    PlainAnalysis plain;
    for (const QByteArray &report : reports) {
        CheckText(report);
        Analyse(table, report, snapshot, plain);
    }
    LookAtBlocks(table, snapshot.report());
    return 0;
}
