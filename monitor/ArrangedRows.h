// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionMeasure.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"

#include <vector>

// The grid's rows ordered, grouped and filtered as options other than the default say
// (AnalysisOptions.h), for FillActiveRequests. `set.order` is the address order, and
// `groupStarts` marks where a client begins in it.
//
// `measures` holds every connection's measure, by record. The first connection in the address
// order whose numbers do not read throws its conversion error before any row is written.
// Otherwise the rows follow the grand total, which is set with the connection counts; `speeds`,
// when given, gets its values from every connection.
void FillArrangedRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, const std::vector<ConnectionMeasure> &measures,
    const AnalysisOptions &options, SpeedFeed *speeds);
