// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

// One line of a Squid access log, as bytes read into values: nothing is copied, every text is a
// view into the line. Two formats are read, told apart by their first field:
//
//   kelmaro: logformat kelmaro %sn %.6tS %tr %>a %>p %un %Ss/%03>Hs %>st %<st %rm %ru
//       the line's number in its log, the request's start to the microsecond (the same number
//       as active_requests' "start" line), the time taken in milliseconds, the client's address
//       and port, the user name, Squid's result code and the HTTP status, the sizes of the
//       request and of the reply (headers included), the method and the URL. Fields after the
//       URL are taken and left unread. Squid writes %un as the name is: one with blanks in it
//       spans several fields, and ends at the result code.
//   squid: Squid's native format,
//       time elapsed client code/status bytes method URL user hierarchy/from type
//       with the time the line was written to the millisecond and the fields apart by one or
//       more blanks. It has no client port and no request size; the start is time − elapsed,
//       to the millisecond; the user name comes escaped as a URL escapes it (%20 for a blank).
enum class AccessLogFormat { Kelmaro, Squid };

struct AccessLogRecord
{
    AccessLogFormat format = AccessLogFormat::Kelmaro;
    qint64 sequence = -1; // %sn; -1 where the format has none
    qint64 startMicros = 0; // since the epoch; the squid format's to the millisecond
    qint64 elapsedMillis = 0; // %tr: from the request's start to its end (0 for a negative one)
    QByteArrayView client; // %>a
    int clientPort = -1; // %>p; -1 where the format has none or Squid wrote "-"
    // The user name as the line writes it: raw in the kelmaro format, escaped in the squid one;
    // empty for none ("-").
    QByteArrayView user;
    QByteArrayView resultCode; // %Ss: "TCP_MISS", "TCP_TUNNEL_ABORTED", "NONE_NONE", ...
    int httpStatus = 0; // %>Hs; 0 for none ("000")
    qint64 requestBytes = -1; // %>st; -1 where the format has none
    qint64 replyBytes = 0; // %<st
    QByteArrayView method; // "GET", "CONNECT", "-"
    QByteArrayView url; // as Squid escapes it: no blank in it
};

// The reading of one line: the record, or what is wrong with the line.
struct AccessLogReading
{
    AccessLogRecord record;
    const char *fault = nullptr; // a few words, static; null when the line reads

    bool ok() const { return fault == nullptr; }
};

// Reads `line` (without its line feed) in the format its first field names. Never throws; a
// line that is neither format, has a field that does not read or a number out of range, comes
// back with its fault.
AccessLogReading ReadAccessLogLine(QByteArrayView line);
