// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveFileDialog.h"

#include <QFileDialog>
#include <utility>

namespace {

SaveFileHook &Hook()
{
    static SaveFileHook hook;
    return hook;
}

} // namespace

SaveFileHook SetSaveFileHook(SaveFileHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

QString AskSaveFileName(
    QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filter)
{
    if (Hook())
        return Hook()(caption, suggestedName, filter);
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
}
