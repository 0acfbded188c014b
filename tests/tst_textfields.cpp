// SPDX-License-Identifier: GPL-3.0-or-later
// The shared text routines: fields, numbers with a point, sizes, speeds and the period box.
#include "LocaleScope.h"
#include "util/AsciiChars.h"
#include "util/DecimalSeparator.h"
#include "util/Errors.h"
#include "util/PeriodText.h"
#include "util/TextFields.h"
#include "util/ValueFormats.h"

#include <QTest>
#include <cstdlib>

class TestTextFields : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    void extractField_data();
    void extractField();
    void limits_data();
    void limits();
    void formats_data();
    void formats();
    void fixed2_data();
    void fixed2();
    void commaLocale();
    void dotStrToFloat_data();
    void dotStrToFloat();
    void dotStrToFloatIsCorrectlyRounded();
    void strToIntDef_data();
    void strToIntDef();
    void compareAsciiFolded_data();
    void compareAsciiFolded();
};

void TestTextFields::extractField_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<char>("delimiter");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("middle field") << QByteArray("red,green,blue") << 2 << 1 << ','
                                  << QByteArray("green");
    QTest::newRow("last field loses its last char")
        << QByteArray("red,green,blue") << 3 << 1 << ',' << QByteArray("blu");
    QTest::newRow("closed last field")
        << QByteArray("red,green,blue,") << 3 << 1 << ',' << QByteArray("blue");
    QTest::newRow("two fields") << QByteArray("red,green,blue,") << 1 << 2 << ','
                                << QByteArray("red,green");
    QTest::newRow("one-char last field")
        << QByteArray("red,green,b") << 3 << 1 << ',' << QByteArray();
    QTest::newRow("beyond the last") << QByteArray("red,green") << 5 << 1 << ',' << QByteArray();
    QTest::newRow("empty field") << QByteArray(",x,") << 1 << 1 << ',' << QByteArray();
    QTest::newRow("count zero") << QByteArray("a,b,") << 1 << 0 << ',' << QByteArray();
    QTest::newRow("count negative") << QByteArray("a,b,") << 1 << -2 << ',' << QByteArray();
    QTest::newRow("first zero takes field 1")
        << QByteArray("ab,cd,") << 0 << 2 << ',' << QByteArray("ab");
    QTest::newRow("settings proxy")
        << QByteArray("127.0.0.1^8080^^^^^^") << 1 << 1 << '^' << QByteArray("127.0.0.1");
    QTest::newRow("settings port")
        << QByteArray("127.0.0.1^8080^^^^^^") << 2 << 1 << '^' << QByteArray("8080");
    QTest::newRow("case counts") << QByteArray("aXbxc,") << 2 << 1 << 'x' << QByteArray("c");
    QTest::newRow("empty text") << QByteArray() << 1 << 1 << ',' << QByteArray();
}

void TestTextFields::extractField()
{
    QFETCH(QByteArray, text);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(char, delimiter);
    QFETCH(QByteArray, result);
    QCOMPARE(ExtractField(text, first, count, delimiter), result);
}

void TestTextFields::formats_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<QByteArray>("speed");

    QTest::newRow("0") << qint64(0) << QByteArray("0 B") << QByteArray("0.00 B/s");
    QTest::newRow("1024") << qint64(1024) << QByteArray("1024 B") << QByteArray("1024.00 B/s");
    QTest::newRow("1025") << qint64(1025) << QByteArray("1.00 KB") << QByteArray("1.00 KB/s");
    QTest::newRow("1152 half up") << qint64(1152) << QByteArray("1.13 KB")
                                  << QByteArray("1.13 KB/s");
    QTest::newRow("1536") << qint64(1536) << QByteArray("1.50 KB") << QByteArray("1.50 KB/s");
    QTest::newRow("52000") << qint64(52000) << QByteArray("50.78 KB") << QByteArray("50.78 KB/s");
    QTest::newRow("1048576") << qint64(1048576) << QByteArray("1024.00 KB")
                             << QByteArray("1024.00 KB/s");
    QTest::newRow("1048577") << qint64(1048577) << QByteArray("1.00 MB") << QByteArray("1.00 MB/s");
    QTest::newRow("5000000") << qint64(5000000) << QByteArray("4.77 MB") << QByteArray("4.77 MB/s");
    QTest::newRow("-5") << qint64(-5) << QByteArray("-5 B") << QByteArray("-5.00 B/s");
    QTest::newRow("-512") << qint64(-512) << QByteArray("-512 B") << QByteArray("-512.00 B/s");
    QTest::newRow("-5000000 stays in bytes")
        << qint64(-5000000) << QByteArray("-5000000 B") << QByteArray("-5000000.00 B/s");
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max()
                               << QByteArray("8796093022208.00 MB")
                               << QByteArray("8796093022208.00 MB/s");
}

void TestTextFields::formats()
{
    QFETCH(qint64, value);
    QFETCH(QByteArray, size);
    QFETCH(QByteArray, speed);
    QCOMPARE(FormatSize(value), size);
    QCOMPARE(FormatSpeed(static_cast<long double>(value)), speed);
}

void TestTextFields::limits_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("MiB") << qint64(256) * 1048576 << QByteArray("256 MiB");
    QTest::newRow("GiB") << (qint64(2) << 30) << QByteArray("2 GiB");
    QTest::newRow("1 MiB, not 1024 KiB") << (qint64(1) << 20) << QByteArray("1 MiB");
    QTest::newRow("KiB") << qint64(1536) * 1024 << QByteArray("1536 KiB");
    QTest::newRow("bytes") << qint64(1000000) << QByteArray("1000000 bytes");
    QTest::newRow("zero") << qint64(0) << QByteArray("0 bytes");
}

// A limit as it was set, in whole units where it is one.
void TestTextFields::limits()
{
    QFETCH(qint64, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(FormatLimit(bytes), text);
}

void TestTextFields::fixed2_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("half away from zero") << 1.125 << QByteArray("1.13");
    QTest::newRow("negative half") << -1.125 << QByteArray("-1.13");
    QTest::newRow("tiny negative is not -0.00") << -0.001 << QByteArray("0.00");
    QTest::newRow("negative rounding to zero") << -0.004999 << QByteArray("0.00");
    QTest::newRow("half of a hundredth") << 0.005 << QByteArray("0.01");
    // Stored as 1000000.2449999999953...: its 18 significant digits end on the half.
    QTest::newRow("18 digits reach the half") << 1000000.245 << QByteArray("1000000.25");
    // 1031111807853.744995...: its 18 digits end in .74500, five millionths below the half.
    QTest::newRow("18 digits reach the half, large")
        << 1031111807853.745 << QByteArray("1031111807853.75");
    QTest::newRow("carry into the whole part") << 9.999 << QByteArray("10.00");
    QTest::newRow("below a thousandth") << 0.0004 << QByteArray("0.00");
    QTest::newRow("seconds") << 15.5 << QByteArray("15.50");
    QTest::newRow("binary just below a half") << 2.675 << QByteArray("2.67");
    QTest::newRow("binary just below a half, small") << 1.005 << QByteArray("1.00");
    QTest::newRow("halves of large values") << 1048576.125 << QByteArray("1048576.13");
    QTest::newRow("no thousands separator") << 1234567.891 << QByteArray("1234567.89");
}

void TestTextFields::fixed2()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(FormatFixed2(value), text);
}

void TestTextFields::commaLocale()
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(DecimalSeparator(), ',');
    QCOMPARE(double(DotStrToFloat("2.5")), 2.5);
    QCOMPARE(double(DotStrToFloat("2,5")), 2.5); // the locale's own separator reads too
    QCOMPARE(FormatSpeed(1536), QByteArray("1,50 KB/s"));
    QCOMPARE(FormatSize(52000), QByteArray("50,78 KB"));
    QCOMPARE(FormatFixed2(1234567.891), QByteArray("1234567,89"));
    try {
        DotStrToFloat("1.2.3");
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("'1,2,3' is not a valid floating point value"));
    }
}

void TestTextFields::dotStrToFloat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");

    QTest::newRow("seconds") << QByteArray("3.419860") << true << 3.41986;
    QTest::newRow("whole") << QByteArray("15") << true << 15.0;
    QTest::newRow("blanks around") << QByteArray("  2.5  ") << true << 2.5;
    QTest::newRow("signs") << QByteArray("-0.25") << true << -0.25;
    QTest::newRow("exponent") << QByteArray("1.5e3") << true << 1500.0;
    QTest::newRow("leading separator") << QByteArray(".5") << true << 0.5;
    QTest::newRow("empty") << QByteArray() << false << 0.0;
    QTest::newRow("only a point") << QByteArray(".") << false << 0.0;
    QTest::newRow("two points") << QByteArray("1.2.3") << false << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0.0;
    QTest::newRow("trailing text") << QByteArray("2.5 seconds") << false << 0.0;
    QTest::newRow("exponent without digits") << QByteArray("1e") << false << 0.0;
    QTest::newRow("tab is not a blank") << QByteArray("\t1") << false << 0.0;
    QTest::newRow("overflow") << QByteArray("1e99999") << false << 0.0;
}

void TestTextFields::dotStrToFloat()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    try {
        const long double got = DotStrToFloat(text);
        QVERIFY2(valid, "accepted a text that is no number");
        QCOMPARE(double(got), value);
    } catch (const Error &e) {
        QVERIFY2(!valid, qPrintable(e.message()));
        QCOMPARE(e.message(),
            QStringLiteral("'%1' is not a valid floating point value")
                .arg(QString::fromLatin1(text)));
    }
}

void TestTextFields::dotStrToFloatIsCorrectlyRounded()
{
    // Every plain decimal reads to the nearest long double, as the C library reads it.
    quint64 state = 88172645463325252ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const quint64 digits = next() % 10000000000000000000ull;
        const int decimals = int(next() % 20);
        QByteArray text = QByteArray::number(digits);
        if (decimals > 0) {
            text = text.rightJustified(decimals + 1, '0');
            text.insert(text.size() - decimals, '.');
        }
        const long double expected = std::strtold(text.constData(), nullptr);
        QVERIFY2(DotStrToFloat(text) == expected, text.constData());
    }
}

void TestTextFields::strToIntDef_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("-3") << QByteArray("-3") << -3;
    QTest::newRow("leading blank") << QByteArray(" 7") << 7;
    QTest::newRow("trailing blank") << QByteArray("7 ") << 5;
    QTest::newRow("letters") << QByteArray("abc") << 5;
    QTest::newRow("empty") << QByteArray() << 5;
    QTest::newRow("blank") << QByteArray("   ") << 5;
    QTest::newRow("dollar hex") << QByteArray("$A") << 10;
    QTest::newRow("x hex") << QByteArray("xff") << 255;
    QTest::newRow("0X hex") << QByteArray("0X1f") << 31;
    QTest::newRow("hex max") << QByteArray("0x7FFFFFFF") << 2147483647;
    QTest::newRow("hex wraps to negative") << QByteArray("0x80000000") << int(0x80000000u);
    QTest::newRow("nine hex digits") << QByteArray("$100000000") << 5;
    QTest::newRow("leading hex zeros") << QByteArray("$000000000A") << 10;
    QTest::newRow("signed hex") << QByteArray("-$A") << 5;
    QTest::newRow("bare dollar") << QByteArray("$") << 5;
    QTest::newRow("decimal max") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("decimal min") << QByteArray("-2147483648") << int(-2147483648LL);
    QTest::newRow("decimal overflow") << QByteArray("2147483648") << 5;
    QTest::newRow("plus sign") << QByteArray("+12") << 12;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("sign alone") << QByteArray("-") << 5;
    QTest::newRow("long digits") << QByteArray("99999999999999999999999") << 5;
}

void TestTextFields::strToIntDef()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(StrToIntDef(text, 5), value);
}

void TestTextFields::compareAsciiFolded_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("order");

    QTest::newRow("letter case only")
        << QByteArray("0x55aa/HOST") << QByteArray("0X55AA/host") << 0;
    QTest::newRow("case before the difference")
        << QByteArray("ABCDEFGHIJ1") << QByteArray("abcdefghij2") << -1;
    QTest::newRow("the ninth byte, after a whole equal word")
        << QByteArray("12345678b") << QByteArray("12345678a") << 1;
    QTest::newRow("the eighth byte") << QByteArray("1234567a9") << QByteArray("1234567b9") << -1;
    QTest::newRow("a text before the longer one it begins")
        << QByteArray("http://h/a") << QByteArray("HTTP://H/A/b") << -1;
    QTest::newRow("letters fold to small: '_' between capitals and small ones")
        << QByteArray("_") << QByteArray("A") << -1;
    QTest::newRow("bytes above 127 after ASCII") << QByteArray("\xe9") << QByteArray("z") << 1;
    QTest::newRow("accented capitals stay as they are")
        << QByteArray("caf\xc9") << QByteArray("caf\xe9") << -1;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
}

void TestTextFields::compareAsciiFolded()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, order);
    const auto sign = [](int n) {
        return n < 0 ? -1 : (n > 0 ? 1 : 0);
    };
    QCOMPARE(sign(CompareAsciiFolded(a, b)), order);
    QCOMPARE(sign(CompareAsciiFolded(b, a)), -order);
}

QTEST_GUILESS_MAIN(TestTextFields)
#include "tst_textfields.moc"
