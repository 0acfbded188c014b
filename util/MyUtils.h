#pragma once

#include <QByteArray>

// Fields `first` to `first + count - 1` of `text` split at `delimiter`, with the delimiters between
// them. The character after the last wanted field is dropped: callers make sure a delimiter
// follows it, otherwise the field loses its own last character.
QByteArray ExtractField(const QByteArray &text, int first, int count, char delimiter);
