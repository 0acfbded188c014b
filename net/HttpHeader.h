// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// What an answer's header says, its lines as HttpCli::rcvdHeader() gives them: without their
// ends, the status line first.

// The status code of a status line, "HTTP/1.1 403 Forbidden": 403. 0 for a line that is none:
// without "HTTP/" at its start, or without three digits after its first blank that a blank or
// the line's end follows.
int StatusCodeOf(QByteArrayView statusLine);

// The values of the fields called `name`, letter case ignored, in their order, the blanks around
// the name and the value dropped. The status line is no field.
QList<QByteArray> HeaderFieldValues(const QList<QByteArray> &header, QByteArrayView name);
