// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionMeasure.h"

#include "util/Errors.h"
#include "util/ValueFormats.h"

// Measures the connections of one report against those of the previous one, and raises the error
// for a record whose numbers do not read. The earlier records are looked up together and matched
// by index, so measure i belongs to record i.
std::vector<ConnectionMeasure> MeasureConnections(
    const ConnectionRecords &set, const ConnectionSnapshot &previous)
{
    const std::vector<const ConnectionRecord *> before = previous.findAll(set.records);
    std::vector<ConnectionMeasure> measures;
    measures.reserve(set.records.size());
    for (size_t i = 0; i < set.records.size(); ++i)
        measures.push_back(MeasureConnection(set.records[i], before[i]));
    return measures;
}

void RaiseUnreadable(const ConnectionRecord &record)
{
    if (record.unreadable & ConnectionRecord::ReadUnreadable)
        RaiseIntegerError(record.bytesReadText.toByteArray());
    if (record.unreadable & ConnectionRecord::WrittenUnreadable)
        RaiseIntegerError(record.bytesWrittenText.toByteArray());
    // Throws the conversion error of the text.
    DotStrToFloat(QByteArray::fromRawData(record.secondsText.data(), record.secondsText.size()));
    // Reached only if the conversion above returns, which a [[noreturn]] function must not do.
    RaiseFloatError(record.secondsText.toByteArray());
}
