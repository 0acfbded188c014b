// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConnectionSnapshot.h"

// What the window keeps from one active_requests analysis to the next, from its creation to its
// close: the snapshot of the last report analysed to its end. Speeds are worked out against its
// records (PreviousRecords); the detail panel reads its report (RawReport).
struct RecordLists
{
    ConnectionSnapshot PreviousRecords;

    QByteArray RawReport() const { return PreviousRecords.report(); }
};
