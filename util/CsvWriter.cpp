// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvWriter.h"

#include "WholeFile.h"

#include <QLocale>
#include <cmath>

namespace {

QByteArray DecimalText(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0"; // never "-0"
    // QByteArray's numbers ignore the locale: a point, no grouping.
    return QByteArray::number(value, 'f', QLocale::FloatingPointShortest);
}

QByteArray TextField(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (!field.isEmpty() && QByteArrayView("=+-@\t\r").contains(field.front()))
        field.prepend('\'');
    bool quote = false;
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return field;
    field.replace('"', "\"\"");
    field.prepend('"');
    field.append('"');
    return field;
}

} // namespace

QByteArray CsvField(const TableCell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return TextField(*text);
    if (const auto *whole = std::get_if<qint64>(&cell))
        return QByteArray::number(*whole);
    return DecimalText(std::get<double>(cell));
}

QByteArray CsvText(const QList<TableRow> &rows)
{
    QByteArray text;
    for (const TableRow &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text.append(',');
            text.append(CsvField(row[i]));
        }
        text.append("\r\n");
    }
    return text;
}

void SaveCsv(const QString &path, const QList<TableRow> &rows)
{
    WriteWholeFile(path, CsvText(rows));
}
