// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionReadings.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "ReportFigures.h"
#include "SpeedFeed.h"
#include "util/ViewText.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// What a received answer's body is made into, one type for each kind, so that a text, a table
// and numbers cannot be taken for one another. Plain values: nothing in them refers to whoever
// asked.

// A text report as the text view shows it.
struct TextAnswer
{
    ViewText text;
};

// active_requests as the connections grid's rows, measured against the snapshot before.
struct GridAnswer
{
    ConnectionsTable table; // also the rows an analysis that failed leaves
    // The report as read, to measure the next one against: when the analysis came through.
    std::optional<ConnectionSnapshot> snapshot;
    SpeedFeed speeds; // for the speed history; empty unless the snapshot is there
};

// A report's body as it came, for a program that reads it itself.
struct BodyAnswer
{
    QByteArray body;
};

// One answer made: what it became (active_requests' connections as numbers are
// ConnectionReadings; info, counters and service_times as their figures are InfoFigures,
// CounterFigures and ServiceTimes), and the error that ended the work on the way.
struct PreparedAnswer
{
    std::variant<TextAnswer, GridAnswer, ConnectionReadings, BodyAnswer, InfoFigures,
        CounterFigures, ServiceTimes>
        made;
    QString error; // empty when there was none

    // The snapshot of the report it read, when it read one to its end: a grid's or the
    // readings'; none for a text or a body, or after an error.
    const ConnectionSnapshot *snapshot() const;
};

// The work itself, done where it is called. None throws: an error of the analysis (or any other,
// such as running out of memory) ends the work and is handed back as its text, with what was made
// before it.
// `above`, when given, is put above the body (a line that says why the answer stopped, a
// refusal's diagnosis): that copies the body, which is why it happens here.
PreparedAnswer PrepareText(QByteArray body, const QByteArray &above = {}) noexcept;
// `titles`: the grid's title row shows its titles already (an error before filling leaves them).
PreparedAnswer PrepareGrid(QByteArray body, const ConnectionSnapshot &previous,
    const AnalysisOptions &options, bool titles) noexcept;
PreparedAnswer PrepareReadings(QByteArray body, const ConnectionSnapshot &previous) noexcept;
PreparedAnswer PrepareBody(QByteArray body) noexcept;
// info, counters and service_times read (ReadInfo, ReadCounters, ReadServiceTimes).
PreparedAnswer PrepareInfo(const QByteArray &body) noexcept;
PreparedAnswer PrepareCounters(const QByteArray &body) noexcept;
PreparedAnswer PrepareServiceTimes(const QByteArray &body) noexcept;
