// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridMenu.h"

#include <QAbstractItemView>
#include <QActionGroup>

GridMenu::GridMenu(QWidget *parent, bool proxyGrouping) : QMenu(parent)
{
    setObjectName(QStringLiteral("GridMenu"));
    using Order = AnalysisOptions::Order;
    using Grouping = AnalysisOptions::Grouping;

    QMenu *orderMenu = addMenu(QStringLiteral("Order by"));
    orderMenu->setObjectName(QStringLiteral("OrderMenu"));
    m_orders = new QActionGroup(this);
    m_orders->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const std::pair<const char *, Order> orders[] = {
        {"Client address", Order::ClientAddress},
        {"Download speed", Order::DownloadSpeed},
        {"Upload speed", Order::UploadSpeed},
        {"Downloaded", Order::Downloaded},
        {"Uploaded", Order::Uploaded},
        {"Connections", Order::Connections},
    };
    for (const auto &[text, order] : orders) {
        QAction *item = orderMenu->addAction(QString::fromLatin1(text));
        item->setCheckable(true);
        item->setData(int(order));
        m_orders->addAction(item);
        connect(
            item, &QAction::triggered, this, [this, order = order] { emit orderChosen(order); });
    }

    QMenu *groupMenu = addMenu(QStringLiteral("Group by"));
    groupMenu->setObjectName(QStringLiteral("GroupMenu"));
    m_groupings = new QActionGroup(this);
    const std::pair<const char *, Grouping> groupings[] = {
        {"Client address", Grouping::ClientAddress},
        {"User name", Grouping::UserName},
        {"Proxy", Grouping::Proxy},
    };
    for (const auto &[text, grouping] : groupings) {
        if (grouping == Grouping::Proxy && !proxyGrouping)
            continue;
        QAction *item = groupMenu->addAction(QString::fromLatin1(text));
        item->setCheckable(true);
        item->setData(int(grouping));
        m_groupings->addAction(item);
        connect(item, &QAction::triggered, this,
            [this, grouping = grouping] { emit groupingChosen(grouping); });
    }

    connect(
        addAction(QStringLiteral("Filter…")), &QAction::triggered, this, &GridMenu::filterWanted);
    m_hostNames = addAction(QStringLiteral("Show host names"));
    m_hostNames->setCheckable(true);
    connect(m_hostNames, &QAction::triggered, this, &GridMenu::hostNamesToggled);
    connect(addAction(QStringLiteral("Speed history…")), &QAction::triggered, this,
        &GridMenu::historyWanted);
    connect(
        addAction(QStringLiteral("Copy table")), &QAction::triggered, this, &GridMenu::copyWanted);
    connect(addAction(QStringLiteral("Save as CSV…")), &QAction::triggered, this,
        &GridMenu::saveWanted);
}

void GridMenu::showChoices(const GridChoices &choices)
{
    for (QAction *item : m_orders->actions())
        item->setChecked(item->data().toInt() == int(choices.order));
    for (QAction *item : m_groupings->actions())
        item->setChecked(item->data().toInt() == int(choices.grouping));
    m_hostNames->setChecked(choices.showHostNames);
}

void GridMenu::attachTo(QAbstractItemView &view)
{
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&view, &QWidget::customContextMenuRequested, this,
        [this, &view](const QPoint &at) { popup(view.viewport()->mapToGlobal(at)); });
    auto *menuKey = new QAction(&view);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    view.addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this, &view] {
        const QRect cell = view.visualRect(view.currentIndex());
        popup(view.viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0)));
    });
}
