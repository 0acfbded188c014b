// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridExport.h"

#include "ConnectionsModel.h"
#include "SaveFileDialog.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

QString CellShown(const ConnectionsModel &model, int column, int gridRow)
{
    if (gridRow == 0)
        return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return model.data(model.index(gridRow - 1, column), Qt::DisplayRole).toString();
}

} // namespace

QString GridAsTabSeparatedText(const ConnectionsModel &model)
{
    QString text;
    const int rows = model.rowCount({}) + 1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            if (column > 0)
                text += QLatin1Char('\t');
            QString cell = CellShown(model, column, row);
            for (QChar &c : cell) {
                if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    c = QLatin1Char(' ');
            }
            text += cell;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QList<TableRow> GridAsTableRows(const ConnectionsModel &model)
{
    QList<TableRow> rows;
    const int count = model.rowCount({}) + 1;
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        TableRow cells;
        cells.reserve(model.columnCount());
        for (int column = 0; column < model.columnCount(); ++column) {
            const auto number =
                row == 0 ? std::nullopt : model.table().cellNumber(model.tableColumn(column), row);
            if (!number)
                cells.append(CellShown(model, column, row));
            else if (const qint64 *bytes = std::get_if<qint64>(&*number))
                cells.append(*bytes);
            else
                cells.append(std::get<double>(*number));
        }
        rows.append(std::move(cells));
    }
    return rows;
}

void CopyGrid(const ConnectionsModel &model)
{
    QGuiApplication::clipboard()->setText(GridAsTabSeparatedText(model));
}

void SaveGridAsCsv(QWidget *window, const ConnectionsModel &model, const SaveFileAsker &ask)
{
    const QString path = ask(window, QStringLiteral("Save as CSV"),
        QStringLiteral("connections.csv"), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        SaveCsv(path, GridAsTableRows(model));
}
