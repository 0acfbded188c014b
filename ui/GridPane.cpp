// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridPane.h"

#include "ConnectionsGrid.h"
#include "FilterBar.h"

#include <QLineEdit>
#include <QVBoxLayout>

GridPane::GridPane(QWidget *parent)
    : QWidget(parent), m_grid(new ConnectionsGrid(this)), m_filter(new FilterBar(this))
{
    setObjectName(QStringLiteral("GridPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_filter);
    QWidget::setTabOrder(m_grid, m_filter->edit());
}
