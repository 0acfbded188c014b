// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy's answer as the HTTP client reads it: any bytes, cut into chunks at any places, fed
// to the response reader the way the client feeds it. Whatever the cuts, the header lines, the
// body and the outcome must be those of the whole answer read at once, as worked out here by a
// plain reading of it; and a line never holds a line feed, is never empty and never passes the
// limit. A crash, a sanitizer report or a broken promise is a fault.
//
// Input: byte 0 the line limit (255: the client's own), byte 1 the number of chunk lengths in its
// low four bits (0: one chunk) and in bit 4 whether the body goes past the reader as the client
// does it, then that many lengths of one byte each (0 appends an empty chunk), used in turn until
// the answer is used up; the rest is the answer.
#include "FuzzCheck.h"
#include "net/HttpCli.h"
#include "net/HttpResponseReader.h"
#include "net/SocketErrors.h"
#include "util/TextList.h"

#include <algorithm>
#include <cstdint>

namespace {

using Phase = HttpResponseReader::Phase;

struct Outcome
{
    TextList lines;
    QByteArray body;
    Phase phase = Phase::Header;
    quint16 codeAtClose = SocketErrors::None;

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// The whole answer read at once, line by line.
Outcome ReadWhole(const QByteArray &answer, qsizetype limit)
{
    Outcome out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = answer.indexOf('\n', from);
        if (end < 0) {
            const QByteArray open = answer.mid(from);
            if (open.size() - (open.endsWith('\r') ? 1 : 0) > limit) {
                out.phase = Phase::Failed;
                out.codeAtClose = SocketErrors::LineTooLong;
            } else {
                out.codeAtClose = answer.isEmpty() ? SocketErrors::None : SocketErrors::HeaderCut;
            }
            return out;
        }
        QByteArray line = answer.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > limit) {
            out.phase = Phase::Failed;
            out.codeAtClose = SocketErrors::LineTooLong;
            return out;
        }
        from = end + 1;
        if (line.isEmpty()) {
            out.phase = Phase::Body;
            out.body = answer.mid(from);
            return out;
        }
        out.lines.append(line);
    }
}

// Takes out what the reader has complete, as the client does after every chunk.
void TakeOut(HttpResponseReader &reader, Outcome &out)
{
    while (std::optional<QByteArray> line = reader.nextHeaderLine()) {
        FUZZ_CHECK(!line->isEmpty());
        FUZZ_CHECK(!line->contains('\n'));
        FUZZ_CHECK(line->size() <= reader.lineLimit());
        out.lines.append(*line);
    }
    out.body += reader.takeBody();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qsizetype limit = size > 0 && data[0] != 255 ? data[0] : HttpCli::HeaderLineLimit;
    const int lengthCount = size > 1 ? data[1] & 0x0F : 0;
    const bool bodyPastReader = size > 1 && (data[1] & 0x10);
    const size_t head = std::min(size, size_t(2 + lengthCount));
    const uint8_t *lengths = data + 2;
    // A view of the fuzzer's own bytes, so that a read past the answer's end is caught.
    const QByteArray answer = QByteArray::fromRawData(
        reinterpret_cast<const char *>(data) + head, qsizetype(size - head));
    const int lengthsThere = int(head) - 2 > 0 ? int(head) - 2 : 0;

    HttpResponseReader reader(limit);
    Outcome got;
    qsizetype from = 0;
    int turn = 0;
    int emptyInARow = 0; // once every length has given nothing, the rest goes in one chunk
    do {
        qsizetype length = answer.size() - from;
        if (lengthsThere > 0 && emptyInARow < lengthsThere)
            length = qMin<qsizetype>(lengths[turn++ % lengthsThere], length);
        emptyInARow = length == 0 ? emptyInARow + 1 : 0;
        const QByteArrayView chunk = QByteArrayView(answer).sliced(from, length);
        from += length;
        if (bodyPastReader && reader.phase() == Phase::Body) {
            got.body += chunk; // the client reads the body straight into its stream
        } else {
            reader.append(chunk);
            TakeOut(reader, got);
        }
    } while (from < answer.size());
    got.phase = reader.phase();
    got.codeAtClose = reader.codeAtClose();
    FUZZ_CHECK(reader.error()
        == (got.phase == Phase::Failed ? SocketErrors::LineTooLong : SocketErrors::None));

    const Outcome whole = ReadWhole(answer, reader.lineLimit());
    FUZZ_CHECK(got.lines == whole.lines);
    FUZZ_CHECK(got.body == whole.body);
    FUZZ_CHECK(got.phase == whole.phase);
    FUZZ_CHECK(got.codeAtClose == whole.codeAtClose);

    // A reader that is reset reads the next answer as a new one.
    reader.reset();
    reader.append(answer);
    Outcome again;
    TakeOut(reader, again);
    again.phase = reader.phase();
    again.codeAtClose = reader.codeAtClose();
    FUZZ_CHECK(again == whole);
    return 0;
}
