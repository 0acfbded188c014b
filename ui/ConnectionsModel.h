#pragma once

#include "monitor/GridSink.h"

#include <QAbstractTableModel>
#include <QList>

#include <array>

// The cell texts of the connections grid. Grid row 0 is the fixed title row and shows as the
// view's horizontal header; grid row r (r >= 1) is model row r - 1.
//
// The analysis rewrites the whole grid on every refresh; between beginBatch() and endBatch() the
// model only stores, and endBatch() tells the view once: rows added or removed at the end and one
// change over everything, so the scroll position and the current row survive a refresh.
//
// The texts of all cells lie one after another in one buffer, each cell holding its place there:
// a refresh of a large grid then writes a few contiguous blocks instead of one small heap block
// per cell, and drops the last refresh's texts without freeing each of them.
class ConnectionsModel : public QAbstractTableModel, public GridSink
{
    Q_OBJECT

public:
    static constexpr int Columns = 7;
    static constexpr int InitialRows = 5;

    explicit ConnectionsModel(QObject *parent = nullptr);

    // GridSink
    int columnCount() const override { return Columns; }
    int rowCount() const override { return int(m_rows.size()); }
    void setRowCount(int rows) override;
    void clearRow(int row) override;
    void setCell(int column, int row, QByteArrayView text) override;
    QByteArray cell(int column, int row) const override;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent) const override;
    int columnCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void beginBatch();
    void endBatch();

    // Set to 1 by every active_requests answer; the cells get their colours only then.
    int marker() const { return m_marker; }
    void setMarker(int marker);

    // The grid row of a model index, and back.
    static int gridRow(const QModelIndex &index) { return index.row() + 1; }

private:
    struct Cell
    {
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    using Row = std::array<Cell, Columns>;

    QByteArrayView textOf(const Cell &cell) const
    {
        return QByteArrayView(m_texts).sliced(cell.offset, cell.size);
    }
    void forget(const Row &row);
    void compactTexts();

    QList<Row> m_rows;
    QByteArray m_texts; // every cell's text, and texts overwritten since the last compaction
    qsizetype m_liveBytes = 0; // the part of m_texts that cells still use
    // What m_texts was before the last compaction, its storage kept for the next one: a refresh
    // then writes into memory it had before instead of fresh pages from the system.
    QByteArray m_spareTexts;
    int m_shownRows = InitialRows; // grid rows the view knows of
    int m_batchDepth = 0;
    int m_marker = 0;
};

// Keeps a model in batch mode for one scope, whatever leaves it.
class ConnectionsBatch {
public:
    explicit ConnectionsBatch(ConnectionsModel &model) : m_model(model) { m_model.beginBatch(); }
    ~ConnectionsBatch() { m_model.endBatch(); }
    ConnectionsBatch(const ConnectionsBatch &) = delete;
    ConnectionsBatch &operator=(const ConnectionsBatch &) = delete;

private:
    ConnectionsModel &m_model;
};
