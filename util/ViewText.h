// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LineStarts.h"

#include <QByteArray>

// What a text view shows of a received body: the body itself up to its first zero byte, its line
// breaks as they came (CR LF, LF or CR alone), with a break after its last line, and where its
// lines begin. The lines are those StreamToLines gives, and an empty last line after them.
struct ViewText
{
    QByteArray text;
    LineStarts lines;
};

// Made in the body's own storage in one pass over it: nothing is copied or moved, only a line
// feed added at the end where the last line has no break (a body whose storage is shared is
// copied first, as any write to it would be).
ViewText MakeViewText(QByteArray body);
