// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SaveFileDialog.h"
#include "util/CsvWriter.h"

#include <QString>

class ConnectionsModel;
class QWidget;

// The connections grid as the user sees it, title row first, every row in the grid's order and
// each cell's text as the grid shows it (a group header with its host name, when shown).

// For the clipboard: one line per row, cells separated by tabs, every line ending in LF. A tab or
// line break inside a cell becomes a blank, so that the columns stay where they are.
QString GridAsTabSeparatedText(const ConnectionsModel &model);

// For "Save as CSV…": the same rows, but the byte counts, seconds and speeds as numbers (bytes and
// bytes per second) rather than the grid's formatted texts. A speed of "new" and every other cell
// stay texts; an empty cell is an empty text.
QList<TableRow> GridAsTableRows(const ConnectionsModel &model);

// "Copy table": the tab-separated text onto the clipboard.
void CopyGrid(const ConnectionsModel &model);
// "Save as CSV…": asks for a file (over `window`, through `ask`) and writes the rows there;
// nothing when the user cancels. Throws Error when the file cannot be written.
void SaveGridAsCsv(QWidget *window, const ConnectionsModel &model, const SaveFileAsker &ask);
