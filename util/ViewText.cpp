// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewText.h"

ViewText MakeViewText(QByteArray body)
{
    ViewText view;
    const qsizetype size = view.lines.build(body);
    if (size < body.size())
        body.truncate(size);
    if (!body.isEmpty() && body.back() != '\n' && body.back() != '\r') {
        body.append('\n');
        view.lines.add(body.size());
    }
    view.text = std::move(body);
    return view;
}
