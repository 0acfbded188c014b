// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainAnalysis.h"

#include "monitor/ClientAddress.h"
#include "monitor/ReportLines.h"
#include "util/DecimalSeparator.h"
#include "util/Errors.h"
#include "util/StreamToLines.h"
#include "util/TextFields.h"
#include "util/ValueFormats.h"

#include <algorithm>

namespace {

QByteArray Field(const QByteArray &record, int number)
{
    return ExtractField(record, number, 1, '\t');
}

// "by kidN {" and "} by kidN", with N all digits.
bool KidDigits(const QByteArray &digits)
{
    return !digits.isEmpty() && digits.size() <= 9
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool FrameStart(const QByteArray &line, int *kid)
{
    if (!line.startsWith("by kid") || !line.endsWith(" {") || line.size() <= 8)
        return false;
    const QByteArray digits = line.mid(6, line.size() - 8);
    if (!KidDigits(digits))
        return false;
    *kid = digits.toInt();
    return true;
}

bool FrameEnd(const QByteArray &line)
{
    return line.startsWith("} by kid") && KidDigits(line.mid(8));
}

bool FrameLine(const QByteArray &line)
{
    int kid;
    return FrameStart(line, &kid) || FrameEnd(line);
}

} // namespace

QString PlainAnalysis::analyse(const QByteArray &report)
{
    const DecimalSeparatorScope separator;
    m_grid.resize(5);
    for (int row = 1; row < 5; ++row)
        m_grid[row] = {};
    try {
        QList<Record> records;
        read(StreamToLines(report), records);
        std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
            return a.text.toLower() < b.text.toLower();
        });
        fill(records);
        m_previous = records;
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

void PlainAnalysis::read(const TextList &lines, QList<Record> &records) const
{
    int kid = -1;
    bool framed = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (!line.startsWith("Connection:")) {
            int opened;
            if (FrameStart(line, &opened)) {
                kid = opened;
                framed = true;
            } else if (FrameEnd(line)) {
                kid = -1;
                framed = false;
            }
            continue;
        }
        // How many lines after this one are the block's: in a frame, up to the frame's end.
        qsizetype limit = 15;
        if (framed) {
            limit = 0;
            while (limit < 15 && i + limit + 1 < lines.size() && !FrameLine(lines[i + limit + 1]))
                ++limit;
        }
        const auto begins = [&](qsizetype k, const char *prefix) {
            return k <= limit && i + k < lines.size() && lines[i + k].startsWith(prefix);
        };
        if (TextFrom(line, 13) == "(nil)" || begins(1, "uri "))
            continue;
        const int uriAt = begins(8, "uri ") ? 8 : begins(7, "uri ") ? 7 : 8;
        const int startAt = uriAt == 7 ? 12 : 14;
        if (framed && limit < startAt)
            continue;

        const QByteArray &addressLine = LineAt(lines, i + 4);
        const QByteArray peer = addressLine.startsWith("\tremote: ") ? addressLine.mid(9)
                                                                     : TextFrom(addressLine, 8);
        const QByteArray key = ClientKey(addressLine, peer);
        const QByteArray uri = TextFrom(LineAt(lines, i + uriAt), 5);
        const QByteArray counts = lines[i + 1] + ',';
        const QByteArray readPiece = ExtractField(counts, 2, 1, ',');
        const QByteArray read = TextFrom(readPiece, readPiece.indexOf("read") + 1 + 5);
        const QByteArray writtenPiece = ExtractField(counts, 3, 1, ',');
        const QByteArray written = TextFrom(writtenPiece, writtenPiece.indexOf("wrote") + 1 + 6);
        const QByteArray &start = LineAt(lines, i + startAt);
        const qsizetype open = start.indexOf('(') + 1;
        const qsizetype word = start.indexOf("seconds") + 1;
        const QByteArray seconds =
                word - open - 2 > 0 ? TextFrom(start, open + 1).left(word - open - 2) : QByteArray();
        QByteArray text;
        for (const QByteArray &field :
             { key, TextFrom(line, 13), peer, uri, read, written, seconds })
            text += field + '\t';
        records.append({ kid, text });
    }
}

void PlainAnalysis::fill(const QList<Record> &records)
{
    static const char *const titles[] = { "Peer",     "URL",      "UL",      "DL",
                                          "Sec. ago", "UL Speed", "DL Speed" };
    for (int column = 0; column < 7; ++column)
        setCell(column, 0, titles[column]);

    qsizetype rows = 2;
    for (qsizetype k = 0; k < records.size(); ++k) {
        if (k == 0 || Field(records[k].text, 1) != Field(records[k - 1].text, 1))
            rows += 2;
        ++rows;
    }
    m_grid.resize(rows);
    try {
        qint64 groupRead = 0, groupWritten = 0, totalRead = 0, totalWritten = 0;
        double groupUp = 0, groupDown = 0, totalUp = 0, totalDown = 0;
        int row = 2;
        for (qsizetype k = 0; k < records.size(); ++k) {
            const QByteArray &text = records[k].text;
            if (k == 0 || Field(text, 1) != Field(records[k - 1].text, 1)) {
                setCell(0, row++, "     " + ClientAddress(Field(text, 3)));
                groupRead = groupWritten = 0;
                groupUp = groupDown = 0;
            }
            setCell(0, row, Field(text, 3));
            setCell(1, row, Field(text, 4));
            const qint64 read = StrToInt64(Field(text, 5));
            setCell(2, row, FormatSize(read));
            const qint64 written = StrToInt64(Field(text, 6));
            setCell(3, row, FormatSize(written));
            const long double seconds = DotStrToFloat(Field(text, 7));
            setCell(4, row, FormatFixed2(seconds));

            double up = 0, down = 0;
            const auto before = std::find_if(m_previous.begin(), m_previous.end(), [&](const Record &p) {
                return p.kid == records[k].kid && Field(p.text, 2) == Field(text, 2);
            });
            if (before != m_previous.end()) {
                const double dt = double(seconds - DotStrToFloat(Field(before->text, 7)));
                if (dt > 0) {
                    up = double(qint64(quint64(read) - quint64(StrToInt64(Field(before->text, 5))))
                                / (long double)dt);
                    down = double(qint64(quint64(written)
                                         - quint64(StrToInt64(Field(before->text, 6))))
                                  / (long double)dt);
                }
                setCell(5, row, FormatSpeed(up));
                setCell(6, row, FormatSpeed(down));
            } else {
                setCell(5, row, "new");
                setCell(6, row, "new");
            }
            groupRead = qint64(quint64(groupRead) + quint64(read));
            groupWritten = qint64(quint64(groupWritten) + quint64(written));
            totalRead = qint64(quint64(totalRead) + quint64(read));
            totalWritten = qint64(quint64(totalWritten) + quint64(written));
            groupUp += up;
            groupDown += down;
            totalUp += up;
            totalDown += down;
            ++row;
            if (k + 1 == records.size() || Field(records[k + 1].text, 1) != Field(text, 1)) {
                setCell(2, row, FormatSize(groupRead));
                setCell(3, row, FormatSize(groupWritten));
                setCell(5, row, FormatSpeed(groupUp));
                setCell(6, row, FormatSpeed(groupDown));
                ++row;
            }
        }
        setCell(2, 1, FormatSize(totalRead));
        setCell(3, 1, FormatSize(totalWritten));
        setCell(5, 1, FormatSpeed(totalUp));
        setCell(6, 1, FormatSpeed(totalDown));
    } catch (...) {
        m_grid.resize(5);
        throw;
    }
}

QList<QByteArray> PlainAnalysis::rows() const
{
    QList<QByteArray> texts;
    for (const auto &row : m_grid) {
        QByteArray text;
        for (int column = 0; column < 7; ++column)
            text += (column > 0 ? "|" : "") + row[size_t(column)];
        texts.append(text);
    }
    return texts;
}
