// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridChoices.h"

#include <QSettings>
#include <array>
#include <utility>

namespace {

using Order = AnalysisOptions::Order;
using Grouping = AnalysisOptions::Grouping;

// The words the file holds, so that it reads and survives a change of the enums' order.
const std::array<std::pair<Order, const char *>, 8> OrderWords {{
    {Order::ClientAddress, "client-address"},
    {Order::Url, "url"},
    {Order::Uploaded, "uploaded"},
    {Order::Downloaded, "downloaded"},
    {Order::SecondsAgo, "seconds-ago"},
    {Order::UploadSpeed, "upload-speed"},
    {Order::DownloadSpeed, "download-speed"},
    {Order::Connections, "connections"},
}};

// The user's own settings of this program, in the desktop's native place and form.
const char *const Organisation = "Kelmaro";
const char *const Application = "Kelmaro";

} // namespace

GridChoices GridChoices::load()
{
    GridChoices choices;
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
        QLatin1String(Organisation), QLatin1String(Application));
    const QString order = store.value(QStringLiteral("grid/order")).toString();
    for (const auto &[value, word] : OrderWords) {
        if (order == QLatin1String(word))
            choices.order = value;
    }
    const QString direction = store.value(QStringLiteral("grid/direction")).toString();
    if (direction == QLatin1String("descending"))
        choices.direction = Qt::DescendingOrder;
    if (store.value(QStringLiteral("grid/grouping")).toString() == QLatin1String("user-name"))
        choices.grouping = Grouping::UserName;
    choices.showHostNames =
        store.value(QStringLiteral("grid/showHostNames")).toString() == QLatin1String("true");
    return choices;
}

void GridChoices::save() const
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(Organisation),
        QLatin1String(Application));
    for (const auto &[value, word] : OrderWords) {
        if (order == value)
            store.setValue(QStringLiteral("grid/order"), QString::fromLatin1(word));
    }
    store.setValue(QStringLiteral("grid/direction"),
        direction == Qt::DescendingOrder ? QStringLiteral("descending")
                                         : QStringLiteral("ascending"));
    store.setValue(QStringLiteral("grid/grouping"),
        grouping == Grouping::UserName ? QStringLiteral("user-name")
                                       : QStringLiteral("client-address"));
    store.setValue(QStringLiteral("grid/showHostNames"),
        showHostNames ? QStringLiteral("true") : QStringLiteral("false"));
    store.sync();
}

AnalysisOptions GridChoices::options(const QString &filter) const
{
    AnalysisOptions options;
    options.order = order;
    options.direction = direction;
    options.grouping = grouping;
    options.filter = filter;
    return options;
}

GridChoices GridChoices::of(const AnalysisOptions &options, bool showHostNames)
{
    return {options.order, options.direction, options.grouping, showHostNames};
}
