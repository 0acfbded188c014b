// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

// Tables written as CSV (RFC 4180), for "Save as CSV…".
//
// A cell is a text, a whole number (a byte count) or a decimal number (a speed in bytes per
// second). Numbers are written as numbers a spreadsheet reads, never as the grid's formatted
// texts: whole numbers exactly, decimals with a point and the fewest digits that read back as the
// same double, never an exponent, never a thousands separator, whatever the user's locale. A
// decimal that is no number is written as the grid shows it: "NAN", "INF", "-INF".
//
// Texts are written in UTF-8. A field is quoted when it holds a comma, a quote, a CR or an LF;
// quotes inside are doubled. Every record, the last too, ends with CR LF.
//
// Texts come from the proxy's clients (URLs, user names), and a spreadsheet opening the file runs
// a field that begins with "=", "+", "-" or "@" (or a tab or CR before one) as a formula. So a text
// that begins with one of those six characters gets an apostrophe in front, which spreadsheets
// take as "this is text" and do not show. Numbers are never touched: -5 stays a number.
using TableCell = std::variant<QString, qint64, double>;
using TableRow = QList<TableCell>;

// One field as it is written, without the separator.
QByteArray CsvField(const TableCell &cell);

// The whole table; empty for no rows.
QByteArray CsvText(const QList<TableRow> &rows);

// Writes CsvText(rows) to the file at `path` through a temporary file that replaces it only when
// complete, so a failure leaves any earlier file as it was. Throws Error naming the file and the
// system's reason when it cannot be written.
void SaveCsv(const QString &path, const QList<TableRow> &rows);
