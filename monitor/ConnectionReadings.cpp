// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionReadings.h"

#include "ClientAddress.h"
#include "ConnectionMeasure.h"
#include "LabelledRecords.h"
#include "ReportBlocks.h"
#include "util/DecimalSeparator.h"

#include <QSet>
#include <numeric>

// Reads a whole report into per-connection readings with totals, and into a snapshot for measuring
// the next report. ReadConnections first moves the report into the shared records, parses it
// there, drops the records with unreadable numbers, and then measures each one left against the
// previous snapshot. The texts in the readings are views, so the storage behind the records must
// outlive their use.
QByteArrayView ClientOfPeer(QByteArrayView peer)
{
    if (peer.startsWith('[')) {
        const qsizetype close = peer.indexOf(']');
        return close < 0 ? peer.sliced(1) : peer.sliced(1, close - 1);
    }
    const qsizetype colon = IsIPv6Peer(peer) ? peer.lastIndexOf(':') : peer.indexOf(':');
    return colon < 0 ? peer : peer.first(colon);
}

ConnectionReadings ReadConnections(QByteArray report, const ConnectionSnapshot &previous)
{
    const DecimalSeparatorScope separator; // one look at the locale for all the numbers
    auto records = std::make_shared<ConnectionRecords>();
    records->report = std::move(report);
    // Room for all the records at once, as the grid's reading makes it (ActiveRequests.cpp).
    records->records.reserve(size_t(records->report.size() / 400));
    ConnectionReadings readings;
    readings.badBlocks = ReadLabelledRecords(records->report, *records);

    // A record whose numbers do not read is a bad block too: it can neither be counted nor
    // measured against.
    std::vector<ConnectionRecord> &list = records->records;
    // Comes before the order and the measures are built, because both go by a record's place in
    // the list. The records that stay keep their order.
    const auto unreadable = std::remove_if(list.begin(), list.end(),
        [](const ConnectionRecord &record) { return record.unreadable != 0; });
    readings.badBlocks += int(list.end() - unreadable);
    list.erase(unreadable, list.end());
    records->order.resize(list.size());
    std::iota(records->order.begin(), records->order.end(), quint32(0));

    readings.connections.reserve(list.size());
    records->measures.reserve(list.size());
    QSet<QByteArrayView> clients;
    for (const ConnectionRecord &record : list) {
        const ConnectionMeasure measure = MeasureConnection(record, previous);
        records->measures.push_back(measure); // a merged grid takes them as they are
        ConnectionReading reading;
        reading.kid = record.kid;
        reading.id = record.id;
        reading.start = record.start;
        reading.peer = record.peer;
        reading.client = ClientOfPeer(record.peer);
        reading.user = IsNoUser(record.user) ? QByteArrayView() : record.user;
        reading.uri = record.uri;
        reading.uploaded = record.bytesRead;
        reading.downloaded = record.bytesWritten;
        reading.outSize = record.outSize;
        reading.seconds = double(record.seconds);
        reading.uploadSpeed = measure.upload;
        reading.downloadSpeed = measure.download;
        reading.isNew = measure.isNew;
        readings.connections.push_back(reading);
        clients.insert(reading.client);
        readings.uploadSpeed += reading.uploadSpeed;
        readings.downloadSpeed += reading.downloadSpeed;
    }
    readings.clients = clients.size();
    // Done last, since the list used above is a reference into these records and the move gives up
    // this function's hold on them.
    readings.snapshot = ConnectionSnapshot(std::move(records));
    return readings;
}
