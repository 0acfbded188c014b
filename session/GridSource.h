// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"
#include "monitor/ConnectionsTable.h"
#include "monitor/SpeedHistory.h"

#include <QObject>
#include <functional>

// What a connections grid shows rows from: one proxy's session (WindowSession), or the merged
// connections of several (MergedConnections). The grid's model takes every table the grid is to
// show from it (a new one, or the last one re-arranged), and from nowhere else; the grid's tools
// set the options the rows are arranged with and draw the speed history.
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
    // Hands `onTable` every table the grid is to show: a new one (an answer's, a merge's), and the
    // last one again whenever the options have re-arranged it. On the source's thread, for as long
    // as `watcher` lives.
    virtual void watchTables(QObject *watcher, TableWatcher onTable) = 0;
    // Calls `onPoint` after each point added to history(), likewise.
    virtual void watchHistory(QObject *watcher, std::function<void()> onPoint) = 0;
};
