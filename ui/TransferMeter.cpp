// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransferMeter.h"

#include "util/ValueFormats.h"

#include <limits>

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
qint32 WrappingSub(qint32 a, qint32 b)
{
    return qint32(quint32(a) - quint32(b));
}

} // namespace

QString MeterText(qint32 received, qint32 previous)
{
    const QByteArray size = FormatSize(received);
    const QByteArray speed = FormatSpeed(static_cast<long double>(WrappingSub(received, previous)));
    return QStringLiteral("Recived Bytes = %1 ; Speed = %2")
        .arg(QString::fromLatin1(size), QString::fromLatin1(speed));
}

QStringList LongestMeterTexts()
{
    // Each unit's largest value, and the counts whose differences wrap to either end.
    constexpr qint32 counts[] = {0, -1, 1024, 1048576, std::numeric_limits<qint32>::max(),
        std::numeric_limits<qint32>::min()};
    QStringList texts;
    for (qint32 received : counts) {
        for (qint32 previous : counts)
            texts << MeterText(received, previous);
    }
    return texts;
}
