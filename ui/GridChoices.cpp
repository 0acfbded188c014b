// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridChoices.h"

#include "util/UserSettings.h"

#include <QSettings>
#include <array>
#include <utility>

namespace {

using Order = AnalysisOptions::Order;
using Grouping = AnalysisOptions::Grouping;

// The words the file holds, so that it reads and survives a change of the enums' order.
const std::array<std::pair<Order, const char *>, 9> OrderWords {{
    {Order::ClientAddress, "client-address"},
    {Order::Url, "url"},
    {Order::Uploaded, "uploaded"},
    {Order::Downloaded, "downloaded"},
    {Order::SecondsAgo, "seconds-ago"},
    {Order::UploadSpeed, "upload-speed"},
    {Order::DownloadSpeed, "download-speed"},
    {Order::Connections, "connections"},
    {Order::Proxy, "proxy"},
}};
const std::array<std::pair<Grouping, const char *>, 3> GroupingWords {{
    {Grouping::ClientAddress, "client-address"},
    {Grouping::UserName, "user-name"},
    {Grouping::Proxy, "proxy"},
}};

QString Key(const char *group, const char *name)
{
    return QLatin1String(group) + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

GridChoices GridChoices::load(const char *group)
{
    GridChoices choices;
    const QSettings store = UserSettings();
    const QString order = store.value(Key(group, "order")).toString();
    for (const auto &[value, word] : OrderWords) {
        if (order == QLatin1String(word))
            choices.order = value;
    }
    const QString direction = store.value(Key(group, "direction")).toString();
    if (direction == QLatin1String("descending"))
        choices.direction = Qt::DescendingOrder;
    const QString grouping = store.value(Key(group, "grouping")).toString();
    for (const auto &[value, word] : GroupingWords) {
        if (grouping == QLatin1String(word))
            choices.grouping = value;
    }
    choices.showHostNames =
        store.value(Key(group, "showHostNames")).toString() == QLatin1String("true");
    return choices;
}

void GridChoices::save(const char *group) const
{
    QSettings store = UserSettings();
    for (const auto &[value, word] : OrderWords) {
        if (order == value)
            store.setValue(Key(group, "order"), QString::fromLatin1(word));
    }
    store.setValue(Key(group, "direction"),
        direction == Qt::DescendingOrder ? QStringLiteral("descending")
                                         : QStringLiteral("ascending"));
    for (const auto &[value, word] : GroupingWords) {
        if (grouping == value)
            store.setValue(Key(group, "grouping"), QString::fromLatin1(word));
    }
    store.setValue(Key(group, "showHostNames"),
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
