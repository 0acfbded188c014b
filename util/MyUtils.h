// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Fields `first` to `first + count - 1` of `text` split at `delimiter`, with the delimiters between
// them. The character after the last wanted field is dropped: callers make sure a delimiter
// follows it, otherwise the field loses its own last character.
QByteArray ExtractField(const QByteArray &text, int first, int count, char delimiter);

// Field `number` of `text` at `delimiter`, where the end of the text also closes the last field:
// the same as ExtractField(text + delimiter, number, 1, delimiter), without the copies.
QByteArrayView FieldOf(QByteArrayView text, int number, char delimiter);
