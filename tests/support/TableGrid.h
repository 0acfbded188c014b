#pragma once

#include "monitor/GridSink.h"

#include <QList>

#include <array>

// An in-memory grid of seven columns for the analysis tests. A row or column outside the grid
// throws std::out_of_range, so that a write the window's model would drop fails the test.
class TableGrid : public GridSink
{
public:
    static constexpr int Columns = 7;

    explicit TableGrid(int rows = 1);

    int columnCount() const override { return Columns; }
    int rowCount() const override { return int(m_rows.size()); }
    void setRowCount(int rows) override;
    void clearRow(int row) override;
    void setCell(int column, int row, QByteArrayView text) override;
    QByteArray cell(int column, int row) const override;

    // The cells of one row joined by '|', for comparing rows with a table of expected texts.
    QByteArray rowText(int row) const;
    QList<QByteArray> rowTexts() const;

private:
    void check(int column, int row) const;

    QList<std::array<QByteArray, Columns>> m_rows;
};
