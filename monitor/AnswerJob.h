// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalysisOptions.h"
#include "ConnectionReadings.h"
#include "ConnectionSnapshot.h"
#include "ConnectionsTable.h"
#include "SpeedFeed.h"
#include "util/ViewText.h"

#include <QByteArray>
#include <QString>
#include <optional>

// A received answer and what it is to become: the text view's text, the connections grid measured
// against the last snapshot, or the connections as numbers.
struct AnswerJob
{
    enum class Kind {
        Text, // the text view's text
        ActiveRequests, // the grid's rows
        Readings, // ReadConnections
        Body, // the body as it came, for a program that reads it itself
    };

    Kind kind = Kind::Text;
    QByteArray body;
    ConnectionSnapshot previous; // ActiveRequests, Readings: the snapshot to measure against
    bool titles = false; // ActiveRequests: the grid's title row shows its titles already
    AnalysisOptions options; // ActiveRequests: how the rows are ordered, grouped and filtered
};

// What the job made. Plain values: nothing in it refers to whoever asked.
struct PreparedAnswer
{
    AnswerJob::Kind kind = AnswerJob::Kind::Text;
    ViewText text; // Text
    QByteArray body; // Body
    ConnectionsTable table; // ActiveRequests: the grid's rows, also those an error leaves
    // ActiveRequests, when the analysis came through; Readings, always.
    std::optional<ConnectionSnapshot> snapshot;
    SpeedFeed speeds; // ActiveRequests: for the speed history; empty unless the snapshot is there
    ConnectionReadings readings; // Readings
    QString error; // the error that ended the work; empty when there was none
};

// Does the job where it is called. Never throws: an error of the analysis (or any other, such as
// running out of memory) ends the work and is handed back as its text.
PreparedAnswer PrepareAnswer(AnswerJob job) noexcept;
