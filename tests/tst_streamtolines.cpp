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

QTEST_GUILESS_MAIN(TestStreamToLines)
#include "tst_streamtolines.moc"
