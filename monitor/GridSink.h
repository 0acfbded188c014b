#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The grid operations the active-requests analysis needs; the window's table model implements
// them. Row 0 is the fixed header row; rows and columns count from 0; texts are single-byte.
class GridSink
{
public:
    virtual ~GridSink() = default;
    virtual int columnCount() const = 0; // 7
    virtual int rowCount() const = 0;
    virtual void setRowCount(int rows) = 0; // new rows are empty; row 0 stays
    virtual void clearRow(int row) = 0; // empties every cell of the row
    virtual void setCell(int column, int row, QByteArrayView text) = 0; // copies the text
    virtual QByteArray cell(int column, int row) const = 0;
};
