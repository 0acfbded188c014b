#pragma once

#include "TextList.h"

// Replaces `lines` with the received body split into lines. The body counts up to its first zero
// byte. A line ends at CR LF, at LF or at CR; a break at the very end makes no empty last line.
// The lines share the body's storage (as copies of a QByteArray share theirs) and keep it alive.
void StreamToLines(TextList &lines, const QByteArray &stream);

// The same lines as one text, each followed by CR LF: what a text view shows of the body. Made
// straight from the body, without a list of lines in between.
QByteArray StreamToText(const QByteArray &stream);
