#pragma once

#include "util/TextList.h"

// The three lists that live as long as the main window.
// CurrentRecords: the connection records of the report being analysed (sorted once all are read).
// PreviousRecords: the sorted records of the last report analysed to its end; speeds are worked
// out against them. RawReport: the lines of that report, for the detail panel.
struct RecordLists
{
    TextList CurrentRecords, PreviousRecords, RawReport;
};
