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
#include <cmath>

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

QString PlainAnalysis::analyse(const QByteArray &report, const AnalysisOptions &options)
{
    const DecimalSeparatorScope separator;
    m_grid.resize(5);
    for (int row = 1; row < 5; ++row)
        m_grid[row] = {};
    try {
        QList<Record> records;
        read(StreamToLines(report), records);
        std::stable_sort(records.begin(), records.end(),
            [](const Record &a, const Record &b) { return a.text.toLower() < b.text.toLower(); });
        if (options.isDefault())
            fill(records);
        else
            fillArranged(records, options);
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
        const QByteArray peer =
            addressLine.startsWith("\tremote: ") ? addressLine.mid(9) : TextFrom(addressLine, 8);
        const QByteArray key = ClientKey(addressLine, peer);
        const QByteArray uri = TextFrom(LineAt(lines, i + uriAt), 5);
        const QByteArray counts = lines[i + 1] + ',';
        const QByteArray readPiece = ExtractField(counts, 2, 1, ',');
        const QByteArray read = TextFrom(readPiece, readPiece.indexOf("read") + 1 + 5);
        const QByteArray writtenPiece = ExtractField(counts, 3, 1, ',');
        const QByteArray written = TextFrom(writtenPiece, writtenPiece.indexOf("wrote") + 1 + 6);
        const QByteArray user =
            begins(startAt + 1, "username ") ? lines[i + startAt + 1].mid(9) : QByteArray();
        const QByteArray &start = LineAt(lines, i + startAt);
        const qsizetype open = start.indexOf('(') + 1;
        const qsizetype word = start.indexOf("seconds") + 1;
        const QByteArray seconds =
            word - open - 2 > 0 ? TextFrom(start, open + 1).left(word - open - 2) : QByteArray();
        QByteArray text;
        for (const QByteArray &field : {key, TextFrom(line, 13), peer, uri, read, written, seconds})
            text += field + '\t';
        const qsizetype startEnd = start.indexOf('(');
        records.append({kid, text, user, startEnd < 0 ? start : start.left(startEnd)});
    }
}

void PlainAnalysis::fill(const QList<Record> &records)
{
    static const char *const titles[] = {
        "Peer", "URL", "UL", "DL", "Sec. ago", "UL Speed", "DL Speed"};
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
            const auto before =
                std::find_if(m_previous.begin(), m_previous.end(), [&](const Record &p) {
                    return p.kid == records[k].kid && Field(p.text, 2) == Field(text, 2)
                        && p.start == records[k].start;
                });
            if (before != m_previous.end()) {
                const double dt = double(seconds - DotStrToFloat(Field(before->text, 7)));
                if (dt > 0) {
                    up = double(qint64(quint64(read) - quint64(StrToInt64(Field(before->text, 5))))
                        / static_cast<long double>(dt));
                    down = double(
                        qint64(quint64(written) - quint64(StrToInt64(Field(before->text, 6))))
                        / static_cast<long double>(dt));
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

void PlainAnalysis::fillArranged(const QList<Record> &records, const AnalysisOptions &options)
{
    using Order = AnalysisOptions::Order;
    static const char *const titles[] = {
        "Peer", "URL", "UL", "DL", "Sec. ago", "UL Speed", "DL Speed"};
    for (int column = 0; column < 7; ++column)
        setCell(column, 0, titles[column]);

    // Every connection's numbers and speeds first, in sorted order: the first that does not read
    // ends the analysis before any row is written.
    struct Row
    {
        qsizetype place;
        QByteArray text;
        QByteArray user;
        qint64 read;
        qint64 written;
        long double seconds;
        bool isNew;
        double up;
        double down;
    };
    QList<Row> rows;
    for (qsizetype k = 0; k < records.size(); ++k) {
        const QByteArray &text = records[k].text;
        Row row {k, text, records[k].user, StrToInt64(Field(text, 5)), StrToInt64(Field(text, 6)),
            DotStrToFloat(Field(text, 7)), true, 0, 0};
        const auto before =
            std::find_if(m_previous.begin(), m_previous.end(), [&](const Record &p) {
                return p.kid == records[k].kid && Field(p.text, 2) == Field(text, 2)
                    && p.start == records[k].start;
            });
        if (before != m_previous.end()) {
            row.isNew = false;
            const double dt = double(row.seconds - DotStrToFloat(Field(before->text, 7)));
            if (dt > 0) {
                row.up =
                    double(qint64(quint64(row.read) - quint64(StrToInt64(Field(before->text, 5))))
                        / static_cast<long double>(dt));
                row.down = double(
                    qint64(quint64(row.written) - quint64(StrToInt64(Field(before->text, 6))))
                    / static_cast<long double>(dt));
            }
        }
        rows.append(row);
    }

    const auto lower = [](const QByteArray &text) {
        return QString::fromLatin1(text).toLower();
    };
    const auto shown = [&](const Row &row) {
        if (options.filter.isEmpty())
            return true;
        for (const QChar c : options.filter) {
            if (c.unicode() > 0xFF)
                return false;
        }
        const QString filter = options.filter.toLower();
        return lower(Field(row.text, 3)).contains(filter) || lower(row.user).contains(filter)
            || lower(Field(row.text, 4)).contains(filter);
    };
    const bool byUser = options.grouping == AnalysisOptions::Grouping::UserName;
    const auto noUser = [](const QByteArray &user) {
        return user.isEmpty() || user == "-";
    };

    // Groups in the order their first connection comes; each with its shown connections.
    struct Group
    {
        QByteArray key;
        QByteArray header;
        QList<Row> rows;
        long double value = 0;
        QString text;
        bool none = false;
    };
    QList<Group> groups;
    for (const Row &row : rows) {
        const QByteArray key =
            byUser ? (noUser(row.user) ? QByteArray() : row.user) : Field(row.text, 1);
        qsizetype g = 0;
        while (g < groups.size() && groups[g].key != key)
            ++g;
        if (g == groups.size()) {
            groups.append(Group());
            groups.last().key = key;
        }
        if (shown(row)) {
            if (groups[g].rows.isEmpty())
                groups[g].header = byUser ? (noUser(row.user) ? QByteArray("(no user)") : row.user)
                                          : ClientAddress(Field(row.text, 3));
            groups[g].rows.append(row);
        }
    }
    if (byUser) {
        std::stable_sort(groups.begin(), groups.end(), [&](const Group &a, const Group &b) {
            const QByteArray x = a.key.isEmpty() ? QByteArray("(no user)") : a.key;
            const QByteArray y = b.key.isEmpty() ? QByteArray("(no user)") : b.key;
            if (lower(x) != lower(y))
                return lower(x) < lower(y);
            if (x != y)
                return x < y;
            return a.key.isEmpty() && !b.key.isEmpty();
        });
    }
    for (qsizetype g = 0; g < groups.size(); ++g)
        groups[g].value = g; // the place in address order
    groups.removeIf([](const Group &g) { return g.rows.isEmpty(); });

    // Sums over what is shown, in sorted order.
    qint64 totalRead = 0, totalWritten = 0;
    double totalUp = 0, totalDown = 0;
    for (const Row &row : rows) {
        if (!shown(row))
            continue;
        totalRead = qint64(quint64(totalRead) + quint64(row.read));
        totalWritten = qint64(quint64(totalWritten) + quint64(row.written));
        totalUp += row.up;
        totalDown += row.down;
    }

    // A row's and a group's value in the order chosen; "none" comes last either way.
    struct Value
    {
        bool none = false;
        long double number = 0;
        QString text;
    };
    const auto rowValue = [&](const Row &row) -> Value {
        switch (options.order) {
        case Order::ClientAddress:
            return {false, static_cast<long double>(row.place), {}};
        case Order::Url:
            return {false, 0, lower(Field(row.text, 4))};
        case Order::Uploaded:
            return {false, static_cast<long double>(row.read), {}};
        case Order::Downloaded:
            return {false, static_cast<long double>(row.written), {}};
        case Order::SecondsAgo:
            return {false, static_cast<long double>(double(row.seconds)), {}};
        case Order::UploadSpeed:
            return {row.isNew, row.up, {}};
        case Order::DownloadSpeed:
            return {row.isNew, row.down, {}};
        case Order::Connections:
            break;
        }
        return {};
    };
    const bool descending = options.direction == Qt::DescendingOrder;
    const auto before = [descending](const Value &a, const Value &b) {
        if (a.none != b.none)
            return b.none;
        if (a.none)
            return false;
        if (a.text != b.text)
            return descending ? b.text < a.text : a.text < b.text;
        return descending ? b.number < a.number : a.number < b.number;
    };
    for (Group &group : groups) {
        qint64 read = 0, written = 0;
        double up = 0, down = 0;
        bool measured = false;
        for (const Row &row : group.rows) {
            read = qint64(quint64(read) + quint64(row.read));
            written = qint64(quint64(written) + quint64(row.written));
            up += row.up;
            down += row.down;
            measured = measured || !row.isNew;
        }
        std::stable_sort(group.rows.begin(), group.rows.end(),
            [&](const Row &a, const Row &b) { return before(rowValue(a), rowValue(b)); });
        const Value first = rowValue(group.rows.first());
        switch (options.order) {
        case Order::ClientAddress:
            break;
        case Order::Url:
            group.value = 0;
            group.text = first.text;
            break;
        case Order::SecondsAgo:
            group.value = first.number;
            break;
        case Order::Uploaded:
            group.value = read;
            break;
        case Order::Downloaded:
            group.value = written;
            break;
        case Order::UploadSpeed:
            group.value = up;
            group.none = !measured || std::isnan(up);
            break;
        case Order::DownloadSpeed:
            group.value = down;
            group.none = !measured || std::isnan(down);
            break;
        case Order::Connections:
            group.value = group.rows.size();
            break;
        }
        // The subtotal, kept until the rows are written.
        group.key = FormatSize(read) + '\t' + FormatSize(written) + '\t' + FormatSpeed(up) + '\t'
            + FormatSpeed(down);
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const Group &a, const Group &b) {
        return before({a.none, a.value, a.text}, {b.none, b.value, b.text});
    });

    qsizetype count = 2;
    for (const Group &group : groups)
        count += group.rows.size() + 2;
    m_grid.resize(count);
    int r = 2;
    for (const Group &group : groups) {
        setCell(0, r++, "     " + group.header);
        for (const Row &row : group.rows) {
            setCell(0, r, Field(row.text, 3));
            setCell(1, r, Field(row.text, 4));
            setCell(2, r, FormatSize(row.read));
            setCell(3, r, FormatSize(row.written));
            setCell(4, r, FormatFixed2(row.seconds));
            setCell(5, r, row.isNew ? QByteArray("new") : FormatSpeed(row.up));
            setCell(6, r, row.isNew ? QByteArray("new") : FormatSpeed(row.down));
            ++r;
        }
        const QList<QByteArray> sums = group.key.split('\t');
        setCell(2, r, sums[0]);
        setCell(3, r, sums[1]);
        setCell(5, r, sums[2]);
        setCell(6, r, sums[3]);
        ++r;
    }
    setCell(2, 1, FormatSize(totalRead));
    setCell(3, 1, FormatSize(totalWritten));
    setCell(5, 1, FormatSpeed(totalUp));
    setCell(6, 1, FormatSpeed(totalDown));
}
