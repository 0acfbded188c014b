// SPDX-License-Identifier: GPL-3.0-or-later
// Where an access log comes from: a stream listener that takes only the proxy's own connections
// and cuts what they send into lines however it comes, and a file follower that reads every line
// once across Squid's rotation, logrotate's create and copytruncate, and a file rewritten in
// place.
#include "SpecialFiles.h"
#include "exporter/AccessLogFollower.h"
#include "exporter/AccessLogListener.h"
#include "util/Errors.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What a source handed over.
class RecordingSink : public AccessLogSink
{
public:
    QByteArrayList lines;
    QList<quint64> streams; // of each line
    QList<quint64> ended;
    int cut = 0;
    qsizetype overlong = 0;
    int refused = 0;
    int open = 0;
    QStringList notices;

    void logLine(quint64 stream, QByteArrayView line) override
    {
        lines << line.toByteArray();
        streams << stream;
    }
    void logStreamEnded(quint64 stream, bool cutLine) override
    {
        ended << stream;
        cut += cutLine ? 1 : 0;
    }
    void logOverlong(qsizetype count) override { overlong += count; }
    void logRefused() override { ++refused; }
    void logConnections(int count) override { open = count; }
    void logNotice(const QString &what) override { notices << what; }
};

// A connection to the listener from `from`, a loopback address; connected (and written to)
// while the test's event loop runs, as the listener's.
std::unique_ptr<QTcpSocket> ConnectFrom(const QHostAddress &from, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

void Append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestAccessLogSources : public QObject
{
    Q_OBJECT

private slots:
    void streamsOnlyFromTheProxy();
    void streamLinesWhateverTheirPieces();
    void connectionsAreBounded();
    void followsRotation_data();
    void followsRotation();
    void followsFromTheEnd();
    void refusesWhatIsNoFile();
};

// The proxy's own address streams; another loopback address is closed unread and counted, unless
// access-log-from names it.
void TestAccessLogSources::streamsOnlyFromTheProxy()
{
    RecordingSink sink;
    AccessLogListener listener(sink);
    listener.listen(QHostAddress::LocalHost, 0, QStringLiteral("127.0.0.1"),
        ClientNetworks::parse(QStringLiteral("127.0.0.3/32")));

    auto proxy = ConnectFrom(QHostAddress(QStringLiteral("127.0.0.1")), listener.port());
    proxy->write("0 1798965125.000001 0 10.0.0.1 1 - TCP_MISS/200 1 2 GET http://a/\n");
    QTRY_COMPARE(sink.lines.size(), 1);
    QCOMPARE(sink.open, 1);

    auto stranger = ConnectFrom(QHostAddress(QStringLiteral("127.0.0.2")), listener.port());
    stranger->write("1 1798965125.000002 0 10.0.0.1 1 - TCP_MISS/200 1 2 GET http://b/\n");
    QTRY_COMPARE(sink.refused, 1);
    QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(sink.notices.last().contains("127.0.0.2 is neither the proxy's address"));

    auto allowed = ConnectFrom(QHostAddress(QStringLiteral("127.0.0.3")), listener.port());
    allowed->write("2 1798965125.000003 0 10.0.0.1 1 - TCP_MISS/200 1 2 GET http://c/\n");
    QTRY_COMPARE(sink.lines.size(), 2);
    QCOMPARE(sink.open, 2);
    QCOMPARE(sink.refused, 1);
    QVERIFY(!sink.lines.join().contains("http://b/"));

    // A proxy named by its host name: what the name resolves to.
    RecordingSink named;
    AccessLogListener byName(named);
    byName.listen(QHostAddress::LocalHost, 0, QStringLiteral("localhost"), {});
    auto local = ConnectFrom(QHostAddress(QStringLiteral("127.0.0.1")), byName.port());
    local->write("line\n");
    QTRY_COMPARE(named.lines, QByteArrayList {"line"});
}

// Lines cut anywhere by the network come whole; one over the bound is dropped and counted; a
// line cut by the connection's end is dropped and counted; the end is handed over.
void TestAccessLogSources::streamLinesWhateverTheirPieces()
{
    RecordingSink sink;
    AccessLogListener listener(sink);
    listener.listen(QHostAddress::LocalHost, 0, QStringLiteral("127.0.0.1"), {});
    auto proxy = ConnectFrom(QHostAddress::LocalHost, listener.port());
    QVERIFY(proxy->waitForConnected(5000));
    const QByteArray text =
        "one\ntwo\n" + QByteArray(LogLineReader::MaxLine + 10, 'x') + "\nthree\n";
    for (qsizetype at = 0; at < text.size(); at += 7000) {
        proxy->write(text.mid(at, 7000));
        proxy->flush();
    }
    QTRY_COMPARE(sink.lines, (QByteArrayList {"one", "two", "three"}));
    QCOMPARE(sink.overlong, 1);
    proxy->write("four\nfiv");
    QTRY_COMPARE(sink.lines.size(), 4);
    proxy->disconnectFromHost();
    QTRY_COMPARE(sink.ended.size(), 1);
    QCOMPARE(sink.cut, 1);
    QCOMPARE(sink.open, 0);

    // A megabyte of bytes that are no line: never held past the bound, one line dropped.
    auto flood = ConnectFrom(QHostAddress::LocalHost, listener.port());
    flood->write(QByteArray(1 << 20, 'y') + "\nafter\n");
    QTRY_COMPARE(sink.lines.last(), QByteArray("after"));
    QCOMPARE(sink.overlong, 2);
}

// One connection per worker, at most MaxConnections: one more is refused and counted.
void TestAccessLogSources::connectionsAreBounded()
{
    RecordingSink sink;
    AccessLogListener listener(sink);
    listener.listen(QHostAddress::LocalHost, 0, QStringLiteral("127.0.0.1"), {});
    std::vector<std::unique_ptr<QTcpSocket>> workers;
    for (int i = 0; i < AccessLogListener::MaxConnections; ++i)
        workers.push_back(ConnectFrom(QHostAddress::LocalHost, listener.port()));
    QTRY_COMPARE(sink.open, AccessLogListener::MaxConnections);
    auto extra = ConnectFrom(QHostAddress::LocalHost, listener.port());
    QTRY_COMPARE(sink.refused, 1);
    QCOMPARE(listener.connections(), AccessLogListener::MaxConnections);
    workers.front()->disconnectFromHost();
    QTRY_COMPARE(sink.open, AccessLogListener::MaxConnections - 1);
}

void TestAccessLogSources::followsRotation_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("renamed, a new file made (squid -k rotate, logrotate's create)")
        << QStringLiteral("rename");
    QTest::newRow("copied and cut short in place (copytruncate)") << QStringLiteral("truncate");
    QTest::newRow("cut short and written past the offset before a look")
        << QStringLiteral("rewrite");
}

// Every line once, none skipped, whatever is done to the file under the follower.
void TestAccessLogSources::followsRotation()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("access.log"));
    Append(path, "before 1\n");
    RecordingSink sink;
    AccessLogFollower follower(sink);
    // A long period: each look is made by the test, so that the file's changes fall between.
    follower.follow(path, 1h);
    const auto look = [&] {
        follower.check();
    };
    Append(path, "line 1\nline 2\nli");
    look();
    QTRY_COMPARE(sink.lines, (QByteArrayList {"line 1", "line 2"}));
    Append(path, "ne 3\n");
    if (how == QLatin1String("rename")) {
        QVERIFY(QFile::rename(path, path + ".0"));
        Append(path + ".0", "line 4 into the renamed file\n"); // Squid has not reopened yet
        look();
        Append(path, "line 5\n");
        look();
        Append(path + ".0", "line 6, the last one of the old file\n");
        look();
    } else if (how == QLatin1String("truncate")) {
        look();
        QTRY_COMPARE(sink.lines.size(), 3);
        QVERIFY(QFile::copy(path, path + ".1"));
        QVERIFY(QFile::resize(path, 0));
        look();
        Append(path, "line 4\nline 5\n");
        look();
    } else {
        look();
        QTRY_COMPARE(sink.lines.size(), 3);
        QVERIFY(QFile::resize(path, 0));
        Append(path, "line 4 written after the cut, longer than all that came before it\n");
        look();
    }
    QByteArrayList expected {"line 1", "line 2", "line 3"};
    if (how == QLatin1String("rename"))
        expected << "line 4 into the renamed file"
                 << "line 5"
                 << "line 6, the last one of the old file";
    else if (how == QLatin1String("truncate"))
        expected << "line 4"
                 << "line 5";
    else
        expected << "line 4 written after the cut, longer than all that came before it";
    QTRY_COMPARE(sink.lines, expected);
    // Nothing more comes of another look.
    look();
    QCOMPARE(sink.lines, expected);
}

// What the file held when following began is not counted, nor the end of a line begun before;
// a file that is not there yet is read from its start once it comes.
void TestAccessLogSources::followsFromTheEnd()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("access.log"));
    Append(path, "old 1\nold 2\nhalf of a li");
    RecordingSink sink;
    AccessLogFollower follower(sink);
    follower.follow(path, 20ms);
    Append(path, "ne\nnew 1\n");
    QTRY_COMPARE(sink.lines, QByteArrayList {"new 1"});

    const QString later = dir.filePath(QStringLiteral("later.log"));
    RecordingSink waiting;
    AccessLogFollower patient(waiting);
    patient.follow(later, 20ms);
    QVERIFY(waiting.notices.last().contains("not there yet"));
    Append(later, "first\n");
    QTRY_COMPARE(waiting.lines, QByteArrayList {"first"});
}

// Only a regular file is read: a folder or a FIFO at the path is refused, and a FIFO does not
// hold the exporter up.
void TestAccessLogSources::refusesWhatIsNoFile()
{
    QTemporaryDir dir;
    RecordingSink sink;
    AccessLogFollower follower(sink);
    QVERIFY_THROWS_EXCEPTION(Error, follower.follow(dir.path()));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(MakeFifo(fifo));
    QVERIFY_THROWS_EXCEPTION(Error, follower.follow(fifo));
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked.log"));
        Append(locked, "x\n");
        QFile::setPermissions(locked, QFile::Permissions());
        QVERIFY_THROWS_EXCEPTION(Error, follower.follow(locked));
    }
}

QTEST_GUILESS_MAIN(TestAccessLogSources)
#include "tst_accesslogsources.moc"
