// SPDX-License-Identifier: GPL-3.0-or-later
// CSV export: the fields byte for byte, a table read back by Python's csv module, and the file.
#include "LocaleScope.h"
#include "util/CsvWriter.h"
#include "util/Errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(TableCell)

class TestCsvWriter : public QObject
{
    Q_OBJECT

private slots:
    void field_data();
    void field();
    void table();
    void readBack();
    void save();
};

void TestCsvWriter::field_data()
{
    QTest::addColumn<TableCell>("cell");
    QTest::addColumn<QByteArray>("field");

    const auto text = [](const char *s) {
        return TableCell(QString::fromUtf8(s));
    };
    QTest::newRow("plain text") << text("10.0.0.7:3311") << QByteArray("10.0.0.7:3311");
    QTest::newRow("empty text") << text("") << QByteArray("");
    QTest::newRow("blanks kept, not quoted")
        << text("     10.0.0.7") << QByteArray("     10.0.0.7");
    QTest::newRow("comma") << text("http://x/?a=1,2") << QByteArray("\"http://x/?a=1,2\"");
    QTest::newRow("quotes doubled") << text("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("LF") << text("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("CR") << text("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("tab inside needs no quotes") << text("a\tb") << QByteArray("a\tb");
    QTest::newRow("UTF-8") << TableCell(QString::fromLatin1("caf\xe9"))
                           << QByteArray("caf\xc3\xa9");
    QTest::newRow("formula") << text("=1+2") << QByteArray("'=1+2");
    QTest::newRow("formula with a comma") << text("=SUM(A1,A2)") << QByteArray("\"'=SUM(A1,A2)\"");
    QTest::newRow("plus") << text("+cmd") << QByteArray("'+cmd");
    QTest::newRow("minus") << text("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << text("@SUM(A1)") << QByteArray("'@SUM(A1)");
    QTest::newRow("leading tab") << text("\t=1") << QByteArray("'\t=1");
    QTest::newRow("leading CR") << text("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("equals later is text") << text("a=1") << QByteArray("a=1");

    QTest::newRow("zero") << TableCell(qint64(0)) << QByteArray("0");
    QTest::newRow("negative whole number untouched") << TableCell(qint64(-5)) << QByteArray("-5");
    QTest::newRow("largest byte count")
        << TableCell(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
    QTest::newRow("speed without decimals") << TableCell(1536.0) << QByteArray("1536");
    QTest::newRow("speed with decimals") << TableCell(1153433.6) << QByteArray("1153433.6");
    QTest::newRow("shortest that reads back")
        << TableCell(0.1 + 0.2) << QByteArray("0.30000000000000004");
    QTest::newRow("large, no exponent") << TableCell(1e20) << QByteArray("100000000000000000000");
    QTest::newRow("small, no exponent") << TableCell(1e-7) << QByteArray("0.0000001");
    QTest::newRow("negative speed") << TableCell(-512.25) << QByteArray("-512.25");
    QTest::newRow("negative zero") << TableCell(-0.0) << QByteArray("0");
    QTest::newRow("no number") << TableCell(std::nan("")) << QByteArray("NAN");
    QTest::newRow("infinite") << TableCell(-HUGE_VAL) << QByteArray("-INF");
}

void TestCsvWriter::field()
{
    QFETCH(TableCell, cell);
    QFETCH(QByteArray, field);
    QCOMPARE(CsvField(cell), field);
    // The same under a locale that writes a comma and groups thousands.
    LocaleScope german {QLocale(QLocale::German, QLocale::Germany)};
    QCOMPARE(CsvField(cell), field);
}

void TestCsvWriter::table()
{
    QCOMPARE(CsvText({}), QByteArray());
    const QList<TableRow> rows {
        {QString("Peer"), QString("URL"), QString("DL"), QString("DL Speed")},
        {QString("10.0.0.7:3311"), QString("http://x/a,b"), qint64(3512000), 1153433.6},
        {},
        {QString("")},
    };
    QCOMPARE(CsvText(rows),
        QByteArray("Peer,URL,DL,DL Speed\r\n"
                   "10.0.0.7:3311,\"http://x/a,b\",3512000,1153433.6\r\n"
                   "\r\n"
                   "\r\n"));
}

void TestCsvWriter::readBack()
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed");

    const QStringList urls {
        "http://example.org/search?q=a,b,c",
        "http://example.org/\"quoted\"/\"\"",
        "http://example.org/line\nbreak",
        "http://example.org/crlf\r\ninside\r",
        ",\",\"\",",
        "example.org:443",
        QString::fromUtf8("http://b\xc3\xbc\x63her.example/\xe2\x82\xac"),
        "",
    };
    QList<TableRow> rows {{QString("URL"), QString("DL"), QString("DL Speed")}};
    for (qsizetype i = 0; i < urls.size(); ++i)
        rows.append({urls[i], qint64(1) << (i * 8), 1024.0 / 3 * double(i)});

    QProcess reader;
    const char *script = "import csv, io, json, sys\n"
                         "text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')\n"
                         "json.dump(list(csv.reader(text, strict=True)), sys.stdout)\n";
    reader.start(python, {"-c", script});
    QVERIFY(reader.waitForStarted());
    reader.write(CsvText(rows));
    reader.closeWriteChannel();
    QVERIFY(reader.waitForFinished());
    QCOMPARE(reader.readAllStandardError(), QByteArray());
    const QJsonArray read = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();

    QCOMPARE(read.size(), rows.size());
    QCOMPARE(read[0].toArray().toVariantList(), (QVariantList {"URL", "DL", "DL Speed"}));
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QJsonArray fields = read[i + 1].toArray();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].toString(), urls[i]);
        QCOMPARE(fields[1].toString().toLongLong(), qint64(1) << (i * 8));
        QCOMPARE(fields[2].toString().toDouble(), 1024.0 / 3 * double(i)); // exactly
    }
}

void TestCsvWriter::save()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<TableRow> rows {{QString("a,b"), qint64(7)}};

    const QString path = dir.filePath("connections.csv");
    SaveCsv(path, rows);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\"a,b\",7\r\n"));

    const QString missing = dir.filePath("no such folder/connections.csv");
    try {
        SaveCsv(missing, rows);
        QFAIL("saving into a missing folder did not fail");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith("Cannot save " + missing + ": "), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"
