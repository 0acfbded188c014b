// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>

// The program's store in the desktop's configuration folder (~/.config/Kelmaro/Kelmaro.conf on
// Linux): what is kept between runs besides Kelmaro.ini's proxy and port, such as the grids'
// choices, the proxies' list and the Proxies window's period.
QSettings UserSettings();
