#include "ConnectionsModel.h"

ConnectionsModel::ConnectionsModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.resize(InitialRows);
}

void ConnectionsModel::setRowCount(int rows)
{
    rows = qMax(rows, 1); // the title row stays
    for (qsizetype row = rows; row < m_rows.size(); ++row)
        forget(m_rows[row]);
    if (m_batchDepth == 0) {
        beginBatch();
        m_rows.resize(rows);
        endBatch();
    } else {
        m_rows.resize(rows);
    }
}

void ConnectionsModel::clearRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    forget(m_rows[row]);
    m_rows[row] = Row {};
    if (m_batchDepth == 0) {
        if (row == 0)
            emit headerDataChanged(Qt::Horizontal, 0, Columns - 1);
        else
            emit dataChanged(index(row - 1, 0), index(row - 1, Columns - 1));
    }
}

void ConnectionsModel::setCell(int column, int row, QByteArrayView text)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= Columns)
        return;
    Cell &cell = m_rows[row][size_t(column)];
    m_liveBytes -= cell.size;
    cell = Cell {};
    // Texts written over pile up behind the live ones until they are as many again.
    if (m_texts.size() - m_liveBytes > qMax(m_liveBytes, qsizetype(64 * 1024)))
        compactTexts();
    if (!text.isEmpty()) {
        cell = Cell {m_texts.size(), text.size()};
        m_texts.append(text);
        m_liveBytes += text.size();
    }
    if (m_batchDepth == 0) {
        if (row == 0)
            emit headerDataChanged(Qt::Horizontal, column, column);
        else
            emit dataChanged(index(row - 1, column), index(row - 1, column));
    }
}

QByteArray ConnectionsModel::cell(int column, int row) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= Columns)
        return {};
    return textOf(m_rows[row][size_t(column)]).toByteArray();
}

void ConnectionsModel::forget(const Row &row)
{
    for (const Cell &cell : row)
        m_liveBytes -= cell.size;
}

void ConnectionsModel::compactTexts()
{
    m_spareTexts.resize(0); // keeps its storage
    m_spareTexts.reserve(qMax(m_spareTexts.capacity(), m_liveBytes * 2));
    for (Row &row : m_rows) {
        for (Cell &cell : row) {
            const qsizetype offset = m_spareTexts.size();
            m_spareTexts.append(textOf(cell));
            cell.offset = offset;
        }
    }
    m_texts.swap(m_spareTexts);
}

int ConnectionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows - 1;
}

int ConnectionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant ConnectionsModel::data(const QModelIndex &index, int role) const
{
    const int row = gridRow(index);
    if (!index.isValid() || row >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromLatin1(textOf(m_rows[row][size_t(index.column())]));
    return {};
}

QVariant ConnectionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < Columns
        && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromLatin1(textOf(m_rows[0][size_t(section)]));
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

void ConnectionsModel::beginBatch()
{
    ++m_batchDepth;
}

void ConnectionsModel::endBatch()
{
    if (--m_batchDepth > 0)
        return;
    const int rows = int(m_rows.size());
    if (rows > m_shownRows) {
        beginInsertRows({}, m_shownRows - 1, rows - 2);
        m_shownRows = rows;
        endInsertRows();
    } else if (rows < m_shownRows) {
        beginRemoveRows({}, rows - 1, m_shownRows - 2);
        m_shownRows = rows;
        endRemoveRows();
    }
    emit headerDataChanged(Qt::Horizontal, 0, Columns - 1);
    if (m_shownRows > 1)
        emit dataChanged(index(0, 0), index(m_shownRows - 2, Columns - 1));
}

void ConnectionsModel::setMarker(int marker)
{
    if (m_marker == marker)
        return;
    m_marker = marker;
    if (m_shownRows > 1)
        emit dataChanged(index(0, 0), index(m_shownRows - 2, Columns - 1));
}
