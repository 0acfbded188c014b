// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QPainter;
class QRect;
class QString;

// Draws a grid cell's text left- and top-aligned in `rect`, in the painter's font and pen,
// clipped to `rect`, so only the lines that fit show. A line break in the text ends a line;
// otherwise a line holds as many words as fit, broken only at blanks (never after "/" or "-"),
// and a word wider than the rectangle stands alone on its line, cut at the right margin. Blanks
// at a break belong to neither line; blanks that begin the text stay, as an indent.
void DrawCellText(QPainter *painter, const QRect &rect, const QString &text);
