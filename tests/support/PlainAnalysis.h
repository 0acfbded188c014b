// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "monitor/AnalysisOptions.h"
#include "util/TextList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

// The active-requests analysis written the plain way, for comparing with the program's on made-up
// and fuzzed reports: lines as a list of texts, each record one text of seven tab-ended fields
// taken apart again with ExtractField's rule, a sort of those texts, every cell written as text
// into a grid of texts, the previous report's records kept as texts. With options, the rows are
// laid out by stable sorts of lists of rows, one rule after the other.
class PlainAnalysis
{
public:
    // Analyses the report against the last one analysed to its end; returns the error's text, or
    // an empty text when there was none.
    QString analyse(const QByteArray &report, const AnalysisOptions &options = {});

    // The grid's rows, the title row first, each row's cells joined by '|'.
    QList<QByteArray> rows() const;

private:
    struct Record
    {
        int kid;
        QByteArray text;
        QByteArray user; // as the report writes it, empty without a username line
        QByteArray start; // the start line up to its "(": one connection has one start
    };

    void read(const TextList &lines, QList<Record> &records) const;
    void fill(const QList<Record> &records);
    void fillArranged(const QList<Record> &records, const AnalysisOptions &options);
    void setCell(int column, int row, const QByteArray &text)
    {
        m_grid[row][size_t(column)] = text;
    }

    QList<std::array<QByteArray, 7>> m_grid = QList<std::array<QByteArray, 7>>(5);
    QList<Record> m_previous;
};
