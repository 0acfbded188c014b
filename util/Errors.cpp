// SPDX-License-Identifier: GPL-3.0-or-later
#include "Errors.h"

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
