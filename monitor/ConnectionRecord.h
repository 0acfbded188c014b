#pragma once

#include <QByteArray>
#include <QByteArrayView>

// A connection record: one connection of an active_requests report as a text of seven fields,
// each followed by a tab, so that ExtractField at '\t' gives every field whole, the last too.
// The detail panel and the kept snapshot read records in this form.
struct RecordFields
{
    QByteArrayView key; // client key: ten digits for IPv4 (see ClientKey)
    QByteArrayView id; // connection id, as written
    QByteArrayView peer; // client address and port, as written
    QByteArrayView uri;
    QByteArrayView bytesRead; // decimal text
    QByteArrayView bytesWritten; // decimal text
    QByteArrayView seconds; // seconds since the request began, with a point
};

QByteArray MakeRecord(const RecordFields &fields);

// The fields of `record` in one pass, each exactly what ExtractField(record, k, 1, '\t') gives;
// only the first `count` of them when fewer are wanted. The views point into `record`.
RecordFields SplitRecord(const QByteArray &record, int count = 7);

// A view as a QByteArray that shares its bytes, for reading a number out of it; it must not
// outlive the text the view points into.
inline QByteArray RawBytes(QByteArrayView view)
{
    return QByteArray::fromRawData(view.data(), view.size());
}
