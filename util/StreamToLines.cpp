#include "StreamToLines.h"

#include <cstring>

void StreamToLines(TextList &lines, const QByteArray &stream)
{
    lines.clear();
    const char *data = stream.constData();
    const void *zero = std::memchr(data, 0, size_t(stream.size()));
    const qsizetype size = zero ? static_cast<const char *>(zero) - data : stream.size();

    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.append(QByteArray(data + start, i - start));
        ++i;
        if (c == '\r' && i < size && data[i] == '\n')
            ++i;
        start = i;
    }
    if (start < size)
        lines.append(QByteArray(data + start, size - start));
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
