// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"
#include "monitor/ConnectionsTable.h"
#include "monitor/SpeedHistory.h"

#include <QObject>

// What a connections grid shows rows from: one proxy's session, or the merged connections of
// several. The grid's tools set the options the rows are arranged with, take the table that a
// changed choice re-arranges, and draw the speed history.
class GridSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // How the rows are ordered, grouped and filtered. A change re-arranges the table last shown,
    // off the caller's thread; tableRearranged then brings the rows. A change that comes while a
    // new table is being made comes with that table.
    virtual void setOptions(const AnalysisOptions &options) = 0;
    // The download and upload speeds of every refresh.
    virtual const SpeedHistory &history() const = 0;

signals:
    // The table last shown, re-arranged with the options now set.
    void tableRearranged(const ConnectionsTable &table);
    // A point was added to history().
    void historyChanged();
};
