// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionMeasure.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"

#include <vector>

// The grid's rows with the default options, for FillActiveRequests: clients in the address order
// of `set.order`, which `groupStarts` cuts into clients, every connection shown with its
// `measures` (by record). `speeds`, when given, gets what the refresh adds to the speed history.
//
// The rows are written in their order, so that a connection whose numbers do not read throws its
// conversion error with the rows before it written, its own up to the cell that failed; the grand
// total and the connection counts are set last.
void FillDefaultRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, const std::vector<ConnectionMeasure> &measures,
    SpeedFeed *speeds);
