#include "ConnectionRecord.h"

#include <algorithm>
#include <cstring>

QByteArray MakeRecord(const RecordFields &f)
{
    const QByteArrayView parts[] = { f.key,       f.id,           f.peer,   f.uri,
                                     f.bytesRead, f.bytesWritten, f.seconds };
    qsizetype size = 0;
    for (QByteArrayView part : parts)
        size += part.size() + 1;
    // One allocation per record: there is one record per connection of every report.
    QByteArray record(size, Qt::Uninitialized);
    char *out = record.data();
    for (QByteArrayView part : parts) {
        if (!part.isEmpty())
            std::memcpy(out, part.data(), size_t(part.size()));
        out += part.size();
        *out++ = '\t';
    }
    return record;
}

RecordFields SplitRecord(const QByteArray &record, int count)
{
    QByteArrayView fields[7];
    const char *data = record.constData();
    const qsizetype size = record.size();
    qsizetype start = 0;
    qsizetype i = 0;
    for (int k = 0; k < std::min(count, 7) && start < size; ++k) {
        // Fields are short: a plain scan beats a library search here.
        while (i < size && data[i] != '\t')
            ++i;
        if (i == size) {
            // No tab closes the field: like ExtractField, it loses its own last character.
            fields[k] = QByteArrayView(data + start, size - start - 1);
            break;
        }
        fields[k] = QByteArrayView(data + start, i - start);
        start = ++i;
    }
    return { fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6] };
}
