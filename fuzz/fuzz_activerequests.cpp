// SPDX-License-Identifier: GPL-3.0-or-later
// Two active_requests reports in a row, as two refreshes bring them: each one analysed into the
// grid against the snapshot the one before left, with the user's order, grouping and filter, and
// read the plain way as well; then the detail blocks of a few connections that the grid shows.
// Each is also read as numbers against the one before, as the exporter and the Proxies window
// read them: every text of a connection lies in its report, and no more connections and bad
// blocks come out than the report has blocks.
// Error is how the analysis refuses a report, and the next one is analysed all the same; a crash,
// a sanitizer report, any other exception, a grid or an error that differs from the plain reading,
// an error, snapshot or speeds for the history that differ from those of the grid without order
// and filter, or a broken promise below is a fault.
//
// Input: the first report, a form feed (byte 12), the second report, and optionally another form
// feed and the options: a byte whose bits 0 to 2 choose the order, bit 3 the direction and bit 4
// the grouping, then the filter's text in UTF-8. Without a form feed the input is cut in the
// middle; without the options the grid is the default one.
#include "FuzzCheck.h"
#include "PlainAnalysis.h"
#include "ReportFixture.h"
#include "monitor/ActiveRequests.h"
#include "monitor/ConnectionBlock.h"
#include "monitor/ConnectionReadings.h"
#include "util/StreamToLines.h"
#include "util/ViewText.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int BlocksLooked = 4;

// The text view's lines are the same lines, and an empty one after them.
void CheckText(const QByteArray &report)
{
    const TextList lines = StreamToLines(report);
    const ViewText view = MakeViewText(report);
    FUZZ_CHECK(view.lines.count() == lines.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype begin = view.lines.begin(i, view.text);
        const qsizetype next = view.lines.begin(i + 1, view.text);
        QByteArrayView line = QByteArrayView(view.text).sliced(begin, next - begin);
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        FUZZ_CHECK(line == lines[i]);
    }
    FUZZ_CHECK(view.lines.begin(lines.size(), view.text) == view.text.size());
}

struct Refresh
{
    ConnectionSnapshot snapshot;
    SpeedFeed speeds;
    QString error;
};

Refresh AnalyseInto(ConnectionsTable &table, const QByteArray &report,
    const ConnectionSnapshot &previous, const AnalysisOptions &options)
{
    Refresh refresh;
    try {
        refresh.snapshot = FillActiveRequests(table, report, previous, options, &refresh.speeds);
    } catch (const Error &e) {
        refresh.error = e.message();
    }
    return refresh;
}

bool SameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

QStringList Keys(const SpeedFeed &feed)
{
    QStringList keys;
    for (const SpeedHistory::KeySample &k : feed.keys)
        keys.append(
            k.key + '|' + QString::number(k.downloadSpeed) + '|' + QString::number(k.bytesMoved));
    keys.sort();
    return keys;
}

void Analyse(ConnectionsTable &table, const QByteArray &report, ConnectionSnapshot &snapshot,
    PlainAnalysis &plain, const AnalysisOptions &options)
{
    const QString plainError = plain.analyse(report, options);
    // The grid of the same grouping without order and filter: what is kept and what the history
    // gets does not depend on them.
    AnalysisOptions byGroupOnly;
    byGroupOnly.grouping = options.grouping;
    ConnectionsTable baseTable;
    const Refresh base = AnalyseInto(baseTable, report, snapshot, byGroupOnly);
    const Refresh refresh = AnalyseInto(table, report, snapshot, options);
    FUZZ_CHECK(refresh.error == plainError);
    FUZZ_CHECK(refresh.error == base.error);
    FUZZ_CHECK(RowTexts(table) == plain.rows());
    if (!refresh.error.isEmpty()) {
        // The snapshot stays for the next report; the grid is short and has no totals.
        FUZZ_CHECK(table.rowCount() == 5);
        FUZZ_CHECK(table.cellText(2, 1).isEmpty() && table.cellText(6, 1).isEmpty());
        FUZZ_CHECK(refresh.speeds.keys.isEmpty() && table.shownConnections() == 0);
        return;
    }
    snapshot = refresh.snapshot;
    FUZZ_CHECK(snapshot.report() == report);
    FUZZ_CHECK(snapshot.size() == base.snapshot.size());
    FUZZ_CHECK(table.cellText(0, 0) == "Peer");
    // A row per connection shown, and per group a header and a subtotal.
    const qsizetype shown = table.shownConnections();
    FUZZ_CHECK(table.reportConnections() == snapshot.size() && shown <= snapshot.size());
    FUZZ_CHECK(shown == 0 ? table.rowCount() == 2 : table.rowCount() >= 2 + shown + 2);
    FUZZ_CHECK(table.rowCount() <= 2 + 3 * shown);
    FUZZ_CHECK(!table.cellText(2, 1).isEmpty());
    FUZZ_CHECK(SameNumber(refresh.speeds.totalDownload, base.speeds.totalDownload));
    FUZZ_CHECK(SameNumber(refresh.speeds.totalUpload, base.speeds.totalUpload));
    FUZZ_CHECK(Keys(refresh.speeds) == Keys(base.speeds));
}

AnalysisOptions OptionsOf(QByteArrayView bytes)
{
    AnalysisOptions options;
    if (bytes.isEmpty())
        return options;
    const uchar choice = uchar(bytes[0]);
    options.order = AnalysisOptions::Order(choice & 7);
    options.direction = choice & 8 ? Qt::DescendingOrder : Qt::AscendingOrder;
    options.grouping = AnalysisOptions::Grouping((choice >> 4) & 1);
    options.filter = QString::fromUtf8(bytes.sliced(1));
    return options;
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

bool Within(QByteArrayView part, const QByteArray &whole)
{
    return part.isEmpty()
        || (part.data() >= whole.constData()
            && part.data() + part.size() <= whole.constData() + whole.size());
}

ConnectionSnapshot ReadNumbers(const QByteArray &report, const ConnectionSnapshot &previous)
{
    const ConnectionReadings readings = ReadConnections(report, previous);
    const QByteArray read = readings.snapshot.report();
    FUZZ_CHECK(readings.snapshot.isEmpty() || read.constData() == report.constData());
    qsizetype blocks = report.startsWith("Connection:") ? 1 : 0;
    for (qsizetype at = report.indexOf("\nConnection:"); at >= 0;
         at = report.indexOf("\nConnection:", at + 1))
        ++blocks;
    FUZZ_CHECK(qsizetype(readings.connections.size()) + readings.badBlocks <= blocks);
    for (const ConnectionReading &c : readings.connections) {
        for (QByteArrayView text : {c.id, c.start, c.peer, c.client, c.user, c.uri})
            FUZZ_CHECK(Within(text, report));
    }
    return readings.snapshot;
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
    const qsizetype optionsFeed = feed >= 0 ? input.indexOf('\f', secondStart) : -1;
    const qsizetype secondEnd = optionsFeed >= 0 ? optionsFeed : input.size();
    const QByteArray reports[] = {
        QByteArray::fromRawData(input.constData(), firstEnd),
        QByteArray::fromRawData(input.constData() + secondStart, secondEnd - secondStart),
    };
    const AnalysisOptions options = optionsFeed >= 0
        ? OptionsOf(QByteArrayView(input).sliced(optionsFeed + 1))
        : AnalysisOptions();

    ConnectionsTable table;
    ConnectionSnapshot snapshot;
    PlainAnalysis plain;
    ConnectionSnapshot numbers;
    for (const QByteArray &report : reports) {
        CheckText(report);
        Analyse(table, report, snapshot, plain, options);
        numbers = ReadNumbers(report, numbers);
    }
    LookAtBlocks(table, snapshot.report());
    return 0;
}
