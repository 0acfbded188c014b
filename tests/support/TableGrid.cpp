/*
 * Holds the grid's text in memory and tests every row or cell index against the current size
 * before using it, so a failed call leaves the stored cells unchanged.
 */
#include "TableGrid.h"

#include <stdexcept>
#include <string>

TableGrid::TableGrid(int rows)
{
    setRowCount(rows);
}

void TableGrid::setRowCount(int rows)
{
    // The constructor comes through here too, so TableGrid(0) throws as well.
    if (rows < 1)
        throw std::out_of_range("row count " + std::to_string(rows) + " drops the header row");
    // Shrinking cuts rows off the end; added rows start with empty cells.
    m_rows.resize(rows);
}

void TableGrid::clearRow(int row)
{
    // Column 0 always exists, so only the row can fail here.
    check(0, row);
    m_rows[row] = {};
}

void TableGrid::setCell(int column, int row, QByteArrayView text)
{
    check(column, row);
    m_rows[row][column] = text.toByteArray();
}

QByteArray TableGrid::cell(int column, int row) const
{
    check(column, row);
    return m_rows[row][column];
}

QByteArray TableGrid::rowText(int row) const
{
    check(0, row);
    QByteArray text;
    for (int column = 0; column < Columns; ++column) {
        // Seven empty cells therefore give six bars.
        if (column > 0)
            text += '|';
        text += m_rows[row][column];
    }
    return text;
}

QList<QByteArray> TableGrid::rowTexts() const
{
    QList<QByteArray> texts;
    for (int row = 0; row < rowCount(); ++row)
        texts.append(rowText(row));
    return texts;
}

void TableGrid::check(int column, int row) const
{
    if (column < 0 || column >= Columns || row < 0 || row >= rowCount())
        throw std::out_of_range("cell (" + std::to_string(column) + ", " + std::to_string(row)
                                + ") is outside a grid of " + std::to_string(rowCount()) + " rows");
}
