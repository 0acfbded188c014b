// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"

// How the user last left the connections grid, kept between runs: its order, direction and
// grouping, and whether group headers show host names. The filter text is not kept: a grid that
// opens filtered would hide connections without saying why.
//
// Kept with QSettings in the user's standard configuration folder under the organisation and
// application name "Kelmaro" (on Linux ~/.config/Kelmaro/Kelmaro.conf), never in the proxy
// settings file, whose bytes stay as they are; each grid under a group of its own (MainGrid, the
// main window's; MergedGrid, the Proxies window's). A value that does not read (edited by hand,
// from a later version) gives the default for that value alone.
struct GridChoices
{
    AnalysisOptions::Order order = AnalysisOptions::Order::ClientAddress;
    Qt::SortOrder direction = Qt::AscendingOrder;
    AnalysisOptions::Grouping grouping = AnalysisOptions::Grouping::ClientAddress;
    bool showHostNames = false;

    static constexpr const char *MainGrid = "grid";
    static constexpr const char *MergedGrid = "proxiesGrid";

    static GridChoices load(const char *group = MainGrid);
    void save(const char *group = MainGrid) const;

    // The options of these choices with the filter `filter`.
    AnalysisOptions options(const QString &filter) const;
    static GridChoices of(const AnalysisOptions &options, bool showHostNames);
};
