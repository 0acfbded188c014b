// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// A list of single-byte text lines: report lines, connection records.
using TextList = QList<QByteArray>;
