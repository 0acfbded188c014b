// SPDX-License-Identifier: GPL-3.0-or-later
// Widget-free routines behind the text tools and the link: the search step and the link's prefix.
#include "util/LinkText.h"
#include "util/TextSearch.h"

#include <QTest>

class TestTextTools : public QObject
{
    Q_OBJECT

private slots:
    void findText_data();
    void findText();
    void schemePrefix_data();
    void schemePrefix();
};

void TestTextTools::findText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<int>("position");

    QTest::newRow("first of five") << QByteArray("aaaaa") << QByteArray("aa") << 1 << false << 1;
    QTest::newRow("after the first match")
        << QByteArray("aaaaa") << QByteArray("aa") << 3 << false << 3;
    QTest::newRow("no further match") << QByteArray("aaaaa") << QByteArray("aa") << 5 << false << 0;
    QTest::newRow("start past the end")
        << QByteArray("aaaaa") << QByteArray("aa") << 7 << false << 0;
    QTest::newRow("capitals find small letters")
        << QByteArray("xx Squid") << QByteArray("SQUID") << 1 << false << 4;
    QTest::newRow("match case refuses")
        << QByteArray("xx Squid") << QByteArray("SQUID") << 1 << true << 0;
    QTest::newRow("match case exact")
        << QByteArray("SQUID squid") << QByteArray("squid") << 1 << true << 7;
    QTest::newRow("accented capital is not folded")
        << QByteArray("caf\xe9") << QByteArray("CAF\xc9") << 1 << false << 0;
    QTest::newRow("ascii part folds, accent exact")
        << QByteArray("CAF\xc9") << QByteArray("caf\xc9") << 1 << false << 1;
    QTest::newRow("line breaks count twice")
        << QByteArray("abc\r\nde\r\nf") << QByteArray("f") << 1 << false << 10;
    QTest::newRow("empty search text") << QByteArray("abc") << QByteArray("") << 1 << false << 0;
    QTest::newRow("the other letter case of the first letter first")
        << QByteArray("Sx sq") << QByteArray("sq") << 1 << false << 4;
    QTest::newRow("a match cut short by the end")
        << QByteArray("abcab") << QByteArray("abc") << 2 << false << 0;
    QTest::newRow("a match that ends the text")
        << QByteArray("xyzAB") << QByteArray("ab") << 1 << false << 4;
}

void TestTextTools::findText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, what);
    QFETCH(int, start);
    QFETCH(bool, matchCase);
    QFETCH(int, position);
    QCOMPARE(FindText(text, what, start, matchCase), qsizetype(position));
}

void TestTextTools::schemePrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");

    QTest::newRow("http kept") << "http://example.org/a"
                               << "http://example.org/a";
    QTest::newRow("https kept") << "https://example.org/"
                                << "https://example.org/";
    QTest::newRow("scheme in capitals kept") << "HTTPS://EXAMPLE.ORG/"
                                             << "HTTPS://EXAMPLE.ORG/";
    QTest::newRow("host and port of five") << "10.0.0.80:443"
                                           << "https://10.0.0.80:443";
    QTest::newRow("five after the colon") << "host:12345"
                                          << "https://host:12345";
    QTest::newRow("six after the colon") << "host:123456"
                                         << "http://host:123456";
    QTest::newRow("path without colon") << "/pub/big.iso"
                                        << "http:///pub/big.iso";
    QTest::newRow("five characters, no colon") << "abcde"
                                               << "https://abcde";
    QTest::newRow("six characters, no colon") << "abcdef"
                                              << "http://abcdef";
    QTest::newRow("empty") << ""
                           << "https://";
    QTest::newRow("other scheme gets a prefix") << "ftp://example.org/file"
                                                << "http://ftp://example.org/file";
    QTest::newRow("file scheme never opens as a file") << "file:/etc"
                                                       << "https://file:/etc";
}

void TestTextTools::schemePrefix()
{
    QFETCH(QString, text);
    QFETCH(QString, link);
    QCOMPARE(WithSchemePrefix(text), link);
    QCOMPARE(WithSchemePrefix(link), link); // a second click adds nothing
}

QTEST_GUILESS_MAIN(TestTextTools)
#include "tst_texttools.moc"
