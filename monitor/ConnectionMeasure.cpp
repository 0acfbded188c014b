// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionMeasure.h"

#include "util/Errors.h"
#include "util/ValueFormats.h"

void RaiseUnreadable(const ConnectionRecord &record)
{
    if (record.unreadable & ConnectionRecord::ReadUnreadable)
        RaiseIntegerError(record.bytesReadText.toByteArray());
    if (record.unreadable & ConnectionRecord::WrittenUnreadable)
        RaiseIntegerError(record.bytesWrittenText.toByteArray());
    // Throws the conversion error of the text.
    DotStrToFloat(QByteArray::fromRawData(record.secondsText.data(), record.secondsText.size()));
    RaiseFloatError(record.secondsText.toByteArray());
}
