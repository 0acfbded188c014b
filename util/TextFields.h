// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fields of a text at a delimiter, as the settings file and the report's records hold them.

#include <QByteArray>

// Fields `first` to `first + count - 1` of `text` split at `delimiter`, with the delimiters between
// them. The character after the last wanted field is dropped: callers make sure a delimiter
// follows it, otherwise the field loses its own last character.
QByteArray ExtractField(const QByteArray &text, int first, int count, char delimiter);
