// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a response that arrives in chunks cut anywhere: the same bytes give the same header
// lines, body and outcome however they are cut; and what the header says: its Content-Length and
// status code.
#include "net/HttpHeader.h"
#include "net/HttpResponseReader.h"
#include "net/ReceiveBuffer.h"
#include "net/SocketErrors.h"
#include "util/TextList.h"

#include <QTest>

namespace {

using Phase = HttpResponseReader::Phase;

struct Outcome
{
    TextList lines;
    QByteArray body;
    Phase phase;
    quint16 codeAtClose;
};

// Feeds `response` cut before each position in `cuts`, taking out what is complete after each
// chunk as the HTTP client does.
Outcome Read(const QByteArray &response, qsizetype limit, const QList<qsizetype> &cuts)
{
    HttpResponseReader reader(limit);
    Outcome out;
    qsizetype from = 0;
    for (qsizetype cut : cuts + QList<qsizetype> {response.size()}) {
        reader.append(QByteArrayView(response).sliced(from, cut - from));
        from = cut;
        while (std::optional<QByteArray> line = reader.nextHeaderLine())
            out.lines.append(*line);
        out.body += reader.takeBody();
    }
    out.phase = reader.phase();
    out.codeAtClose = reader.codeAtClose();
    return out;
}

} // namespace

class TestHttpResponseReader : public QObject
{
    Q_OBJECT

private slots:
    void contentLength_data();
    void contentLength();
    void statusCode_data();
    void statusCode();
    void bodyBufferGrowsAhead();
    void responses_data();
    void responses();
    void resetForgetsTheResponse();
};

void TestHttpResponseReader::responses_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("limit");
    QTest::addColumn<TextList>("lines");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<quint16>("code"); // at the peer's close

    constexpr quint16 none = SocketErrors::None;
    const int wide = 65536;
    QTest::newRow("crlf") << QByteArray("HTTP/1.0 200 OK\r\nServer: squid\r\n\r\na\r\n\r\nb")
                          << wide << TextList {"HTTP/1.0 200 OK", "Server: squid"}
                          << QByteArray("a\r\n\r\nb") << Phase::Body << none;
    QTest::newRow("lf alone") << QByteArray("HTTP/1.0 200 OK\nX: y\n\nbody\n") << wide
                              << TextList {"HTTP/1.0 200 OK", "X: y"} << QByteArray("body\n")
                              << Phase::Body << none;
    QTest::newRow("only the cr before lf is a line end")
        << QByteArray("A\r\r\nB\rC\r\n\r\n") << wide << TextList {"A\r", "B\rC"} << QByteArray()
        << Phase::Body << none;
    QTest::newRow("empty header") << QByteArray("\r\nrest") << wide << TextList {}
                                  << QByteArray("rest") << Phase::Body << none;
    QTest::newRow("body bytes as they came")
        << QByteArray("S\n\n\0\r\n\xff\n", 8) << wide << TextList {"S"}
        << QByteArray("\0\r\n\xff\n", 5) << Phase::Body << none;
    QTest::newRow("nothing came") << QByteArray() << wide << TextList {} << QByteArray()
                                  << Phase::Header << none;
    QTest::newRow("cut after a line")
        << QByteArray("S\r\nX: y\r\n") << wide << TextList {"S", "X: y"} << QByteArray()
        << Phase::Header << SocketErrors::HeaderCut;
    QTest::newRow("cut mid-line") << QByteArray("S\r\nX: ") << wide << TextList {"S"}
                                  << QByteArray() << Phase::Header << SocketErrors::HeaderCut;
    QTest::newRow("line at the limit")
        << QByteArray("S\r\n12345678\r\n\r\nb") << 8 << TextList {"S", "12345678"}
        << QByteArray("b") << Phase::Body << none;
    QTest::newRow("line one over the limit")
        << QByteArray("S\r\n123456789\r\n\r\nb") << 8 << TextList {"S"} << QByteArray()
        << Phase::Failed << SocketErrors::LineTooLong;
    QTest::newRow("open line at the limit, cr at its end not counted")
        << QByteArray("S\r\n12345678\r") << 8 << TextList {"S"} << QByteArray() << Phase::Header
        << SocketErrors::HeaderCut;
    QTest::newRow("open line over the limit fails before its end")
        << QByteArray("S\r\n123456789") << 8 << TextList {"S"} << QByteArray() << Phase::Failed
        << SocketErrors::LineTooLong;
    QTest::newRow("limit 0 takes only the end of the header")
        << QByteArray("\r\nx") << 0 << TextList {} << QByteArray("x") << Phase::Body << none;
}

void TestHttpResponseReader::responses()
{
    QFETCH(QByteArray, response);
    QFETCH(int, limit);
    QFETCH(TextList, lines);
    QFETCH(QByteArray, body);
    QFETCH(Phase, phase);
    QFETCH(quint16, code);

    // Whole, in two pieces at every place, and one byte at a time.
    QList<QList<qsizetype>> cutsList {{}};
    QList<qsizetype> everyByte;
    for (qsizetype at = 1; at < response.size(); ++at) {
        cutsList.append(QList<qsizetype> {at});
        everyByte.append(at);
    }
    cutsList.append(everyByte);
    for (const QList<qsizetype> &cuts : cutsList) {
        const Outcome out = Read(response, limit, cuts);
        const QByteArray how = cuts.isEmpty() ? QByteArray("whole")
            : cuts.size() == 1                ? "cut at " + QByteArray::number(cuts[0])
                                              : QByteArray("byte by byte");
        QVERIFY2(out.lines == lines, how);
        QVERIFY2(out.body == body, how);
        QVERIFY2(out.phase == phase, how);
        QVERIFY2(out.codeAtClose == code, how);
    }
}

void TestHttpResponseReader::resetForgetsTheResponse()
{
    HttpResponseReader reader(4);
    reader.append("S\r\ntoo long");
    QCOMPARE(reader.nextHeaderLine(), QByteArray("S"));
    QVERIFY(!reader.nextHeaderLine());
    QCOMPARE(reader.phase(), Phase::Failed);

    reader.reset();
    QCOMPARE(reader.codeAtClose(), SocketErrors::None);
    reader.append("T\r\n\r\nb");
    QCOMPARE(reader.nextHeaderLine(), QByteArray("T"));
    QVERIFY(!reader.nextHeaderLine());
    QCOMPARE(reader.takeBody(), QByteArray("b"));
}

void TestHttpResponseReader::contentLength_data()
{
    QTest::addColumn<TextList>("header");
    QTest::addColumn<qint64>("length"); // -1: none

    QTest::newRow("none") << TextList {"HTTP/1.1 200 OK", "Server: squid/7.6"} << qint64(-1);
    QTest::newRow("Squid's error page")
        << TextList {"HTTP/1.1 400 Bad Request", "Content-Length: 3261", "Connection: close"}
        << qint64(3261);
    QTest::newRow("name in any case, blanks around")
        << TextList {"S", "content-LENGTH :  52428800 "} << qint64(52428800);
    QTest::newRow("the first one counts")
        << TextList {"S", "Content-Length: 5", "Content-Length: 9"} << qint64(5);
    QTest::newRow("not a number") << TextList {"S", "Content-Length: 5x"} << qint64(-1);
    QTest::newRow("negative") << TextList {"S", "Content-Length: -5"} << qint64(-1);
    QTest::newRow("too long a number")
        << TextList {"S", "Content-Length: 1234567890123456789"} << qint64(-1);
    QTest::newRow("a longer name") << TextList {"S", "Content-Length-X: 5"} << qint64(-1);
}

void TestHttpResponseReader::contentLength()
{
    QFETCH(TextList, header);
    QFETCH(qint64, length);
    QCOMPARE(ContentLength(header).value_or(-1), length);
}

void TestHttpResponseReader::statusCode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code"); // 0: no status line

    QTest::newRow("Squid's") << QByteArray("HTTP/1.1 407 Proxy Authentication Required") << 407;
    QTest::newRow("no reason") << QByteArray("HTTP/1.0 200") << 200;
    QTest::newRow("two digits") << QByteArray("HTTP/1.0 20 OK") << 0;
    QTest::newRow("four digits") << QByteArray("HTTP/1.0 2000 OK") << 0;
    QTest::newRow("a sign") << QByteArray("HTTP/1.0 +20 OK") << 0;
    QTest::newRow("not HTTP") << QByteArray("ICY 200 OK") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestHttpResponseReader::statusCode()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QCOMPARE(StatusCodeOf(line), code);
}

// The body buffer is made room for ahead of the bytes: at least doubling, so that many small
// reads cost few moves, and at once to the announced length (up to its limit).
void TestHttpResponseReader::bodyBufferGrowsAhead()
{
    QByteArray body;
    int grown = 0;
    for (int read = 0; read < 1000; ++read) {
        const qsizetype before = body.capacity();
        MakeRoom(body, 1000);
        QVERIFY(body.capacity() - body.size() >= 1000);
        grown += body.capacity() != before;
        body.append(QByteArray(1000, 'b'));
    }
    QVERIFY2(grown <= 21, qPrintable(QString::number(grown))); // about log2(1,000,000 / 1000)

    QByteArray announced("start");
    MakeRoom(announced, 10, 52428800);
    QVERIFY(announced.capacity() >= 52428800);
    QCOMPARE(announced, QByteArray("start"));
    QByteArray huge;
    MakeRoom(huge, 10, qint64(1) << 60); // an answer that claims more than any memory
    QVERIFY(huge.capacity() >= 10 && huge.capacity() <= qsizetype(1) << 30);
}

QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_httpresponsereader.moc"
