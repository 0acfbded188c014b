// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/Errors.h"
#include "util/TextList.h"

#include <QByteArray>
#include <QByteArrayView>

// Reading the lines of a report and the fields in them, as the analysis and the detail panel read
// them: positions count from 1, as the report's texts were always counted.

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

// TextFrom as a view into `text`: from 1-based position `start` on, empty past the end, from the
// first character for a start of 0 or less.
inline QByteArrayView ViewFrom(QByteArrayView text, qsizetype start)
{
    return start > text.size() ? QByteArrayView() : text.sliced(qMax<qsizetype>(start, 1) - 1);
}

// Field `number` of `text` at `delimiter`, where the end of the text also closes the last field:
// the same as ExtractField(text + delimiter, number, 1, delimiter), without the copies.
QByteArrayView FieldOf(QByteArrayView text, int number, char delimiter);
