// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exposition.h"

#include "util/Errors.h"

#include <limits>
#include <prometheus/text_serializer.h>
#include <sstream>
#include <zlib.h>

std::string TextExposition(const std::vector<prometheus::MetricFamily> &families)
{
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    return std::move(out).str();
}

std::string Gzipped(std::string_view text)
{
    if (text.size() > std::numeric_limits<uInt>::max())
        throw Error(QStringLiteral("the exposition is too large to compress in one piece"));
    z_stream stream {};
    // 15 + 16: a window of 32 KiB, written with gzip's header and trailer; the fastest level,
    // which takes most of what there is to take from such repetitive text.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("zlib could not start"));
    std::string packed(deflateBound(&stream, uLong(text.size())), '\0');
    // zlib's interface is C's: it reads through a pointer to non-const that it never writes to.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(packed.data());
    stream.avail_out = uInt(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Error(QStringLiteral("zlib could not compress the exposition"));
    return packed;
}
