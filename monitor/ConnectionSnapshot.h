// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ClientAddress.h"
#include "ReportBlocks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <memory>
#include <vector>

using ConnectionIdHead = std::array<quint64, 2>;
ConnectionIdHead ConnectionIdHeadOf(QByteArrayView id);

// One connection of an active_requests report, as the analysis read it from its block.
//
// A connection is known by its worker (kid), its id and when its request began (start): Squid's
// id is a memory address and is given to a new connection as soon as the old one ends, so the id
// alone would measure a new connection against an old one. Laid out so that finding a record by
// its key and measuring it against the one found read their first 64 bytes and nothing else, for
// ids and starts as Squid writes them.
struct ConnectionRecord
{
    enum Unreadable : quint8 { ReadUnreadable = 1, WrittenUnreadable = 2, SecondsUnreadable = 4 };

    // The id's first 16 bytes (zeros after a shorter one), so that a record is found by its id
    // without reading the report it came from: Squid's ids are shorter.
    ConnectionIdHead idHead {};
    // The start as Squid writes it, "start 1700000000.123456 ", as one number (StartValueOf); 0
    // for any other text, which is then compared as the text it is.
    quint64 startValue = 0;
    // The numbers, where they read (see `unreadable`).
    qint64 bytesRead = 0; // what the proxy has read from the client
    qint64 bytesWritten = 0; // what it has written to the client
    int kid = NoKid; // the worker whose frame holds the block
    quint16 idSize = 0; // the id's size, 65535 for any longer
    quint8 unreadable = 0; // Unreadable bits: the numbers that are not numbers
    ClientKeyValue::Family family = ClientKeyValue::Family::IPv4; // of the client's key
    long double seconds = 0; // since the request began

    // The rest of the client's key (ClientKeyValue; the text of an Other key is in its extra).
    quint64 keyHigh = 0;
    quint64 keyLow = 0;
    qint32 extra = -1; // its ConnectionExtra in ConnectionRecords::extras, or -1
    quint16 source = 0; // in a merged set, its proxy (ConnectionRecords::sourceNames); else 0
    // What the grid shows and the next report is measured by, as the report writes it: views into
    // the report, or into the record's own text where one of its texts held a tab
    // (ConnectionExtra).
    QByteArrayView id;
    QByteArrayView peer; // the client's address and port
    QByteArrayView uri;
    QByteArrayView bytesReadText;
    QByteArrayView bytesWrittenText;
    QByteArrayView secondsText;
    // The start line up to its "(": "start 1700000000.123456 " (a view into the report).
    QByteArrayView start;
    // The block's user name as the report writes it ("-" for none; empty without a username
    // line). Not one of the record's texts: it neither sorts nor moves with a tab.
    QByteArrayView user;
    // The request's own reply bytes so far, "out.size" (headers included; on a kept-alive
    // connection, this request's alone), as the numeric reading reads it; -1 where the block has
    // no such number, and in the grid's reading, which has no use for it.
    qint64 outSize = -1;
};

// What the analysis works out for one connection against the previous report: its speeds, and
// the bytes it moved since then for the speed history (SpeedFeed.h). With the record's own byte
// counts beside them, so that rows made in the grid's order read nothing else of the record.
struct ConnectionMeasure
{
    double upload = 0; // bytes per second; 0 for a new connection
    double download = 0;
    // Bytes read and written since the previous report, 0 where they fell (a reused connection
    // id); for a new connection all of them (a negative count as 0).
    qint64 moved = 0;
    qint64 bytesRead = 0; // the record's
    qint64 bytesWritten = 0;
    bool isNew = true; // not in the previous report
    quint8 unreadable = 0; // the record's ConnectionRecord::Unreadable bits
};

// What a few records need besides: a client key that is a text, and for a record one of whose
// texts holds a tab, the record as one text. Such a tab moves the texts after it along, as the
// fields of a tab-separated record move: the record's texts are then its first seven fields at
// tabs, and it sorts by the whole text.
struct ConnectionExtra
{
    QByteArray keyText; // Other keys
    QByteArray joined; // key, id, peer, URI, bytes read, bytes written, seconds, each with a tab
    QByteArrayView groupKey; // the key as the record's first field
};

// The records of one report, and the report they point into; or, merged, the records of the last
// reports of several proxies, each record's `source` naming its proxy, in the proxies' order and
// each proxy's records in its report's order.
struct ConnectionRecords
{
    QByteArray report; // empty when merged
    std::vector<ConnectionRecord> records; // in the report's order
    std::vector<quint32> order; // the records in the grid's order
    std::vector<ConnectionExtra> extras;
    // By record, what each was measured as against its previous report, when the reading that
    // made them worked it out (ReadConnections, a merge); empty otherwise: the analysis measures.
    std::vector<ConnectionMeasure> measures;
    // Merged: the proxies' names by source, and the reports the records point into (only the
    // texts: each proxy's own records can go once its next report is read).
    std::vector<QByteArray> sourceNames;
    std::vector<QByteArray> reports;
    // Merged: the sources whose reports an earlier merge counted already, by source.
    std::vector<quint8> repeatedSources;

    bool isMerged() const { return !sourceNames.empty(); }
    // Whether the bytes a source's connections moved count for the speed history: not again for
    // a report an earlier merge counted.
    bool countsMoves(quint16 source) const
    {
        return source >= repeatedSources.size() || !repeatedSources[source];
    }
};

// The records of the last report analysed to its end: the next report's speeds are measured
// against them, and the detail panel reads its report. A plain value, cheap to copy and safe to
// hand to another thread: what it holds never changes.
class ConnectionSnapshot
{
public:
    ConnectionSnapshot() = default; // no report analysed yet
    explicit ConnectionSnapshot(std::shared_ptr<const ConnectionRecords> records);

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    // The whole report as it came (RawReport).
    QByteArray report() const;
    // In the report's order.
    const std::vector<ConnectionRecord> &records() const;
    // The records with their extras and the report, for merging several proxies' snapshots; null
    // for an empty snapshot.
    std::shared_ptr<const ConnectionRecords> recordSet() const;

    // The first record in the grid's order with the kid, id and start of `record`, or null.
    const ConnectionRecord *find(const ConnectionRecord &record) const;
    // The same for each of `records`, in much less time where they come in much the order the
    // snapshot's records do, as a proxy lists its connections.
    std::vector<const ConnectionRecord *> findAll(
        const std::vector<ConnectionRecord> &records) const;

    // Whether both are the very same snapshot.
    bool sameAs(const ConnectionSnapshot &other) const { return m_data == other.m_data; }

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

// The number a start text is known by: for "start " followed by the seconds (one to twelve digits,
// no leading zero) and a point and six digits and a blank, the seconds times a million plus the
// microseconds, plus one; 0 for any other text. Two texts with a number are equal exactly when
// their numbers are.
quint64 StartValueOf(QByteArrayView start);
