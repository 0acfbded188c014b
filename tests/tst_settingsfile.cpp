// The settings file: its one line, read back, and written without ever leaving a broken file.
#include "util/Errors.h"
#include "util/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void missingFileGivesNothing();
    void designTextsAre22Bytes();
    void roundTripsUnicode();
    void caretInProxyDoesNotSurvive();
    void failedWriteKeepsPreviousFile();
    void unreadableFileRaises();
    void keepsFileMode();

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void writeRaw(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

void TestSettingsFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("port");

    QTest::newRow("saved line") << QByteArray("192.168.0.10^3128^^^^^^\r\n") << "192.168.0.10" << "3128";
    QTest::newRow("second line ignored") << QByteArray("a^1^^^^^^\r\nb^2^^^^^^\r\n") << "a" << "1";
    QTest::newRow("empty file empties both") << QByteArray() << "" << "";
    QTest::newRow("no line end") << QByteArray("h^80^") << "h" << "80";
    QTest::newRow("lf only") << QByteArray("h^80^\nx") << "h" << "80";
    QTest::newRow("carriage returns dropped") << QByteArray("h\r^8\r0^\r\n") << "h" << "80";
    QTest::newRow("no port field") << QByteArray("proxyonly") << "proxyonl" << "";
    QTest::newRow("long line read whole") << QByteArray(10000, 'p') + "^1^\r\n" << QString(10000, 'p') << "1";
    QTest::newRow("blanks kept") << QByteArray(" h ^ 80^") << " h " << " 80";
    QTest::newRow("latin-1 bytes") << QByteArray("h\xe9^1^") << QString::fromLatin1("h\xe9") << "1";
}

void TestSettingsFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, proxy);
    QFETCH(QString, port);
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    writeRaw(path, content);
    const auto settings = ReadSettingsFile(path);
    QVERIFY(settings);
    QCOMPARE(settings->proxy, proxy);
    QCOMPARE(settings->port, port);
}

void TestSettingsFile::missingFileGivesNothing()
{
    QTemporaryDir dir;
    QVERIFY(!ReadSettingsFile(dir.filePath(SettingsFileName)));
}

void TestSettingsFile::designTextsAre22Bytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    WriteSettingsFile(path, { "127.0.0.1", "8080" });
    QCOMPARE(readAll(path), QByteArray("127.0.0.1^8080^^^^^^\r\n"));
    QCOMPARE(QFileInfo(path).size(), 22);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { SettingsFileName }); // no temporary file left behind
}

void TestSettingsFile::roundTripsUnicode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    const ProxySettings written { QString::fromUtf8("прокси.example"), "3128" };
    WriteSettingsFile(path, written);
    const auto back = ReadSettingsFile(path);
    QCOMPARE(back->proxy, written.proxy);
    QCOMPARE(back->port, written.port);
}

void TestSettingsFile::caretInProxyDoesNotSurvive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    WriteSettingsFile(path, { "a^b", "8080" });
    const auto back = ReadSettingsFile(path);
    QCOMPARE(back->proxy, QStringLiteral("a"));
    QCOMPARE(back->port, QStringLiteral("b"));
}

void TestSettingsFile::failedWriteKeepsPreviousFile()
{
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    writeRaw(path, "old^1^^^^^^\r\n");
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    try {
        WriteSettingsFile(path, { "new", "2" });
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("File access denied"));
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QCOMPARE(readAll(path), QByteArray("old^1^^^^^^\r\n"));
}

void TestSettingsFile::unreadableFileRaises()
{
    QTemporaryDir dir;
    // A folder of that name exists but cannot be read as a file.
    QVERIFY(QDir(dir.path()).mkdir(SettingsFileName));
    QVERIFY_THROWS_EXCEPTION(Error, ReadSettingsFile(dir.filePath(SettingsFileName)));
    // Nor can it be replaced by the file.
    QVERIFY_THROWS_EXCEPTION(Error, WriteSettingsFile(dir.filePath(SettingsFileName), { "a", "1" }));
    QVERIFY(QFileInfo(dir.filePath(SettingsFileName)).isDir());
}

void TestSettingsFile::keepsFileMode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    writeRaw(path, "x^1^");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    WriteSettingsFile(path, { "y", "2" });
    struct stat st { };
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
