#include "ActiveRequests.h"

#include "ClientAddress.h"
#include "ConnectionRecord.h"
#include "ReportBlocks.h"
#include "util/MyUtils.h"
#include "util/ValueFormats.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int ColumnCount = 7;
// The grid has this many rows from the start of an analysis until it has come through, so that
// a failed analysis leaves a short grid rather than rows of the previous one.
constexpr int RowsWhileFilling = 5;

const char *const Titles[ColumnCount] = { "Peer",     "URL",      "UL",       "DL",
                                          "Sec. ago", "UL Speed", "DL Speed" };

// ---- Reading ----------------------------------------------------------------------------------

// The text of `piece` from the character `skip` places after the first character of the first
// `label`: the number behind "read " or "wrote ". Without the label it is cut from character
// `skip` on, and the conversion then fails on whatever stands there.
QByteArrayView NumberAfter(QByteArrayView piece, const char *label, qsizetype skip)
{
    const qsizetype position = piece.indexOf(label) + 1; // 1-based, 0 when missing
    return ViewFrom(piece, position + skip);
}

// What stands between the first "(" and the blank before the first "seconds".
QByteArrayView SecondsText(const QByteArray &line)
{
    const qsizetype open = line.indexOf('(') + 1; // 1-based, 0 when missing
    const qsizetype word = line.indexOf("seconds") + 1;
    const qsizetype count = word - open - 2;
    return count > 0 ? ViewFrom(line, open + 1).first(std::min(count, line.size() - open))
                     : QByteArrayView();
}

// Where the seven fields of a record end: the index of the tab after each. Every record made here
// has one, so the fields can be taken again without a search.
struct FieldEnds
{
    std::array<qsizetype, 7> tab;
};

FieldEnds EndsOf(const QByteArray &record)
{
    FieldEnds ends {};
    qsizetype at = -1;
    for (qsizetype &tab : ends.tab)
        tab = at = record.indexOf('\t', at + 1);
    return ends;
}

QByteArrayView FieldAt(const QByteArray &record, const FieldEnds &ends, int field)
{
    const qsizetype begin = field == 0 ? 0 : ends.tab[field - 1] + 1;
    return QByteArrayView(record.constData() + begin, ends.tab[field] - begin);
}

RecordFields FieldsAt(const QByteArray &record, const FieldEnds &ends)
{
    return { FieldAt(record, ends, 0), FieldAt(record, ends, 1), FieldAt(record, ends, 2),
             FieldAt(record, ends, 3), FieldAt(record, ends, 4), FieldAt(record, ends, 5),
             FieldAt(record, ends, 6) };
}

void ReadRecords(const TextList &lines, TextList &records, std::vector<FieldEnds> &ends)
{
    records.clear();
    ends.clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &first = lines[i];
        if (!IsConnectionLine(first) || HasNoConnection(lines, i))
            continue;
        // The lines are taken by their place in the block, in this order, so that a block cut
        // short reports its first missing line.
        const BlockLayout layout = LayoutOf(lines, i);
        const QByteArray &addressLine = LineAt(lines, i + layout.address);
        const QByteArrayView peer = PeerOf(addressLine);
        const QByteArray key = ClientKey(addressLine, peer);
        const QByteArrayView uri = ViewFrom(LineAt(lines, i + layout.uri), 5);
        // The pieces of the counts line at its commas, the line's end closing the last.
        const QByteArrayView readPiece = FieldOf(lines[i + 1], 2, ',');
        const QByteArrayView writtenPiece = FieldOf(lines[i + 1], 3, ',');
        const QByteArrayView seconds = SecondsText(LineAt(lines, i + layout.start));
        records.append(
            MakeRecord({ key, ViewFrom(first, 13), peer, uri, NumberAfter(readPiece, "read", 5),
                         NumberAfter(writtenPiece, "wrote", 6), seconds }));
        // A tab in a field (in a URI, say) moves the later fields, as it does for ExtractField.
        ends.push_back(EndsOf(records.last()));
    }
}

// ---- Sorting ----------------------------------------------------------------------------------

inline uchar FoldCase(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}

// Byte order with ASCII letter case ignored. The record starts with its client key, so the
// records of one client come together and the clients in key order.
bool LessIgnoringCase(const QByteArray &a, const QByteArray &b)
{
    const char *p = a.constData();
    const char *q = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (;;) {
        // Records of one client share their first twenty or so bytes: skip equal words first.
        for (quint64 x, y; i + 8 <= n; i += 8) {
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, q + i, 8);
            if (x != y)
                break;
        }
        while (i < n && p[i] == q[i])
            ++i;
        if (i == n)
            return a.size() < b.size();
        const uchar x = FoldCase(uchar(p[i]));
        const uchar y = FoldCase(uchar(q[i]));
        if (x != y)
            return x < y;
        ++i;
    }
}

void SortRecords(TextList &records, std::vector<FieldEnds> &ends)
{
    std::vector<qsizetype> order(size_t(records.size()));
    std::iota(order.begin(), order.end(), 0);
    // Stable: records that differ only in letter case keep their order in the report, so the
    // rows, and which of two records with one connection id the next report is measured against,
    // never depend on how the sort happens to move equal elements.
    std::stable_sort(order.begin(), order.end(), [&records](qsizetype a, qsizetype b) {
        return LessIgnoringCase(records[a], records[b]);
    });
    TextList sortedRecords;
    sortedRecords.reserve(records.size());
    std::vector<FieldEnds> sortedEnds;
    sortedEnds.reserve(ends.size());
    for (const qsizetype k : order) {
        sortedRecords.append(std::move(records[k]));
        sortedEnds.push_back(ends[size_t(k)]);
    }
    records = std::move(sortedRecords);
    ends = std::move(sortedEnds);
}

// ---- Filling ----------------------------------------------------------------------------------

// The previous snapshot by connection id; the first record in its order wins.
class PreviousIndex
{
public:
    explicit PreviousIndex(const TextList &previous)
    {
        m_records.reserve(previous.size());
        // From the last record to the first, so that an id's first record is the one that stays.
        for (auto it = previous.crbegin(); it != previous.crend(); ++it)
            m_records.insert(SplitRecord(*it, 2).id, &*it);
    }

    const QByteArray *find(QByteArrayView id) const { return m_records.value(id, nullptr); }

private:
    QHash<QByteArrayView, const QByteArray *> m_records; // views into the previous records
};

// The grid's rows: the header, the grand total, and per client a group header, its record rows
// and a subtotal.
int RowCount(const TextList &records, const std::vector<FieldEnds> &ends)
{
    int rows = 2;
    QByteArrayView lastKey;
    for (qsizetype k = 0; k < records.size(); ++k) {
        const QByteArrayView key = FieldAt(records[k], ends[size_t(k)], 0);
        if (k == 0 || key != lastKey)
            rows += 2;
        ++rows;
        lastKey = key;
    }
    return rows;
}

// Sums wrap around on overflow rather than being undefined.
qint64 Plus(qint64 a, qint64 b)
{
    return qint64(quint64(a) + quint64(b));
}

qint64 Minus(qint64 a, qint64 b)
{
    return qint64(quint64(a) - quint64(b));
}

struct Sums
{
    qint64 read = 0;
    qint64 written = 0;
    double upload = 0;
    double download = 0;

    void add(qint64 r, qint64 w, double up, double down)
    {
        read = Plus(read, r);
        written = Plus(written, w);
        upload += up;
        download += down;
    }
};

// The texts of columns 2, 3, 5 and 6 of a row of sums.
struct SumTexts
{
    QByteArray read, written, upload, download;
};

SumTexts FormatSums(const Sums &sums)
{
    return { FormatSize(sums.read), FormatSize(sums.written), FormatSpeed(sums.upload),
             FormatSpeed(sums.download) };
}

void WriteSums(GridSink &grid, int row, const SumTexts &texts)
{
    grid.setCell(2, row, texts.read);
    grid.setCell(3, row, texts.written);
    grid.setCell(5, row, texts.upload);
    grid.setCell(6, row, texts.download);
}

// Done before the report is read, so that any error leaves the short, emptied grid.
void ClearGrid(GridSink &grid)
{
    grid.setRowCount(RowsWhileFilling);
    for (int row = 1; row < RowsWhileFilling; ++row)
        grid.clearRow(row);
}

void WriteRows(GridSink &grid, const TextList &records, const std::vector<FieldEnds> &ends,
               const TextList &previous)
{
    const PreviousIndex index(previous);
    const QByteArray noSpeed = FormatSpeed(0);
    const QByteArray isNew = QByteArrayLiteral("new");
    Sums group;
    Sums total;
    int groupSize = 0;
    // A client with one connection has the sums of that connection, so its subtotal row takes
    // the texts of the record row (with no speed where the record row says "new").
    SumTexts single;
    int row = 2;
    for (qsizetype k = 0; k < records.size(); ++k) {
        const RecordFields f = FieldsAt(records[k], ends[size_t(k)]);
        if (groupSize == 0) {
            grid.setCell(0, row++, "     " + ClientAddress(f.peer));
            group = Sums();
        }

        grid.setCell(0, row, f.peer);
        grid.setCell(1, row, f.uri);
        const qint64 read = StrToInt64(RawBytes(f.bytesRead));
        single.read = FormatSize(read);
        grid.setCell(2, row, single.read);
        const qint64 written = StrToInt64(RawBytes(f.bytesWritten));
        single.written = FormatSize(written);
        grid.setCell(3, row, single.written);
        const long double seconds = DotStrToFloat(RawBytes(f.seconds));
        grid.setCell(4, row, FormatFixed2(seconds));

        double upload = 0;
        double download = 0;
        single.upload = single.download = noSpeed;
        if (const QByteArray *before = index.find(f.id)) {
            const RecordFields p = SplitRecord(*before);
            const double dt = double(seconds - DotStrToFloat(RawBytes(p.seconds)));
            if (dt > 0) {
                // Differences in whole numbers, the division in the widest floating point.
                upload = double(Minus(read, StrToInt64(RawBytes(p.bytesRead))) / (long double)dt);
                download =
                    double(Minus(written, StrToInt64(RawBytes(p.bytesWritten))) / (long double)dt);
                single.upload = FormatSpeed(upload);
                single.download = FormatSpeed(download);
            }
            grid.setCell(5, row, single.upload);
            grid.setCell(6, row, single.download);
        } else {
            grid.setCell(5, row, isNew);
            grid.setCell(6, row, isNew);
        }
        group.add(read, written, upload, download);
        total.add(read, written, upload, download);
        ++groupSize;
        ++row;

        if (k + 1 == records.size() || FieldAt(records[k + 1], ends[size_t(k + 1)], 0) != f.key) {
            WriteSums(grid, row++, groupSize == 1 ? single : FormatSums(group));
            groupSize = 0;
        }
    }
    // Last, so that it stays empty when a record fails.
    WriteSums(grid, 1, FormatSums(total));
}

void FillGrid(GridSink &grid, const TextList &records, const std::vector<FieldEnds> &ends,
              const TextList &previous)
{
    for (int column = 0; column < ColumnCount; ++column)
        grid.setCell(column, 0, Titles[column]);
    // All rows at once, which a view's model takes far better than one at a time. A record that
    // fails takes the grid back to its five rows, keeping what rows 1 to 4 got before the error;
    // the error goes on as it came.
    grid.setRowCount(RowCount(records, ends));
    try {
        WriteRows(grid, records, ends, previous);
    } catch (...) {
        grid.setRowCount(RowsWhileFilling);
        throw;
    }
}

} // namespace

void FillActiveRequests(GridSink &grid, const TextList &lines, RecordLists &lists)
{
    const DecimalSeparatorScope separator; // one look at the locale for all the numbers
    std::vector<FieldEnds> ends;
    ClearGrid(grid);
    ReadRecords(lines, lists.CurrentRecords, ends);
    SortRecords(lists.CurrentRecords, ends);
    FillGrid(grid, lists.CurrentRecords, ends, lists.PreviousRecords);
    lists.PreviousRecords = lists.CurrentRecords;
    lists.RawReport = lines;
}
