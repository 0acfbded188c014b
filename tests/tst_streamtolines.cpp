// Turning a received body into report lines.
#include "util/StreamToLines.h"

#include <QTest>

class TestStreamToLines : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void replacesContent();
    void linesOutliveTheBody_data();
    void linesOutliveTheBody();
};

void TestStreamToLines::split_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<TextList>("lines");

    QTest::newRow("empty") << QByteArray() << TextList {};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << TextList { "a", "b" };
    QTest::newRow("lf alone") << QByteArray("a\nb\n") << TextList { "a", "b" };
    QTest::newRow("cr alone") << QByteArray("a\rb\r") << TextList { "a", "b" };
    QTest::newRow("lf cr makes an empty line") << QByteArray("a\n\rb") << TextList { "a", "", "b" };
    QTest::newRow("no break at the end") << QByteArray("a\nb") << TextList { "a", "b" };
    QTest::newRow("only a break") << QByteArray("\r\n") << TextList { "" };
    QTest::newRow("blank lines kept") << QByteArray("a\n\n\nb\n") << TextList { "a", "", "", "b" };
    QTest::newRow("zero byte ends the text") << QByteArray("ab\ncd\0ef\ngh\n", 12) << TextList { "ab", "cd" };
    QTest::newRow("zero byte first") << QByteArray("\0abc", 4) << TextList {};
    QTest::newRow("high bytes kept") << QByteArray("caf\xe9\n\xff") << TextList { "caf\xe9", "\xff" };
    QTest::newRow("trailing cr before end") << QByteArray("a\r") << TextList { "a" };
}

void TestStreamToLines::split()
{
    QFETCH(QByteArray, body);
    QFETCH(TextList, lines);
    TextList got;
    StreamToLines(got, body);
    QCOMPARE(got, lines);
    // The text a view shows is the same lines, each with CR LF.
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    QCOMPARE(StreamToText(body), text);
}

void TestStreamToLines::replacesContent()
{
    TextList got { "old", "lines" };
    StreamToLines(got, "new\n");
    QCOMPARE(got, TextList { "new" });
}

// The lines are kept after the body is gone (the detail panel reads them a refresh later), and a
// line written to changes neither the body nor the other lines.
void TestStreamToLines::linesOutliveTheBody_data()
{
    QTest::addColumn<bool>("rawBody");
    QTest::newRow("owned body") << false;
    QTest::newRow("body on borrowed bytes") << true;
}

void TestStreamToLines::linesOutliveTheBody()
{
    QFETCH(bool, rawBody);
    TextList lines;
    {
        QByteArray storage("first\r\nsecond\r\n\r\nthird");
        const QByteArray body = rawBody ? QByteArray::fromRawData(storage.constData(), storage.size())
                                        : storage;
        StreamToLines(lines, body);
        if (rawBody)
            storage.fill('x'); // the borrowed bytes change, then go
    }
    QCOMPARE(lines, (TextList { "first", "second", "", "third" }));

    TextList copy = lines;
    lines[0].append(" line");
    lines[1][0] = 'S';
    lines[3].prepend("the ");
    QCOMPARE(lines, (TextList { "first line", "Second", "", "the third" }));
    QCOMPARE(copy, (TextList { "first", "second", "", "third" }));
    QCOMPARE(lines[0].constData()[lines[0].size()], '\0');

    // A line that is the last user of the body's bytes grows in place.
    TextList solo;
    StreamToLines(solo, QByteArray("solo\r\nrest of the body"));
    solo.removeLast();
    solo[0].append("ist");
    QCOMPARE(solo, TextList { "soloist" });
}

QTEST_GUILESS_MAIN(TestStreamToLines)
#include "tst_streamtolines.moc"
