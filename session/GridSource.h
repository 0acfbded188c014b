// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"
#include "monitor/ConnectionsTable.h"
#include "monitor/SpeedHistory.h"

#include <QObject>
#include <functional>

// What a connections grid shows rows from: one proxy's session (WindowSession), or the merged
// connections of several (MergedConnections). The grid's tools set the options the rows are
// arranged with, take the table that a changed choice re-arranges, and draw the speed history.
class GridSource
{
public:
    using TableWatcher = std::function<void(const ConnectionsTable &table)>;

    GridSource() = default;
    virtual ~GridSource() = default;
    Q_DISABLE_COPY_MOVE(GridSource)

    // How the rows are ordered, grouped and filtered. A change re-arranges the table last shown,
    // off the caller's thread, and hands it to the watchers. A change that comes while a new
    // table is being made comes with that table.
    virtual void setOptions(const AnalysisOptions &options) = 0;
    // The download and upload speeds of every refresh.
    virtual const SpeedHistory &history() const = 0;
    // Hands `onTable` each table the options re-arranged, and calls `onHistory` after each point
    // added to history(): on the source's thread, for as long as `watcher` lives.
    virtual void watch(QObject *watcher, TableWatcher onTable, std::function<void()> onHistory) = 0;
};
