// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArrangedRows.h"

#include "ClientAddress.h"
#include "ConnectionMeasure.h"
#include "ReportBlocks.h"
#include "util/AsciiChars.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

using Order = AnalysisOptions::Order;
using Grouping = AnalysisOptions::Grouping;

// The filter's text, letter case folded as CompareAsciiFolded does; with a character outside
// Latin-1 (the grid shows the report's bytes as Latin-1) it matches nothing.
class TextFilter
{
public:
    explicit TextFilter(const QString &text)
    {
        m_folded.reserve(text.size());
        for (const QChar c : text) {
            if (c.unicode() > 0xFF) {
                m_never = true;
                break;
            }
            m_folded += char(FoldAsciiCase(uchar(c.unicode())));
        }
    }

    // Whether `text` holds the filter's text, letter case ignored.
    bool foundIn(QByteArrayView text) const
    {
        if (m_never)
            return false;
        const qsizetype n = m_folded.size();
        const uchar first = uchar(m_folded[0]);
        const char *p = text.data();
        for (qsizetype i = 0; i + n <= text.size(); ++i) {
            if (FoldAsciiCase(uchar(p[i])) != first)
                continue;
            qsizetype k = 1;
            while (k < n && FoldAsciiCase(uchar(p[i + k])) == uchar(m_folded[k]))
                ++k;
            if (k == n)
                return true;
        }
        return false;
    }

private:
    QByteArray m_folded; // not empty: an empty filter shows everything and is not made
    bool m_never = false;
};

// ---- Sort keys --------------------------------------------------------------------------------

// A speed, or none ("new", or a sum that is no number): none comes after every speed.
struct SpeedKey
{
    double value;
    bool none;
};
struct WholeKey
{
    qint64 value;
};
struct RealKey
{
    double value;
};
struct TextKey
{
    QByteArrayView text;
};

template<class T> int CompareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
int Compare(const SpeedKey &a, const SpeedKey &b)
{
    return CompareValues(a.value, b.value);
}
int Compare(const WholeKey &a, const WholeKey &b)
{
    return CompareValues(a.value, b.value);
}
int Compare(const RealKey &a, const RealKey &b)
{
    return CompareValues(a.value, b.value);
}
int Compare(const TextKey &a, const TextKey &b)
{
    return CompareAsciiFolded(a.text, b.text);
}

template<class Key> bool IsNone(const Key &)
{
    return false;
}
template<> bool IsNone(const SpeedKey &key)
{
    return key.none;
}

// A connection or a group with its key: `place` decides between equal keys (the address order),
// `item` is the record or the group.
template<class Key> struct Keyed
{
    Key key;
    quint32 place;
    quint32 item;
};

template<class Key> struct KeyedOrder
{
    bool descending;

    bool operator()(const Keyed<Key> &a, const Keyed<Key> &b) const
    {
        const bool noneA = IsNone(a.key);
        const bool noneB = IsNone(b.key);
        if (noneA != noneB)
            return noneB;
        if (!noneA) {
            if (const int order = Compare(a.key, b.key))
                return descending ? order > 0 : order < 0;
        }
        return a.place < b.place;
    }
};

// A group's name as the history keys it: a proxy's name is the user's own text (UTF-8), the
// others the report's bytes, shown as Latin-1.
QString GroupKeyText(Grouping grouping, const QByteArray &name)
{
    return grouping == Grouping::Proxy ? QString::fromUtf8(name) : QString::fromLatin1(name);
}

// ---- Groups -----------------------------------------------------------------------------------

struct Group
{
    ConnectionSums sums; // of the connections shown
    quint32 shown = 0;
    quint32 begin = 0; // its connections' place in Work::members
    quint32 header = 0; // the record its header names: its first shown one in address order
    quint32 place = 0; // in the address order of groups (Order::ClientAddress, ascending)
    bool measured = false; // a shown connection has speeds
    // Over every connection, for the speed history.
    double download = 0;
    qint64 moved = 0;
};

struct Member
{
    quint32 record;
    quint32 place; // in the address order
};

struct Work
{
    const std::vector<ConnectionRecord> &records;
    const std::vector<ConnectionMeasure> &measures; // by record
    std::vector<Group> groups;
    std::vector<Member> members; // the shown connections, a group's together, in address order
    ConnectionSums total; // of the connections shown
};

// Numbers the groups of the grouping in use, in `groupOf` by record, and gives each its place in
// the address order of groups and a record that names it.
void FormGroups(Work &work, const ConnectionRecords &set, const std::vector<quint8> &groupStarts,
    Grouping grouping, std::vector<quint32> &groupOf, std::vector<quint32> &names)
{
    const std::vector<ConnectionRecord> &records = set.records;
    if (grouping == Grouping::Proxy) {
        // One group per proxy (source), in the order of their names, then as they are listed.
        const size_t sources = std::max<size_t>(1, set.sourceNames.size());
        std::vector<qint64> first(sources, -1);
        for (size_t i = 0; i < records.size(); ++i) {
            if (first[records[i].source] < 0)
                first[records[i].source] = qint64(i);
        }
        std::vector<quint32> ids(sources, 0);
        for (size_t p = 0; p < sources; ++p) {
            if (first[p] >= 0) {
                ids[p] = quint32(names.size());
                names.push_back(quint32(first[p]));
            }
        }
        for (size_t i = 0; i < records.size(); ++i)
            groupOf[i] = ids[records[i].source];
        std::vector<quint32> byName(names.size());
        for (size_t g = 0; g < byName.size(); ++g)
            byName[g] = quint32(g);
        std::stable_sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) {
            const QByteArray x = GroupName(grouping, records[names[a]], set);
            const QByteArray y = GroupName(grouping, records[names[b]], set);
            if (const int order = CompareAsciiFolded(x, y))
                return order < 0;
            return x.compare(y) < 0;
        });
        work.groups.resize(names.size());
        for (size_t rank = 0; rank < byName.size(); ++rank)
            work.groups[byName[rank]].place = quint32(rank);
        return;
    }
    if (grouping == Grouping::ClientAddress) {
        for (size_t k = 0; k < set.order.size(); ++k) {
            if (groupStarts[k])
                names.push_back(set.order[k]);
            groupOf[set.order[k]] = quint32(names.size() - 1);
        }
        work.groups.resize(names.size());
        for (size_t g = 0; g < names.size(); ++g)
            work.groups[g].place = quint32(g);
        return;
    }

    // One group per user name, in the order of the report at first; "-" and none are one.
    QHash<QByteArrayView, quint32> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        const QByteArrayView user = IsNoUser(records[i].user) ? QByteArrayView() : records[i].user;
        const auto known = ids.constFind(user);
        if (known != ids.constEnd()) {
            groupOf[i] = *known;
            continue;
        }
        groupOf[i] = quint32(names.size());
        ids.insert(user, groupOf[i]);
        names.push_back(quint32(i));
    }
    // Their address order: by the name the header shows, letter case ignored, then as written.
    std::vector<quint32> byName(names.size());
    for (size_t g = 0; g < byName.size(); ++g)
        byName[g] = quint32(g);
    const auto shownName = [&](quint32 g) {
        const QByteArrayView user = records[names[g]].user;
        return IsNoUser(user) ? QByteArrayView(NoUserName) : user;
    };
    std::sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) {
        const QByteArrayView x = shownName(a);
        const QByteArrayView y = shownName(b);
        if (const int order = CompareAsciiFolded(x, y))
            return order < 0;
        if (const int order = x.compare(y))
            return order < 0;
        return IsNoUser(records[names[a]].user) && !IsNoUser(records[names[b]].user);
    });
    work.groups.resize(names.size());
    for (size_t rank = 0; rank < byName.size(); ++rank)
        work.groups[byName[rank]].place = quint32(rank);
}

// Orders the connections of each group and the groups with the keys given, then writes the rows.
template<class Key, class ConnectionKey, class GroupKey>
void Arrange(ConnectionsTable &table, Work &work, bool descending, ConnectionKey connectionKey,
    GroupKey groupKey)
{
    const KeyedOrder<Key> order {descending};
    std::vector<Keyed<Key>> connections(work.members.size());
    for (size_t j = 0; j < work.members.size(); ++j) {
        const Member &m = work.members[j];
        connections[j] = {connectionKey(m), m.place, m.record};
    }
    std::vector<Keyed<Key>> groups;
    for (size_t g = 0; g < work.groups.size(); ++g) {
        const Group &group = work.groups[g];
        if (group.shown == 0)
            continue;
        const auto first = connections.begin() + group.begin;
        if (group.shown > 1)
            std::sort(first, first + group.shown, order);
        groups.push_back({groupKey(group, first->key), group.place, quint32(g)});
    }
    std::sort(groups.begin(), groups.end(), order);

    table.startRows();
    table.reserve(1 + connections.size() + 2 * groups.size());
    for (const Keyed<Key> &g : groups) {
        const Group &group = work.groups[g.item];
        table.append({RowKind::GroupHeader, ConnectionsTable::ColumnCount, false, group.header});
        const auto first = connections.begin() + group.begin;
        for (auto c = first; c != first + group.shown; ++c) {
            const ConnectionMeasure &measure = work.measures[c->item];
            table.append({RowKind::Connection, ConnectionsTable::ColumnCount, measure.isNew,
                c->item, measure.upload, measure.download});
        }
        table.append({RowKind::Subtotal, ConnectionsTable::ColumnCount, false,
            table.appendSums(group.sums)});
    }
    table.setTotal(work.total);
}

SpeedKey SpeedOf(const ConnectionMeasure &measure, double speed)
{
    return {speed, measure.isNew || std::isnan(speed)};
}

SpeedKey GroupSpeed(const Group &group, double speed)
{
    return {speed, !group.measured || std::isnan(speed)};
}

} // namespace

void FillArrangedRows(ConnectionsTable &table, const ConnectionRecords &set,
    const std::vector<quint8> &groupStarts, const std::vector<ConnectionMeasure> &measures,
    const AnalysisOptions &options, SpeedFeed *speeds)
{
    const std::vector<ConnectionRecord> &records = set.records;
    const std::vector<quint32> &order = set.order;
    Work work {records, measures, {}, {}, {}};

    // A number that does not read fails the analysis, the first in address order first.
    const auto unreadable = [](const ConnectionMeasure &m) {
        return m.unreadable != 0;
    };
    if (std::any_of(measures.begin(), measures.end(), unreadable)) {
        for (const quint32 index : order) {
            if (records[index].unreadable)
                RaiseUnreadable(records[index]);
        }
    }

    std::vector<quint32> groupOf(records.size());
    std::vector<quint32> names; // by group: a record that names it
    FormGroups(work, set, groupStarts, options.grouping, groupOf, names);

    // What the filter lets through, in the report's order too.
    std::vector<quint8> shown;
    if (!options.filter.isEmpty()) {
        const TextFilter filter(options.filter);
        shown.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const ConnectionRecord &r = records[i];
            shown[i] = filter.foundIn(r.peer) || filter.foundIn(r.user) || filter.foundIn(r.uri);
        }
    }

    // Merged, a proxy's report an earlier merge counted moves nothing again; the records are read
    // for their proxy only where there is such a report.
    const bool allCountMoves = std::none_of(set.repeatedSources.begin(), set.repeatedSources.end(),
        [](quint8 repeated) { return repeated != 0; });

    // Sums in address order, as the default grid adds them up: the same totals to the last digit.
    double allUpload = 0;
    double allDownload = 0;
    quint32 shownCount = 0;
    for (const quint32 index : order) {
        const ConnectionMeasure &measure = work.measures[index];
        Group &group = work.groups[groupOf[index]];
        allUpload += measure.upload;
        allDownload += measure.download;
        group.download += measure.download;
        if (allCountMoves || set.countsMoves(records[index].source))
            group.moved = SaturatingAdd(group.moved, measure.moved);
        if (!shown.empty() && !shown[index])
            continue;
        if (group.shown++ == 0)
            group.header = index;
        group.sums.add(measure.bytesRead, measure.bytesWritten, measure.upload, measure.download);
        work.total.add(measure.bytesRead, measure.bytesWritten, measure.upload, measure.download);
        group.measured = group.measured || !measure.isNew;
        ++shownCount;
    }

    // The shown connections, each group's together, in address order within it.
    quint32 begin = 0;
    for (Group &group : work.groups) {
        group.begin = begin;
        begin += group.shown;
    }
    work.members.resize(shownCount);
    {
        std::vector<quint32> next(work.groups.size());
        for (size_t g = 0; g < work.groups.size(); ++g)
            next[g] = work.groups[g].begin;
        for (size_t k = 0; k < order.size(); ++k) {
            const quint32 index = order[k];
            if (shown.empty() || shown[index])
                work.members[next[groupOf[index]]++] = {index, quint32(k)};
        }
    }

    const bool descending = options.direction == Qt::DescendingOrder;
    const auto firstKey = [](const Group &, const auto &first) {
        return first;
    };
    switch (options.order) {
    case Order::ClientAddress:
        Arrange<WholeKey>(
            table, work, descending, [](const Member &m) { return WholeKey {m.place}; },
            [](const Group &g, WholeKey) { return WholeKey {g.place}; });
        break;
    case Order::Url:
        Arrange<TextKey>(
            table, work, descending,
            [&](const Member &m) { return TextKey {records[m.record].uri}; }, firstKey);
        break;
    case Order::Uploaded:
        Arrange<WholeKey>(
            table, work, descending,
            [&](const Member &m) { return WholeKey {records[m.record].bytesRead}; },
            [](const Group &g, WholeKey) { return WholeKey {g.sums.bytesRead}; });
        break;
    case Order::Downloaded:
        Arrange<WholeKey>(
            table, work, descending,
            [&](const Member &m) { return WholeKey {records[m.record].bytesWritten}; },
            [](const Group &g, WholeKey) { return WholeKey {g.sums.bytesWritten}; });
        break;
    case Order::SecondsAgo:
        Arrange<RealKey>(
            table, work, descending,
            [&](const Member &m) { return RealKey {double(records[m.record].seconds)}; }, firstKey);
        break;
    case Order::UploadSpeed:
        Arrange<SpeedKey>(
            table, work, descending,
            [&](const Member &m) {
                const ConnectionMeasure &measure = work.measures[m.record];
                return SpeedOf(measure, measure.upload);
            },
            [](const Group &g, SpeedKey) { return GroupSpeed(g, g.sums.upload); });
        break;
    case Order::DownloadSpeed:
        Arrange<SpeedKey>(
            table, work, descending,
            [&](const Member &m) {
                const ConnectionMeasure &measure = work.measures[m.record];
                return SpeedOf(measure, measure.download);
            },
            [](const Group &g, SpeedKey) { return GroupSpeed(g, g.sums.download); });
        break;
    case Order::Connections:
        Arrange<WholeKey>(
            table, work, descending, [](const Member &) { return WholeKey {0}; },
            [](const Group &g, WholeKey) { return WholeKey {g.shown}; });
        break;
    case Order::Proxy:
        Arrange<TextKey>(
            table, work, descending,
            [&](const Member &m) {
                const quint16 source = records[m.record].source;
                return TextKey {source < set.sourceNames.size()
                        ? QByteArrayView(set.sourceNames[source])
                        : QByteArrayView()};
            },
            firstKey);
        break;
    }
    table.setConnectionCounts(shownCount, qsizetype(records.size()));

    if (!speeds)
        return;
    speeds->totalDownload = allDownload;
    speeds->totalUpload = allUpload;
    for (size_t g = 0; g < work.groups.size(); ++g) {
        const Group &group = work.groups[g];
        if (group.download != 0 || group.moved != 0)
            speeds->keys.append({GroupKeyText(options.grouping,
                                     GroupName(options.grouping, records[names[g]], set)),
                group.download, group.moved});
    }
}
