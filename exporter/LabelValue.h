// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <string>

// A name from outside (a client's address, a user name, a proxy's version, a domain) as the value
// of a Prometheus label: valid UTF-8 that Prometheus always takes, bounded, and never the same for
// two different names. Every label value the exporter writes goes through it.
//
// Valid UTF-8 stays as it is, but for three kinds of bytes, each of which becomes an escape that
// no name can be mistaken for:
//   - a byte that is not part of valid UTF-8 becomes "\x" and two upper-case hexadecimal digits
//     ("M\xFCller" for Latin-1's "Müller");
//   - a control character (0x00 to 0x1F, 0x7F: NUL, tab, CR, LF, ...) the same ("a\x09b");
//   - a backslash becomes two ("DOMAIN\\user").
// So in a value a backslash is always followed by a second one, by "x" and two digits, or by "#".
// A value that would be longer than LabelValueLimit bytes keeps its beginning, cut where a
// character or escape begins, followed by "\#" and 32 hexadecimal digits of the SHA-256 of the
// whole name: two long names that begin alike still get two values.
inline constexpr qsizetype LabelValueLimit = 256;
std::string LabelValue(QByteArrayView name);
