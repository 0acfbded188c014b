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
