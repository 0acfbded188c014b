// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>

class ProxyFleet;

// The Proxies window's table, one row per proxy of the fleet: Name, Address, State, Squid
// version, Up time, Clients, Connections, Download speed, Upload speed, Requests per second, Hit
// ratio, Last answer. Texts are made from the fleet's statuses when the view asks; a figure not
// known yet is empty. A proxy in trouble says so in its State (the diagnosis's one line, its
// whole text as the row's tooltip) and in its row's colour, never in a box.
class ProxiesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Name,
        Address,
        State,
        Version,
        UpTime,
        Clients,
        Connections,
        DownloadSpeed,
        UploadSpeed,
        RequestsPerSecond,
        HitRatio,
        LastAnswer,
        ColumnCount
    };
    enum Role { TroubleRole = Qt::UserRole + 1 }; // bool: the last poll did not come through

    // Over `fleet`, which outlives the model.
    explicit ProxiesModel(ProxyFleet &fleet, QObject *parent = nullptr);

    // The fleet's list has changed.
    void proxiesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "2 d 03:04:05", "03:04:05".
    static QString UpTimeText(double seconds);

private:
    QString text(int row, int column) const;

    ProxyFleet &m_fleet;
};
