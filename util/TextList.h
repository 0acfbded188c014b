// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Errors.h"

#include <QByteArray>
#include <QList>

// A list of single-byte text lines: report lines, connection records.
using TextList = QList<QByteArray>;

// Line `index` of `list`, or the list index error when there is none.
inline const QByteArray &LineAt(const TextList &list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        RaiseListIndexError(index);
    return list[index];
}

// The text from 1-based position `start` on: a start past the end gives the empty text, a start
// of 0 or less counts as 1.
inline QByteArray TextFrom(const QByteArray &text, qsizetype start)
{
    return start > text.size() ? QByteArray() : text.mid(qMax<qsizetype>(start, 1) - 1);
}
