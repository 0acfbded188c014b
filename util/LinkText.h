// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The address a connection's link opens. A text that begins with "http://" or "https://" (any
// letter case) stays as it is. Otherwise a host, a colon and a port of up to five characters, or
// any text of up to five characters without a colon, gets "https://"; everything else "http://".
// So whatever the proxy wrote, the link only ever opens an http or https address.
QString WithSchemePrefix(const QString &text);
