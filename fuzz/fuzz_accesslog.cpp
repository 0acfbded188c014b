// SPDX-License-Identifier: GPL-3.0-or-later
// A proxy's access log stream as the exporter reads it: any bytes, cut into chunks at any places,
// through the line reader, each line read in either format and counted by the request ledger.
// Whatever the cuts, the lines must be those of the whole stream cut at its line feeds (the
// over-long ones dropped), no line may hold a line feed or pass the bound, a record's texts must
// lie inside its line, and a line may never credit more than its own sizes. A crash, a sanitizer
// report or a broken promise is a fault.
//
// Input: byte 0 the number of chunk lengths (low four bits; 0: one chunk), then that many
// lengths of one byte each (0 counts as 1), used in turn; the rest is the stream.
#include "FuzzCheck.h"
#include "exporter/AccessLogLine.h"
#include "exporter/LogLineReader.h"
#include "exporter/RequestKinds.h"
#include "exporter/RequestLedger.h"

#include <QByteArrayList>
#include <algorithm>

namespace {

// The whole stream cut at its line feeds: the lines a reader must hand over.
QByteArrayList WholeLines(const QByteArray &stream)
{
    QByteArrayList lines;
    qsizetype from = 0;
    for (qsizetype feed; (feed = stream.indexOf('\n', from)) >= 0; from = feed + 1) {
        QByteArray line = stream.mid(from, feed - from);
        if (line.size() > LogLineReader::MaxLine)
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
    return lines;
}

bool Inside(QByteArrayView part, QByteArrayView line)
{
    return part.isEmpty()
        || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t lengths = std::min<size_t>(data[0] & 0x0f, size - 1);
    const QByteArray stream(
        reinterpret_cast<const char *>(data + 1 + lengths), qsizetype(size - 1 - lengths));

    LogLineReader reader;
    RequestLedger ledger(std::chrono::seconds(30), 64, 64);
    RequestLedger::Clock::time_point now {};
    QByteArrayList got;
    const auto take = [&](QByteArrayView line) {
        FUZZ_CHECK(line.size() <= LogLineReader::MaxLine);
        FUZZ_CHECK(!line.contains('\n'));
        got << line.toByteArray();
        const AccessLogReading reading = ReadAccessLogLine(line);
        if (!reading.ok())
            return;
        const AccessLogRecord &record = reading.record;
        for (const QByteArrayView text :
            {record.client, record.user, record.resultCode, record.method, record.url})
            FUZZ_CHECK(Inside(text, line));
        FUZZ_CHECK(record.replyBytes >= 0 && record.elapsedMillis >= 0);
        FUZZ_CHECK(Inside(HostOfUrl(record.url), record.url));
        CacheResultOf(record.resultCode);
        now += std::chrono::milliseconds(700);
        const RequestLedger::LineCount count = ledger.countLine(record, now);
        FUZZ_CHECK(count.downloaded <= quint64(record.replyBytes));
        FUZZ_CHECK(count.userDownloaded <= quint64(record.replyBytes));
        FUZZ_CHECK(record.requestBytes >= 0 || count.uploaded == 0);
        FUZZ_CHECK(ledger.endedRequests() <= 64);
    };
    qsizetype at = 0;
    for (size_t turn = 0; at < stream.size(); ++turn) {
        const qsizetype chunk =
            lengths == 0 ? stream.size() : std::max<qsizetype>(1, data[1 + turn % lengths]);
        const qsizetype length = std::min(chunk, stream.size() - at);
        reader.feed(QByteArrayView(stream.constData() + at, length), take);
        FUZZ_CHECK(reader.pendingBytes() <= LogLineReader::MaxLine);
        at += length;
    }
    reader.finish();
    FUZZ_CHECK(got == WholeLines(stream));
    return 0;
}
