// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a received body into report lines and into the text a view shows, with its line starts.
#include "util/StreamToLines.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

// Every line start of a CR LF text, found the plain way.
std::vector<qsizetype> PlainLineStarts(const QByteArray &text)
{
    std::vector<qsizetype> starts {0};
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n')
            starts.push_back(i + 2);
    }
    return starts;
}

void CompareWithPlainStarts(const LineStarts &lines, const QByteArray &text)
{
    const std::vector<qsizetype> starts = PlainLineStarts(text);
    QCOMPARE(lines.count(), qsizetype(starts.size()));
    for (size_t line = 0; line < starts.size(); ++line)
        QCOMPARE(lines.begin(qsizetype(line), text), starts[line]);
    // Every position of a short text; around every line start of a long one.
    std::vector<qsizetype> positions;
    if (text.size() <= 20000) {
        for (qsizetype position = 0; position <= text.size(); ++position)
            positions.push_back(position);
    } else {
        for (qsizetype start : starts) {
            for (qsizetype position : {start - 1, start, start + 1}) {
                if (position >= 0 && position <= text.size())
                    positions.push_back(position);
            }
        }
    }
    for (qsizetype position : positions) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), position);
        QCOMPARE(lines.lineOf(position, text), qsizetype(next - starts.begin()) - 1);
    }
}

} // namespace

class TestStreamToLines : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void sharedBodyStaysAsItWas();
    void lineStarts_data();
    void lineStarts();
    void lineStartsGrowWithTheText();
};

void TestStreamToLines::split_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<TextList>("lines");

    QTest::newRow("empty") << QByteArray() << TextList {};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << TextList {"a", "b"};
    QTest::newRow("lf alone") << QByteArray("a\nb\n") << TextList {"a", "b"};
    QTest::newRow("cr alone") << QByteArray("a\rb\r") << TextList {"a", "b"};
    QTest::newRow("lf cr makes an empty line") << QByteArray("a\n\rb") << TextList {"a", "", "b"};
    QTest::newRow("cr cr lf") << QByteArray("\r\r\nx") << TextList {"", "", "x"};
    QTest::newRow("no break at the end") << QByteArray("a\nb") << TextList {"a", "b"};
    QTest::newRow("only a break") << QByteArray("\r\n") << TextList {""};
    QTest::newRow("blank lines kept") << QByteArray("a\n\n\nb\n") << TextList {"a", "", "", "b"};
    QTest::newRow("zero byte ends the text")
        << QByteArray("ab\ncd\0ef\ngh\n", 12) << TextList {"ab", "cd"};
    QTest::newRow("zero byte first") << QByteArray("\0abc", 4) << TextList {};
    QTest::newRow("high bytes kept") << QByteArray("caf\xe9\n\xff") << TextList {"caf\xe9", "\xff"};
    QTest::newRow("trailing cr before end") << QByteArray("a\r") << TextList {"a"};
    QTest::newRow("long lines, breaks past word ends")
        << QByteArray("0123456789abcdef0123\n\r\n0123456789abcdefX\rY")
        << TextList {"0123456789abcdef0123", "", "0123456789abcdefX", "Y"};
}

void TestStreamToLines::split()
{
    QFETCH(QByteArray, body);
    QFETCH(TextList, lines);
    QCOMPARE(StreamToLines(body), lines);

    // The text a view shows is the same lines, each with CR LF; its line starts are every line's.
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    const ViewText view = StreamToText(body);
    QCOMPARE(view.text, text);
    CompareWithPlainStarts(view.lines, view.text);

    // The same from a body with room to spare and from one on borrowed bytes.
    QByteArray roomy = body;
    roomy.reserve(body.size() * 3 + 16);
    QCOMPARE(StreamToText(std::move(roomy)).text, text);
    QCOMPARE(StreamToText(QByteArray::fromRawData(body.constData(), body.size())).text, text);
}

// The text is made in the body's storage only where nothing else holds it.
void TestStreamToLines::sharedBodyStaysAsItWas()
{
    const QByteArray body("first\nsecond\n");
    const QByteArray copy = body;
    QCOMPARE(StreamToText(body).text, QByteArray("first\r\nsecond\r\n"));
    QCOMPARE(body, QByteArray("first\nsecond\n"));
    QCOMPARE(copy, body);
}

void TestStreamToLines::lineStarts_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line without a break") << QByteArray("abc");
    QTest::newRow("break at the end") << QByteArray("abc\r\n");
    QTest::newRow("lone CR and LF are no breaks") << QByteArray("a\rb\nc\r\n\r\rd\n\r\n");
    QTest::newRow("a thousand empty lines") << QByteArray("\r\n").repeated(1000);
    QTest::newRow("lines longer than a mark's reach")
        << (QByteArray(5000, 'x') + "\r\n" + QByteArray(9000, 'y') + "\r\nz\r\n").repeated(3);

    // Lines of every length, so that marks fall by count and by distance.
    QRandomGenerator random(20261216);
    QByteArray mixed;
    while (mixed.size() < 200000) {
        const int pick = random.bounded(100);
        const int length = pick < 60 ? random.bounded(40)
            : pick < 95              ? random.bounded(400)
                                     : random.bounded(9000);
        mixed += QByteArray(length, char('a' + pick % 26));
        mixed += pick % 7 == 0 ? "\r" : "\r\n";
    }
    QTest::newRow("random lengths") << mixed;
}

void TestStreamToLines::lineStarts()
{
    QFETCH(QByteArray, text);
    LineStarts lines;
    lines.build(text);
    CompareWithPlainStarts(lines, text);
}

// A view that gets a line at a time (the detail panel, the header view) extends its starts.
void TestStreamToLines::lineStartsGrowWithTheText()
{
    QByteArray text;
    LineStarts lines;
    lines.build(text);
    for (int i = 0; i < 300; ++i) {
        // A piece may end in a CR whose LF comes with the next one.
        if (i % 3 == 1)
            text += "\n";
        text += QByteArray(i % 50 == 0 ? 5000 : i % 9, 'w');
        text += i % 3 == 0 ? "\r" : "\r\n";
        lines.extend(text);
    }
    CompareWithPlainStarts(lines, text);
}

QTEST_GUILESS_MAIN(TestStreamToLines)
#include "tst_streamtolines.moc"
