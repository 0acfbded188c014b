// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxiesModel.h"

#include "session/ProxyFleet.h"
#include "util/ValueFormats.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <cmath>

namespace {

const char *const Titles[ProxiesModel::ColumnCount] = {
    "Name",
    "Address",
    "State",
    "Squid version",
    "Up time",
    "Clients",
    "Connections",
    "Download speed",
    "Upload speed",
    "Requests per second",
    "Hit ratio",
    "Last answer",
};

bool InTrouble(const ProxyStatus &status)
{
    return status.polled && !status.outcome.ok();
}

} // namespace

ProxiesModel::ProxiesModel(ProxyFleet &fleet, QObject *parent)
    : QAbstractTableModel(parent), m_fleet(fleet)
{
    connect(&m_fleet, &ProxyFleet::statusChanged, this,
        [this](int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); });
}

void ProxiesModel::proxiesChanged()
{
    beginResetModel();
    endResetModel();
}

int ProxiesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_fleet.size();
}

int ProxiesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ProxiesModel::UpTimeText(double seconds)
{
    const qint64 whole = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 days = whole / 86400;
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(whole / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(time) : time;
}

QString ProxiesModel::text(int row, int column) const
{
    const ProxyEntry &entry = m_fleet.entry(row);
    const ProxyStatus &status = m_fleet.status(row);
    const auto number = [](const auto &value) {
        return value ? QString::number(*value) : QString();
    };
    const auto speed = [](const std::optional<double> &value) {
        return value ? QString::fromLatin1(FormatSpeed(*value)) : QString();
    };
    switch (Column(column)) {
    case Name:
        return entry.shownName();
    case Address:
        return entry.key();
    case State:
        if (!status.polled)
            return QStringLiteral("Waiting for the first answer");
        return status.outcome.ok() ? QStringLiteral("OK") : status.diagnosis.summary;
    case Version:
        return QString::fromLatin1(status.version);
    case UpTime:
        return status.uptimeSeconds ? UpTimeText(*status.uptimeSeconds) : QString();
    case Clients:
        return number(status.clients());
    case Connections:
        return number(status.connections);
    case DownloadSpeed:
        return speed(status.downloadSpeed);
    case UploadSpeed:
        return speed(status.uploadSpeed);
    case RequestsPerSecond:
        return status.requestsPerSecond ? QString::number(*status.requestsPerSecond, 'f', 1)
                                        : QString();
    case HitRatio:
        return status.hitRatio
            ? QString::number(*status.hitRatio * 100, 'f', 1) + QStringLiteral(" %")
            : QString();
    case LastAnswer:
        if (status.lastAnswerMs == 0)
            return status.polled ? QStringLiteral("never") : QString();
        return QDateTime::fromMSecsSinceEpoch(status.lastAnswerMs)
            .toString(QStringLiteral("HH:mm:ss"));
    case ColumnCount:
        break;
    }
    return {};
}

QVariant ProxiesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_fleet.size())
        return {};
    const ProxyStatus &status = m_fleet.status(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole:
        return InTrouble(status) ? status.diagnosis.text() : QVariant();
    case Qt::BackgroundRole:
        return InTrouble(status) ? QBrush(QColor(255, 214, 214)) : QVariant();
    case Qt::ForegroundRole:
        return InTrouble(status) && index.column() == State ? QBrush(QColor(160, 0, 0))
                                                            : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() >= Clients && index.column() <= HitRatio
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
            : QVariant();
    case TroubleRole:
        return InTrouble(status);
    default:
        return {};
    }
}

QVariant ProxiesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < ColumnCount
        && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromLatin1(Titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
