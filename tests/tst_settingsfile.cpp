// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: its one line, read back, and written without ever leaving a broken file.
#include "SpecialFiles.h"
#include "util/Errors.h"
#include "util/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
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
    void unreadableFileRaises_data();
    void unreadableFileRaises();
    void keepsFileMode();
    void writesThroughSymlinks_data();
    void writesThroughSymlinks();
    void writesInPlaceWhereTheFolderRefusesNewFiles_data();
    void writesInPlaceWhereTheFolderRefusesNewFiles();

private:
    // Drops root's right to write anywhere while it lives, so that folder permissions hold.
    class Unprivileged
    {
    public:
        Unprivileged()
        {
            if (::geteuid() == 0)
                m_dropped = ::seteuid(65534) == 0; // nobody
        }
        ~Unprivileged()
        {
            if (m_dropped)
                (void)::seteuid(0);
        }
        Unprivileged(const Unprivileged &) = delete;
        Unprivileged &operator=(const Unprivileged &) = delete;

    private:
        bool m_dropped = false;
    };
    static void chmod(const QString &path, mode_t mode)
    {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    }
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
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

    QTest::newRow("saved line") << QByteArray("192.168.0.10^3128^^^^^^\r\n") << "192.168.0.10"
                                << "3128";
    QTest::newRow("second line ignored") << QByteArray("a^1^^^^^^\r\nb^2^^^^^^\r\n") << "a"
                                         << "1";
    QTest::newRow("empty file empties both") << QByteArray() << ""
                                             << "";
    QTest::newRow("no line end") << QByteArray("h^80^") << "h"
                                 << "80";
    QTest::newRow("lf only") << QByteArray("h^80^\nx") << "h"
                             << "80";
    QTest::newRow("carriage returns dropped") << QByteArray("h\r^8\r0^\r\n") << "h"
                                              << "80";
    QTest::newRow("no port field") << QByteArray("proxyonly") << "proxyonl"
                                   << "";
    QTest::newRow("long line read whole") << QByteArray(10000, 'p') + "^1^\r\n"
                                          << QString(10000, 'p') << "1";
    QTest::newRow("blanks kept") << QByteArray(" h ^ 80^") << " h "
                                 << " 80";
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
    WriteSettingsFile(path, {"127.0.0.1", "8080"});
    QCOMPARE(readAll(path), QByteArray("127.0.0.1^8080^^^^^^\r\n"));
    QCOMPARE(QFileInfo(path).size(), 22);
    QCOMPARE(entries(dir.path()), QStringList {SettingsFileName}); // no temporary file left
}

void TestSettingsFile::roundTripsUnicode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    const SettingsFileLine written {QString::fromUtf8("прокси.example"), "3128"};
    WriteSettingsFile(path, written);
    const auto back = ReadSettingsFile(path);
    QCOMPARE(back->proxy, written.proxy);
    QCOMPARE(back->port, written.port);
}

void TestSettingsFile::caretInProxyDoesNotSurvive()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    WriteSettingsFile(path, {"a^b", "8080"});
    const auto back = ReadSettingsFile(path);
    QCOMPARE(back->proxy, QStringLiteral("a"));
    QCOMPARE(back->port, QStringLiteral("b"));
}

void TestSettingsFile::failedWriteKeepsPreviousFile()
{
    // Neither the folder nor the file may be written.
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    writeRaw(path, "old^1^^^^^^\r\n");
    chmod(path, 0444);
    chmod(dir.path(), 0555);
    try {
        Unprivileged user;
        WriteSettingsFile(path, {"new", "2"});
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("File access denied"));
    }
    chmod(dir.path(), 0755);
    QCOMPARE(readAll(path), QByteArray("old^1^^^^^^\r\n"));
}

void TestSettingsFile::unreadableFileRaises_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("folder") << "folder"
                            << "is a folder, not a regular file";
    // Neither holds the window up at its start: a FIFO waits for a writer, and /dev/zero is a
    // first line that never ends.
    QTest::newRow("FIFO") << "fifo"
                          << "is a FIFO (named pipe), not a regular file";
    QTest::newRow("socket") << "socket"
                            << "is a socket, not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "is a character device, not a regular file";
}

// What cannot be read as the settings file raises an error that says what it is, and at once.
void TestSettingsFile::unreadableFileRaises()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    std::optional<BoundSocket> socket;
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(SettingsFileName));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(MakeFifo(path));
    else if (kind == QLatin1String("socket"))
        QVERIFY(socket.emplace(path).isBound());
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    try {
        ReadSettingsFile(path);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), path + ' ' + says);
    }
    if (kind == QLatin1String("folder")) {
        // Nor can it be replaced by the file.
        QVERIFY_THROWS_EXCEPTION(Error, WriteSettingsFile(path, {"a", "1"}));
        QVERIFY(QFileInfo(path).isDir());
    }
}

void TestSettingsFile::keepsFileMode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    writeRaw(path, "x^1^");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    WriteSettingsFile(path, {"y", "2"});
    struct stat st
    { };
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
}

// "Kelmaro.ini" is a link: the write changes the file the link leads to, and the link stays.
void TestSettingsFile::writesThroughSymlinks_data()
{
    QTest::addColumn<QStringList>("links"); // link name, then what it points to, and so on
    QTest::addColumn<QString>("target"); // the file that gets the line, from the folder
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("beside it") << QStringList {SettingsFileName, "real.ini"} << "real.ini" << true;
    QTest::newRow("another folder, relative")
        << QStringList {SettingsFileName, "other/k.ini"} << "other/k.ini" << true;
    QTest::newRow("a chain of two")
        << QStringList {SettingsFileName, "other/step.ini", "other/step.ini", "k.ini"}
        << "other/k.ini" << true;
    QTest::newRow("absolute") << QStringList {SettingsFileName, "<dir>/other/abs.ini"}
                              << "other/abs.ini" << true;
    QTest::newRow("target not there yet")
        << QStringList {SettingsFileName, "other/new.ini"} << "other/new.ini" << false;
}

void TestSettingsFile::writesThroughSymlinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
    if (targetExists)
        writeRaw(dir.filePath(target), "old^1^^^^^^\r\n");
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        const QString to = QString(links[i + 1]).replace(QLatin1String("<dir>"), dir.path());
        QVERIFY(QFile::link(to, dir.filePath(links[i])));
    }
    WriteSettingsFile(dir.filePath(SettingsFileName), {"new", "2"});
    QCOMPARE(readAll(dir.filePath(target)), QByteArray("new^2^^^^^^\r\n"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY(QFileInfo(dir.filePath(links[i])).isSymLink());
    QVERIFY(!QFileInfo(dir.filePath(target)).isSymLink());
    // No temporary file left in either folder.
    QVERIFY(!entries(dir.path()).join(QLatin1Char(' ')).contains(QLatin1String(".ini.")));
    QVERIFY(
        !entries(dir.filePath("other")).join(QLatin1Char(' ')).contains(QLatin1String(".ini.")));
}

// A folder that takes no new file but holds a writable file: the file is written in place.
void TestSettingsFile::writesInPlaceWhereTheFolderRefusesNewFiles_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the file itself") << false;
    QTest::newRow("through a link from a writable folder") << true;
}

void TestSettingsFile::writesInPlaceWhereTheFolderRefusesNewFiles()
{
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    chmod(dir.path(), 0755);
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QString file = folder + QLatin1String("/") + QLatin1String(SettingsFileName);
    writeRaw(file, "old^1^^^^^^ and a longer tail\r\n");
    chmod(file, 0666);
    chmod(folder, 0555);
    QString path = file;
    if (throughLink) {
        path = dir.filePath(QStringLiteral("link"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("link")));
        chmod(path, 0777);
        path += QLatin1String("/") + QLatin1String(SettingsFileName);
        QVERIFY(QFile::link(file, path));
    }
    struct stat before
    { };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
    {
        Unprivileged user;
        WriteSettingsFile(path, {"new", "2"});
    }
    chmod(folder, 0755);
    QCOMPARE(readAll(file), QByteArray("new^2^^^^^^\r\n"));
    struct stat after
    { };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino); // the same file, not a replacement
    QCOMPARE(entries(folder), QStringList {SettingsFileName});
    if (throughLink)
        QVERIFY(QFileInfo(path).isSymLink());
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
