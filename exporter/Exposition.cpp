// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exposition.h"

#include "util/Errors.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <prometheus/text_serializer.h>
#include <streambuf>
#include <zlib.h>

namespace {

// A stream's buffer that writes into a string's storage, growing it as needed; what was written
// is the string once it is handed back.
class StringSink : public std::streambuf
{
public:
    explicit StringSink(std::string room) : m_text(std::move(room))
    {
        m_text.resize(std::max<size_t>(m_text.capacity(), 4096));
        setp(m_text.data(), m_text.data() + m_text.size());
    }
    StringSink(const StringSink &) = delete;
    StringSink &operator=(const StringSink &) = delete;

    std::string take()
    {
        m_text.resize(size_t(pptr() - pbase()));
        return std::move(m_text);
    }

protected:
    int_type overflow(int_type c) override
    {
        const size_t used = size_t(pptr() - pbase());
        m_text.resize(m_text.size() * 2);
        setp(m_text.data(), m_text.data() + m_text.size());
        pbump(int(used)); // less than 2 GiB: an exposition is never near that
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    std::string m_text;
};

} // namespace

std::string TextExposition(const std::vector<prometheus::MetricFamily> &families, std::string room)
{
    StringSink sink(std::move(room));
    std::ostream out(&sink);
    prometheus::TextSerializer().Serialize(out, families);
    return sink.take();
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
