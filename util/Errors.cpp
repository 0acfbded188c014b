// SPDX-License-Identifier: GPL-3.0-or-later
#include "Errors.h"

#include <cstring>

namespace {

// strerror_r comes in two forms: glibc's returns the text, the POSIX one fills the buffer and
// returns 0.
[[maybe_unused]] const char *ErrorText(const char *text, const char *)
{
    return text;
}
[[maybe_unused]] const char *ErrorText(int result, const char *buffer)
{
    return result == 0 ? buffer : "unknown error";
}

} // namespace

QString SystemErrorText(int err)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(ErrorText(strerror_r(err, buffer, sizeof buffer), buffer));
}

void RaiseIntegerError(const QByteArray &text)
{
    throw Error(QStringLiteral("'%1' is not a valid integer value").arg(BytesToText(text)));
}

void RaiseFloatError(const QByteArray &text)
{
    throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(BytesToText(text)));
}

void RaiseListIndexError(qsizetype index)
{
    throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
}
