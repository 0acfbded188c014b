// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// 1-based position of the first `what` in `text` at or after 1-based position `start`, or 0.
// Without matchCase only the letters A to Z are folded to a to z; every other character, accented
// letters included, must match exactly. An empty `what` is never found. Texts are single-byte.
qsizetype FindText(const QByteArray &text, const QByteArray &what, qsizetype start, bool matchCase);
