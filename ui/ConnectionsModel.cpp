// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionsModel.h"

#include "net/HostNames.h"
#include "session/GridSource.h"

#include <QTimer>

ConnectionsModel::ConnectionsModel(QObject *parent, Layout layout) : QAbstractTableModel(parent)
{
    m_columns = {0, 1, 2, 3, 4, 5, 6};
    if (layout == Layout::Merged)
        m_columns.insert(1, ConnectionsTable::ProxyColumn);
}

void ConnectionsModel::setTable(ConnectionsTable table)
{
    // The rows the view knows keep their number while they change; then rows come or go at the end.
    m_table = std::move(table);
    const int before = m_shownRows;
    const int after = m_table.rowCount();
    if (after > before) {
        beginInsertRows({}, before - 1, after - 2);
        m_shownRows = after;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after - 1, before - 2);
        m_shownRows = after;
        endRemoveRows();
    }
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (after > 1)
        emit dataChanged(index(0, 0), index(after - 2, columnCount() - 1));
    emit tableChanged();
}

void ConnectionsModel::showTablesOf(GridSource &source)
{
    source.watchTables(this, [this](const ConnectionsTable &table) {
        setMarker(1);
        setTable(table);
    });
}

int ConnectionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows - 1;
}

int ConnectionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ConnectionsModel::data(const QModelIndex &index, int role) const
{
    const int row = gridRow(index);
    if (!index.isValid() || row >= m_shownRows)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const int column = tableColumn(index.column());
        // A proxy's name is the user's own text; everything else the report's bytes.
        const bool proxyName = column == ConnectionsTable::ProxyColumn
            || (column == 0 && m_table.grouping() == AnalysisOptions::Grouping::Proxy);
        const QByteArray bytes = m_table.cellText(column, row);
        QString text = proxyName ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        if (m_names && column == 0 && m_table.kind(row) == RowKind::GroupHeader
            && m_table.grouping() == AnalysisOptions::Grouping::ClientAddress) {
            const QString name = m_names->name(text.trimmed());
            if (!name.isEmpty())
                text += QStringLiteral(" (%1)").arg(name);
        }
        return text;
    }
    if (role == RowKindRole)
        return int(m_table.kind(row));
    return {};
}

QVariant ConnectionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()
        && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromLatin1(m_table.cellText(tableColumn(section), 0));
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

void ConnectionsModel::setMarker(int marker)
{
    if (m_marker == marker)
        return;
    m_marker = marker;
    if (m_table.rowCount() > 1)
        emit dataChanged(index(0, 0), index(m_table.rowCount() - 2, columnCount() - 1));
}

void ConnectionsModel::setHostNames(HostNames *names)
{
    if (m_names == names)
        return;
    if (m_names)
        disconnect(m_names, nullptr, this, nullptr);
    m_names = names;
    if (m_names)
        connect(m_names, &HostNames::nameFound, this, &ConnectionsModel::namesArrived);
    firstColumnChanged();
}

void ConnectionsModel::namesArrived()
{
    // Many names may come in one pass; the view redraws once for all of them.
    if (m_namesRedrawQueued)
        return;
    m_namesRedrawQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_namesRedrawQueued = false;
        firstColumnChanged();
    });
}

void ConnectionsModel::firstColumnChanged()
{
    if (m_shownRows > 1)
        emit dataChanged(index(0, 0), index(m_shownRows - 2, 0));
}
