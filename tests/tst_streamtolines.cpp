// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a received body into report lines and into the text a view shows, with its line starts.
#include "util/StreamToLines.h"
#include "util/ViewText.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

// Every line start of a text, found the plain way: after each CR LF, LF and CR alone.
std::vector<qsizetype> PlainLineStarts(const QByteArray &text)
{
    std::vector<qsizetype> starts {0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            starts.push_back(++i + 1);
        else if (text[i] == '\r' || text[i] == '\n')
            starts.push_back(i + 1);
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

    // A view shows the same lines with their breaks as they came, and an empty last one.
    const ViewText view = MakeViewText(body);
    CompareWithPlainStarts(view.lines, view.text);
    QCOMPARE(view.lines.count(), lines.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype begin = view.lines.begin(i, view.text);
        QByteArray line = view.text.mid(begin, view.lines.begin(i + 1, view.text) - begin);
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        QCOMPARE(line, lines[i]);
    }
    QCOMPARE(view.lines.begin(lines.size(), view.text), view.text.size());

    // The same from a body with room to spare and from one on borrowed bytes.
    QByteArray roomy = body;
    roomy.reserve(body.size() * 3 + 16);
    QCOMPARE(MakeViewText(std::move(roomy)).text, view.text);
    QCOMPARE(MakeViewText(QByteArray::fromRawData(body.constData(), body.size())).text, view.text);
}

// The text is the body's own storage; a body shared with another holder is left as it was.
void TestStreamToLines::sharedBodyStaysAsItWas()
{
    QByteArray body("first\r\nsecond");
    body.reserve(64);
    {
        const QByteArray copy = body;
        QCOMPARE(MakeViewText(copy).text, QByteArray("first\r\nsecond\n"));
        QCOMPARE(copy, QByteArray("first\r\nsecond"));
    }
    const char *storage = body.constData();
    const ViewText view = MakeViewText(std::move(body));
    QCOMPARE(view.text, QByteArray("first\r\nsecond\n"));
    QCOMPARE(view.text.constData(), storage);
}

void TestStreamToLines::lineStarts_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line without a break") << QByteArray("abc");
    QTest::newRow("break at the end") << QByteArray("abc\r\n");
    QTest::newRow("CR and LF alone are breaks too") << QByteArray("a\rb\nc\r\n\r\rd\n\r\n\n\r");
    QTest::newRow("a zero byte ends the text") << QByteArray("a\r\nb\0c\nd\n", 9);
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
    const qsizetype size = lines.build(text);
    QCOMPARE(size, text.contains('\0') ? text.indexOf('\0') : text.size());
    CompareWithPlainStarts(lines, text.first(size));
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
