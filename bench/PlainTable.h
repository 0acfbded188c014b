#pragma once

#include "monitor/GridSink.h"

#include <array>
#include <vector>

// The cheapest grid there is, a vector of rows, so that a benchmark can tell the analysis's own
// cost from the window model's.
class PlainTable : public GridSink
{
public:
    static constexpr int Columns = 7;

    int columnCount() const override { return Columns; }
    int rowCount() const override { return int(m_rows.size()); }
    void setRowCount(int rows) override { m_rows.resize(size_t(rows > 1 ? rows : 1)); }
    void clearRow(int row) override { m_rows[size_t(row)] = {}; }
    void setCell(int column, int row, QByteArrayView text) override
    {
        m_rows[size_t(row)][size_t(column)] = text.toByteArray();
    }
    QByteArray cell(int column, int row) const override
    {
        return m_rows[size_t(row)][size_t(column)];
    }

private:
    std::vector<std::array<QByteArray, Columns>> m_rows { 1 };
};
