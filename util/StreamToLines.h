#pragma once

#include "TextList.h"

// Replaces `lines` with the received body split into lines. The body counts up to its first zero
// byte. A line ends at CR LF, at LF or at CR; a break at the very end makes no empty last line.
void StreamToLines(TextList &lines, const QByteArray &stream);
