// SPDX-License-Identifier: GPL-3.0-or-later
// An access log's lines read into values, the kinds of request they name, the bytes cut into
// lines however they come, and the ledger that joins the lines with the polls: every byte of a
// request counted once, live while it runs and exact once its line has come, whatever order the
// polls and the lines come in, in bounded memory.
#include "MadeUpBlocks.h"
#include "exporter/AccessLogLine.h"
#include "exporter/LogLineReader.h"
#include "exporter/LogSequences.h"
#include "exporter/RequestKinds.h"
#include "exporter/RequestLedger.h"

#include <QMap>
#include <QTest>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A record as one text: format|sequence|start|elapsed|client|port|user|code|status|sizes|method|
// url, or "fault: ..." for a line that does not read.
QByteArray Summary(QByteArrayView line)
{
    const AccessLogReading reading = ReadAccessLogLine(line);
    if (!reading.ok())
        return "fault: " + QByteArray(reading.fault);
    const AccessLogRecord &r = reading.record;
    return QByteArrayList {r.format == AccessLogFormat::Kelmaro ? "kelmaro" : "squid",
        QByteArray::number(r.sequence), QByteArray::number(r.startMicros),
        QByteArray::number(r.elapsedMillis), r.client.toByteArray(),
        QByteArray::number(r.clientPort), r.user.toByteArray(), r.resultCode.toByteArray(),
        QByteArray::number(r.httpStatus),
        QByteArray::number(r.requestBytes) + '/' + QByteArray::number(r.replyBytes),
        r.method.toByteArray(), r.url.toByteArray()}
        .join('|');
}

// A block of the request from `peer` begun at `start`: its reply so far and its connection's
// read count.
TextList Request(const QByteArray &peer, const QByteArray &start, qint64 outSize, qint64 read = 200,
    const QByteArray &uri = "http://origin.example/file", const QByteArray &user = "alice")
{
    TextList block = StartedAt(start,
        CurrentBlock("0x55aee238a3b8",
            "read " + QByteArray::number(read) + ", wrote " + QByteArray::number(outSize), peer,
            uri, "1.000000", user));
    for (QByteArray &line : block) {
        if (line.startsWith("out.offset "))
            line = "out.offset 0, out.size " + QByteArray::number(outSize);
    }
    return block;
}

// What happens to the ledger, in order: "poll" with a report, "line" with a log line, or
// "wait N" seconds.
struct Event
{
    QByteArray kind;
    QByteArray text;
};
using Events = QList<Event>;

Event Poll(std::initializer_list<TextList> blocks)
{
    return {"poll", Report(blocks)};
}
Event Line(const QByteArray &line)
{
    return {"line", line};
}
Event Wait(int seconds)
{
    return {"wait", QByteArray::number(seconds)};
}

// The kelmaro line of a request: number, start, client, port, result, request and reply sizes.
QByteArray KelmaroLine(int sequence, const QByteArray &start, const QByteArray &client, int port,
    const QByteArray &result, qint64 requestBytes, qint64 replyBytes,
    const QByteArray &method = "GET", const QByteArray &url = "http://origin.example/file",
    const QByteArray &user = "alice")
{
    return QByteArray::number(sequence) + ' ' + start + " 1200 " + client + ' '
        + QByteArray::number(port) + ' ' + user + ' ' + result + ' '
        + QByteArray::number(requestBytes) + ' ' + QByteArray::number(replyBytes) + ' ' + method
        + ' ' + url;
}

// What each client moved over the events, "client=downloaded/uploaded ...", then the lines'
// results in order.
QByteArray Run(const Events &events, RequestLedger &ledger)
{
    QMap<QByteArray, QPair<quint64, quint64>> totals;
    QByteArrayList results;
    Clock::time_point now {};
    for (const Event &event : events) {
        now += 1s;
        if (event.kind == "wait") {
            now += std::chrono::seconds(event.text.toInt());
        } else if (event.kind == "poll") {
            const ConnectionReadings readings = ReadConnections(event.text, {});
            for (const MovedBytes &moved : ledger.countPoll(readings, now).moved) {
                auto &sum = totals[moved.client.toByteArray()];
                sum.first += moved.downloaded;
                sum.second += moved.uploaded;
            }
        } else {
            const AccessLogReading reading = ReadAccessLogLine(event.text);
            if (!reading.ok())
                qFatal("the test's line does not read: %s", reading.fault);
            const RequestLedger::LineCount count = ledger.countLine(reading.record, now);
            auto &sum = totals[reading.record.client.toByteArray()];
            sum.first += count.downloaded;
            sum.second += count.uploaded;
            results << (count.result == RequestLedger::LineResult::Counted ? "counted"
                    : count.result == RequestLedger::LineResult::Manager   ? "manager"
                                                                           : "duplicate");
        }
    }
    QByteArrayList text;
    for (auto at = totals.cbegin(); at != totals.cend(); ++at)
        text << at.key() + '=' + QByteArray::number(at->first) + '/'
                + QByteArray::number(at->second);
    return text.join(' ') + " | " + results.join(',');
}

const QByteArray T0 = "1797359440.281951";
const QByteArray T1 = "1797359441.500000";

} // namespace

class TestAccessLog : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data();
    void readsLines();
    void requestKinds_data();
    void requestKinds();
    void cutsLines_data();
    void cutsLines();
    void joinsLinesWithPolls_data();
    void joinsLinesWithPolls();
    void creditsTheUserOnceLoggedIn();
    void memoryIsBounded();
    void lostLines_data();
    void lostLines();
};

void TestAccessLog::readsLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("summary");

    // clang-format off
    QTest::newRow("kelmaro")
        << QByteArray("7 1798965125.286764 1412 127.0.0.2 57070 alice TCP_MISS/200 173 300324 GET http://127.0.0.1:23913/x")
        << QByteArray("kelmaro|7|1798965125286764|1412|127.0.0.2|57070|alice|TCP_MISS|200|173/300324|GET|http://127.0.0.1:23913/x");
    QTest::newRow("more fields after the URL")
        << QByteArray("8 1798965125.000001 0 10.0.0.1 1 - TCP_HIT/200 10 20 GET http://a/ HIER_NONE/- text/html")
        << QByteArray("kelmaro|8|1798965125000001|0|10.0.0.1|1||TCP_HIT|200|10/20|GET|http://a/"); // no user
    QTest::newRow("a user name with blanks, as %un writes it")
        << QByteArray("9 1798965125.000001 5 10.0.0.1 2 john  doe TCP_MISS/200 10 20 GET http://a/")
        << QByteArray("kelmaro|9|1798965125000001|5|10.0.0.1|2|john  doe|TCP_MISS|200|10/20|GET|http://a/");
    QTest::newRow("a user name with what looks like a result code and one size in it")
        << QByteArray("9 1798965125.000001 5 10.0.0.1 2 eve NONE_X/404 7 TCP_MISS/200 10 20 GET http://a/")
        << QByteArray("kelmaro|9|1798965125000001|5|10.0.0.1|2|eve NONE_X/404 7|TCP_MISS|200|10/20|GET|http://a/");
    QTest::newRow("an escaped user name is kept as written")
        << QByteArray("9 1798965125.000001 5 10.0.0.1 2 john%20doe TCP_MISS/200 10 20 GET http://a/")
        << QByteArray("kelmaro|9|1798965125000001|5|10.0.0.1|2|john%20doe|TCP_MISS|200|10/20|GET|http://a/");
    QTest::newRow("CONNECT tunnel")
        << QByteArray("10 1798965125.100000 30004 ::1 40000 bob TCP_TUNNEL/200 1201 88134 CONNECT example.org:443")
        << QByteArray("kelmaro|10|1798965125100000|30004|::1|40000|bob|TCP_TUNNEL|200|1201/88134|CONNECT|example.org:443");
    QTest::newRow("aborted download")
        << QByteArray("11 1798965125.100000 700 10.0.0.3 3 - TCP_MISS_ABORTED/200 150 65536 GET http://a/big")
        << QByteArray("kelmaro|11|1798965125100000|700|10.0.0.3|3||TCP_MISS_ABORTED|200|150/65536|GET|http://a/big");
    QTest::newRow("407, no status yet, no port")
        << QByteArray("12 1798965128.115892 0 127.0.0.4 - - TCP_DENIED/407 135 3541 GET http://a/")
        << QByteArray("kelmaro|12|1798965128115892|0|127.0.0.4|-1||TCP_DENIED|407|135/3541|GET|http://a/");
    QTest::newRow("manager request, SMP's status 000")
        << QByteArray("0 1798964182.456405 0 127.0.0.1 36368 - TCP_MISS/000 102 0 GET http://kelmaro-test:23901/squid-internal-mgr/menu")
        << QByteArray("kelmaro|0|1798964182456405|0|127.0.0.1|36368||TCP_MISS|0|102/0|GET|http://kelmaro-test:23901/squid-internal-mgr/menu");
    QTest::newRow("negative elapsed (the clock stepped back)")
        << QByteArray("1 1798965125.000001 -3 10.0.0.1 2 - TCP_MISS/200 1 2 GET http://a/")
        << QByteArray("kelmaro|1|1798965125000001|0|10.0.0.1|2||TCP_MISS|200|1/2|GET|http://a/");
    QTest::newRow("squid native, padded")
        << QByteArray("1798965126.706    401 127.0.0.3 TCP_MISS/200 300324 GET http://127.0.0.1:23913/x bob HIER_DIRECT/127.0.0.1 application/octet-stream")
        << QByteArray("squid|-1|1798965126305000|401|127.0.0.3|-1|bob|TCP_MISS|200|-1/300324|GET|http://127.0.0.1:23913/x");
    QTest::newRow("squid native, escaped user, headers logged")
        << QByteArray("1798965126.706      1 10.0.0.9 TCP_DENIED/407 3890 CONNECT a.example:443 john%20doe HIER_NONE/- text/html [Host: a\\r\\n] [HTTP/1.1 407]")
        << QByteArray("squid|-1|1798965126705000|1|10.0.0.9|-1|john%20doe|TCP_DENIED|407|-1/3890|CONNECT|a.example:443");
    QTest::newRow("empty") << QByteArray() << QByteArray("fault: an empty line");
    QTest::newRow("blanks") << QByteArray("   ") << QByteArray("fault: an empty line");
    QTest::newRow("garbage")
        << QByteArray("GET / HTTP/1.1")
        << QByteArray("fault: fewer than the eleven fields of the kelmaro format");
    QTest::newRow("start to the millisecond only")
        << QByteArray("1 1798965125.286 0 10.0.0.1 2 - TCP_MISS/200 1 2 GET http://a/")
        << QByteArray("fault: the start is not %.6tS (seconds and six digits)");
    QTest::newRow("no result code")
        << QByteArray("1 1798965125.000001 0 10.0.0.1 2 a b c d e f g")
        << QByteArray("fault: no result code and status (%Ss/%03>Hs) followed by the two sizes");
    QTest::newRow("port out of range")
        << QByteArray("1 1798965125.000001 0 10.0.0.1 70000 - TCP_MISS/200 1 2 GET http://a/")
        << QByteArray("fault: %>p is not a port");
    QTest::newRow("size past 18 digits")
        << QByteArray("1 1798965125.000001 0 10.0.0.1 1 - TCP_MISS/200 1 9999999999999999999 GET http://a/")
        << QByteArray("fault: no result code and status (%Ss/%03>Hs) followed by the two sizes");
    QTest::newRow("native cut short")
        << QByteArray("1798965126.706 401 127.0.0.3 TCP_MISS/200 300324 GET")
        << QByteArray("fault: fewer than the ten fields of the squid format");
    QTest::newRow("a NUL in a number")
        << QByteArray("1 1798965125.00000") + '\0'
            + QByteArray("1 0 10.0.0.1 1 - TCP_MISS/200 1 2 GET http://a/")
        << QByteArray("fault: the start is not %.6tS (seconds and six digits)");
    // clang-format on
}

void TestAccessLog::readsLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, summary);
    QCOMPARE(Summary(line), summary);
}

void TestAccessLog::requestKinds_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("tunnel");

    QTest::newRow("http") << QByteArray("http://Example.ORG/a?b=c") << QByteArray("Example.ORG")
                          << false;
    QTest::newRow("port and user") << QByteArray("ftp://user:secret@files.example:2121/pub")
                                   << QByteArray("files.example") << false;
    QTest::newRow("IPv6") << QByteArray("http://[2001:db8::1]:8080/") << QByteArray("2001:db8::1")
                          << false;
    QTest::newRow("no path") << QByteArray("http://a.example") << QByteArray("a.example") << false;
    QTest::newRow("CONNECT") << QByteArray("secure.example:443") << QByteArray("secure.example")
                             << true;
    QTest::newRow("CONNECT IPv6") << QByteArray("[::1]:443") << QByteArray("::1") << true;
    QTest::newRow("path alone") << QByteArray("/index.html") << QByteArray() << false;
    QTest::newRow("error entry") << QByteArray("error:invalid-request") << QByteArray() << false;
    QTest::newRow("none") << QByteArray("-") << QByteArray() << false;
    QTest::newRow("cache_object") << QByteArray("cache_object://localhost/info")
                                  << QByteArray("localhost") << false;
}

void TestAccessLog::requestKinds()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, host);
    QFETCH(bool, tunnel);
    QCOMPARE(HostOfUrl(url).toByteArray(), host);
    QCOMPARE(IsTunnelUri(url), tunnel);

    // The classes of Squid's result codes, from 2.7 to 7.
    const QList<std::pair<QByteArray, CacheResult>> codes {{"TCP_HIT", CacheResult::Hit},
        {"TCP_MEM_HIT", CacheResult::Hit}, {"TCP_CF_HIT", CacheResult::Hit},
        {"TCP_REFRESH_UNMODIFIED", CacheResult::Hit}, {"TCP_IMS_HIT", CacheResult::Hit},
        {"TCP_HIT_ABORTED", CacheResult::Hit}, {"TCP_MISS", CacheResult::Miss},
        {"TCP_MISS_ABORTED", CacheResult::Miss}, {"TCP_REFRESH_MODIFIED", CacheResult::Miss},
        {"TCP_CLIENT_REFRESH_MISS", CacheResult::Miss}, {"TCP_DENIED", CacheResult::Denied},
        {"TCP_DENIED_REPLY", CacheResult::Denied}, {"TCP_TUNNEL", CacheResult::Tunnel},
        {"TCP_TUNNEL_ABORTED", CacheResult::Tunnel}, {"NONE_NONE", CacheResult::Other},
        {"TAG_NONE", CacheResult::Other}, {"TCP_REDIRECT", CacheResult::Other},
        {"NONE", CacheResult::Other}, {"TCP_MISS_TIMEDOUT_ABORTED", CacheResult::Miss}};
    for (const auto &[code, result] : codes)
        QVERIFY2(CacheResultOf(code) == result, code.constData());
    QCOMPARE(StatusClassName(StatusClassOf(204)), "2xx");
    QCOMPARE(StatusClassName(StatusClassOf(407)), "4xx");
    QCOMPARE(StatusClassName(StatusClassOf(0)), "none");
    QCOMPARE(StatusClassName(StatusClassOf(999)), "none");
    QVERIFY(IsDenied(CacheResult::Miss, 403));
    QVERIFY(IsDenied(CacheResult::Denied, 0));
    QVERIFY(!IsDenied(CacheResult::Miss, 404));
    // Escapes undone where they are escapes, and left where they are not.
    QCOMPARE(Unescaped("john%20doe%2x%4"), QByteArray("john doe%2x%4"));
    QCOMPARE(Unescaped("%E2%82%AC%41"),
        QByteArray("\xe2\x82\xac"
                   "A"));
}

void TestAccessLog::cutsLines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("overlong");
    QTest::addColumn<bool>("cut");

    const QByteArray big(LogLineReader::MaxLine + 1, 'x');
    const QByteArray most(LogLineReader::MaxLine, 'y');
    QTest::newRow("whole lines") << QByteArrayList {"a\nb\r\n"} << QByteArrayList {"a", "b"} << 0
                                 << false;
    QTest::newRow("a line in pieces")
        << QByteArrayList {"ab", "c", "d\ne"} << QByteArrayList {"abcd"} << 0 << true;
    QTest::newRow("CR LF cut between")
        << QByteArrayList {"a\r", "\nb\n"} << QByteArrayList {"a", "b"} << 0 << false;
    QTest::newRow("empty lines") << QByteArrayList {"\n\n"} << QByteArrayList {"", ""} << 0
                                 << false;
    QTest::newRow("the longest line") << QByteArrayList {most.left(10), most.mid(10) + "\nz\n"}
                                      << QByteArrayList {most, "z"} << 0 << false;
    QTest::newRow("one byte over, whole")
        << QByteArrayList {"a\n" + big + "\nb\n"} << QByteArrayList {"a", "b"} << 1 << false;
    QTest::newRow("one byte over, in pieces") << QByteArrayList {big.left(100), big.mid(100),
        "\nb\n"} << QByteArrayList {"b"} << 1 << false;
    // A megabyte with no line feed at all: held no further than the bound, then dropped.
    QTest::newRow("1 MB line") << QByteArrayList(16, QByteArray(65536, 'm'))
            + QByteArrayList {"\nok\n"}
                               << QByteArrayList {"ok"} << 1 << false;
    QTest::newRow("over the bound at the end")
        << QByteArrayList {"a\n", big} << QByteArrayList {"a"} << 1 << false;
}

void TestAccessLog::cutsLines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, overlong);
    QFETCH(bool, cut);
    LogLineReader reader;
    QByteArrayList got;
    for (const QByteArray &piece : pieces) {
        reader.feed(piece, [&](QByteArrayView line) { got << line.toByteArray(); });
        QVERIFY(reader.pendingBytes() <= LogLineReader::MaxLine);
    }
    QCOMPARE(got, lines);
    QCOMPARE(int(reader.takeOverlong()), overlong);
    QCOMPARE(reader.finish(), cut);
}

void TestAccessLog::joinsLinesWithPolls_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<QByteArray>("totals");

    const QByteArray a = "10.0.0.1";
    const QByteArray peerA = a + ":41974";
    QTest::newRow("a line no poll saw: all of it")
        << Events {Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000))}
        << QByteArray("10.0.0.1=9000/150 | counted");
    QTest::newRow("polled as it grew, then its line: the rest")
        << Events {Poll({Request(peerA, T0, 1000)}), Poll({Request(peerA, T0, 5000)}),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000))}
        << QByteArray("10.0.0.1=9000/150 | counted");
    QTest::newRow("its line before a poll that still lists it") << Events {
        Poll({Request(peerA, T0, 1000)}),
        Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000)),
        Poll({Request(peerA, T0, 8000)})} << QByteArray("10.0.0.1=9000/150 | counted");
    QTest::newRow("the same line twice")
        << Events {Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000)),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000))}
        << QByteArray("10.0.0.1=9000/150 | counted,duplicate");
    QTest::newRow("polls saw more than the line says: nothing taken back")
        << Events {Poll({Request(peerA, T0, 9500)}),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS_ABORTED/200", 150, 9000))}
        << QByteArray("10.0.0.1=9500/150 | counted");
    QTest::newRow("a line that never comes: what the polls saw") << Events {
        Poll({Request(peerA, T0, 1000)}), Poll({Request(peerA, T0, 4000)}), Poll({}), Wait(600),
        Poll({})} << QByteArray("10.0.0.1=4000/0 | ");
    QTest::newRow("a kept-alive connection's requests, each its own")
        << Events {Poll({Request(peerA, T0, 3000, 200)}),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 200, 3000)),
               Poll({Request(peerA, T1, 500, 400)}),
               Line(KelmaroLine(2, T1, a, 41974, "TCP_MISS/200", 200, 7000))}
        << QByteArray("10.0.0.1=10000/400 | counted,counted");
    QTest::newRow("an upload: the connection's growth live, the rest from its line")
        << Events {Poll({Request(peerA, T0, 0, 20000)}), Poll({Request(peerA, T0, 0, 70000)}),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 100300, 300))}
        << QByteArray("10.0.0.1=300/100300 | counted");
    QTest::newRow("a tunnel: its whole read count live") << Events {
        Poll({Request(peerA, T0, 39, 5000, "example.org:443")}),
        Poll({Request(peerA, T0, 80039, 9000, "example.org:443")}),
        Line(KelmaroLine(1, T0, a, 41974, "TCP_TUNNEL/200", 9500, 90039, "CONNECT",
            "example.org:443"))} << QByteArray("10.0.0.1=90039/9500 | counted");
    QTest::newRow("two clients on one port at one start: two requests")
        << Events {Poll({Request(peerA, T0, 100), Request("10.0.0.2:41975", T0, 100)}),
               Line(KelmaroLine(1, T0, "10.0.0.2", 41975, "TCP_MISS/200", 150, 900))}
        << QByteArray("10.0.0.1=100/0 10.0.0.2=900/150 | counted");
    QTest::newRow("manager requests count nothing")
        << Events {Poll({Request("127.0.0.1:5000", T0, 700, 178,
                       "cache_object://localhost/active_requests")}),
               Line(KelmaroLine(1, T0, "127.0.0.1", 5000, "TCP_MISS/200", 178, 767, "GET",
                   "http://kelmaro-test:3128/squid-internal-mgr/info"))}
        << QByteArray("127.0.0.1=0/0 | manager");
    // The native format: no port, the start to the millisecond by the line's time less its
    // elapsed time, the URL escaped and without its query.
    QTest::newRow("native: matched by client, start and URL")
        << Events {Poll({Request(peerA, "1798965125.286764", 100000, 300,
                       "http://origin.example/a b?token=1")}),
               Line("1798965126.699   1412 10.0.0.1 TCP_MISS/200 300324 GET "
                    "http://origin.example/a%20b alice HIER_DIRECT/10.0.0.9 text/plain")}
        << QByteArray("10.0.0.1=300324/0 | counted");
    QTest::newRow("native: the same start, another URL")
        << Events {Poll({Request(
                       peerA, "1798965125.286764", 100000, 300, "http://origin.example/other")}),
               Line("1798965126.699   1412 10.0.0.1 TCP_MISS/200 300324 GET "
                    "http://origin.example/a alice HIER_DIRECT/10.0.0.9 text/plain")}
        << QByteArray("10.0.0.1=400324/0 | counted");
    QTest::newRow("a start that does not read: only its line counts")
        << Events {Poll({StartedAt("soon", Request(peerA, T0, 1000))}),
               Line(KelmaroLine(1, T0, a, 41974, "TCP_MISS/200", 150, 9000))}
        << QByteArray("10.0.0.1=9000/150 | counted");
}

void TestAccessLog::joinsLinesWithPolls()
{
    QFETCH(Events, events);
    QFETCH(QByteArray, totals);
    RequestLedger ledger(60s);
    QCOMPARE(Run(events, ledger), totals);
}

// A request polled before its user logged in (active_requests then names nobody): what those
// polls credited went to the client alone, and the line gives it to the user too, once.
void TestAccessLog::creditsTheUserOnceLoggedIn()
{
    RequestLedger ledger;
    Clock::time_point now {};
    quint64 client = 0;
    quint64 user = 0;
    for (const auto &[name, read] :
        {std::pair<QByteArray, qint64>("-", 2000), {"-", 30000}, {"bob", 60000}}) {
        now += 1s;
        const ConnectionReadings readings = ReadConnections(
            Report({Request("10.0.0.3:5000", T0, 0, read, "http://origin/up", name)}), {});
        for (const MovedBytes &moved : ledger.countPoll(readings, now).moved) {
            client += moved.uploaded;
            user += moved.user.isEmpty() ? 0 : moved.uploaded;
        }
    }
    // The record's texts are views into the line, which must outlive it.
    const QByteArray text = KelmaroLine(
        1, T0, "10.0.0.3", 5000, "TCP_MISS/200", 100000, 300, "POST", "http://origin/up", "bob");
    const AccessLogReading line = ReadAccessLogLine(text);
    const RequestLedger::LineCount count = ledger.countLine(line.record, now);
    QCOMPARE(client + count.uploaded, quint64(100000));
    QCOMPARE(user + count.userUploaded, quint64(100000));
    QCOMPARE(count.userDownloaded, quint64(300));
}

// However many requests come and go, the ledger keeps at most its bounds; a line that comes
// after its request was forgotten still counts once.
void TestAccessLog::memoryIsBounded()
{
    constexpr size_t Bound = 1000;
    RequestLedger ledger(60s, Bound, Bound);
    Clock::time_point now {};
    for (int round = 0; round < 10; ++round) {
        now += 1s;
        TextList blocks;
        for (int i = 0; i < 500; ++i)
            blocks += Request("10.0.0.1:" + QByteArray::number(1000 + round * 500 + i), T0, 100);
        ledger.countPoll(ReadConnections(JoinLines(blocks), {}), now);
        for (int i = 0; i < 700; ++i) {
            const QByteArray text = KelmaroLine(i, "1797359500." + QByteArray::number(100000 + i),
                "10.0.0.2", 2000 + round, "TCP_MISS/200", 1, 2);
            const AccessLogReading reading = ReadAccessLogLine(text);
            QVERIFY(reading.ok());
            ledger.countLine(reading.record, now);
        }
        QVERIFY(ledger.openRequests() <= 500 + Bound);
        QVERIFY(ledger.endedRequests() <= Bound);
    }
    QCOMPARE(ledger.openRequests(), 500 + Bound); // the last poll's and the waiting
    QCOMPARE(ledger.endedRequests(), Bound);
    // After the time they are remembered, only what the last poll listed stays.
    now += 61s;
    const QByteArray lateText = KelmaroLine(1, T0, "10.0.0.1", 1000, "TCP_MISS/200", 1, 2);
    const AccessLogReading late = ReadAccessLogLine(lateText);
    QCOMPARE(ledger.countLine(late.record, now).result, RequestLedger::LineResult::Counted);
    QCOMPARE(ledger.endedRequests(), size_t(1));
}

void TestAccessLog::lostLines_data()
{
    // Each step "stream:number" (a line) or "stream:end".
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<int>("lost");

    QTest::newRow("in order") << QByteArrayList {"1:0", "1:1", "1:2"} << 0;
    QTest::newRow("a gap") << QByteArrayList {"1:0", "1:1", "1:5"} << 3;
    QTest::newRow("reconnected, the unfinished lines sent again")
        << QByteArrayList {"1:0", "1:1", "1:2", "1:end", "2:1", "2:2", "2:3"} << 0;
    QTest::newRow("reconnected past lines dropped meanwhile")
        << QByteArrayList {"1:0", "1:1", "1:end", "2:9"} << 7;
    QTest::newRow("the log opened anew (a reconfigure)")
        << QByteArrayList {"1:40", "1:41", "1:end", "2:0", "2:1"} << 0;
    QTest::newRow("two workers reconnect, each after its own")
        << QByteArrayList {"1:100", "2:5000", "1:end", "2:end", "3:5001", "4:101"} << 0;
    QTest::newRow("a first connection of an exporter started late")
        << QByteArrayList {"1:7000", "1:7001"} << 0;
}

void TestAccessLog::lostLines()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, lost);
    LogSequences sequences;
    quint64 total = 0;
    for (const QByteArray &step : steps) {
        const quint64 stream = step.split(':')[0].toULongLong();
        const QByteArray what = step.split(':')[1];
        if (what == "end")
            sequences.ended(stream);
        else
            total += sequences.take(stream, what.toLongLong());
    }
    QCOMPARE(int(total), lost);
}

QTEST_GUILESS_MAIN(TestAccessLog)
#include "tst_accesslog.moc"
