// SPDX-License-Identifier: GPL-3.0-or-later
#include "FetchedAnswer.h"

#include "HttpHeader.h"

int FetchedAnswer::statusCode() const
{
    return header.isEmpty() ? 0 : StatusCodeOf(header.first());
}

QByteArray FetchedAnswer::headerValue(QByteArrayView name) const
{
    return HeaderFieldValues(header, name).value(0);
}
