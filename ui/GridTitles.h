// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"

#include <QObject>

class ConnectionsModel;
class QTableView;

// The grid's column titles as a control of its order: a click on a title asks for that column's
// order, and the title of the order in use shows the arrow its direction points. The usual order
// (client addresses ascending) and an order without a column of its own (Connections) show none.
class GridTitles : public QObject
{
    Q_OBJECT

public:
    // Over the titles of `grid`, whose model `model` is and which both outlive this object.
    GridTitles(QTableView &grid, const ConnectionsModel &model);

    void showOrder(AnalysisOptions::Order order, Qt::SortOrder direction);

signals:
    // A click on the title of the table's column `column` (ConnectionsTable's numbering).
    void columnClicked(int column);

private:
    QTableView &m_grid;
    const ConnectionsModel &m_model;
};
