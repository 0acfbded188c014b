#include "StreamToLines.h"

#include <cstring>

namespace {

// Lines that share the stream's storage, counted by its reference count, rather than copies: a
// report of 100,000 connections has 1.6 million lines, and one heap block each, made now and freed
// at the next refresh, would cost more than the rest of the split. A line written to later gets a
// copy of its own as any shared QByteArray does; the storage lives as long as any line uses it.
class SharedLines
{
public:
    explicit SharedLines(const QByteArray &stream) : m_stream(stream) { }

    QByteArray slice(qsizetype from, qsizetype size)
    {
        QByteArray::DataPointer &whole = m_stream.data_ptr();
        if (size == 0 || !whole.d_ptr()) // the empty line; or raw data, which has no owner to share
            return QByteArray(whole.data() + from, size);
        QByteArray::DataPointer part = whole; // one more reference
        part.ptr += from;
        part.size = size;
        return QByteArray(std::move(part));
    }

private:
    QByteArray m_stream;
};

} // namespace

void StreamToLines(TextList &lines, const QByteArray &stream)
{
    lines.clear();
    const char *data = stream.constData();
    const void *zero = std::memchr(data, 0, size_t(stream.size()));
    const qsizetype size = zero ? static_cast<const char *>(zero) - data : stream.size();
    SharedLines shared(stream);

    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.append(shared.slice(start, i - start));
        ++i;
        if (c == '\r' && i < size && data[i] == '\n')
            ++i;
        start = i;
    }
    if (start < size)
        lines.append(shared.slice(start, size - start));
}

QByteArray StreamToText(const QByteArray &stream)
{
    const char *data = stream.constData();
    const void *zero = std::memchr(data, 0, size_t(stream.size()));
    const qsizetype size = zero ? static_cast<const char *>(zero) - data : stream.size();

    QByteArray text;
    text.reserve(size + size / 16 + 2);
    qsizetype i = 0;
    while (i < size) {
        // Copy up to the next line break in one piece.
        qsizetype run = i;
        while (run < size && data[run] != '\r' && data[run] != '\n')
            ++run;
        text.append(data + i, run - i);
        if (run == size) {
            text.append("\r\n"); // the last line gets its break
            break;
        }
        text.append("\r\n");
        i = run + 1;
        if (data[run] == '\r' && i < size && data[i] == '\n')
            ++i;
    }
    return text;
}
