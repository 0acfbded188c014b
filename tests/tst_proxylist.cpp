// SPDX-License-Identifier: GPL-3.0-or-later
// The Proxies window's list: Squid's cachemgr.conf read line by line, and the list kept between
// runs in the user's configuration, each proxy once.
#include "session/ProxyList.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An entry as "host|port|description|line".
QStringList Listed(const CachemgrFile &file)
{
    QStringList lines;
    for (const CachemgrEntry &e : file.entries)
        lines
            << QStringLiteral("%1|%2|%3|%4").arg(e.host).arg(e.port).arg(e.description).arg(e.line);
    return lines;
}

} // namespace

class TestProxyList : public QObject
{
    Q_OBJECT

public:
    // The path has to be the folder that main() puts in XDG_CONFIG_HOME, since the tests look for
    // the settings file under it while the list finds it through the environment.
    explicit TestProxyList(QString configHome) : m_configHome(std::move(configHome)) { }

private slots:
    void cleanup();
    void cachemgrLines_data();
    void cachemgrLines();
    void aLineThatDoesNotReadLosesNothingElse();
    void keptBetweenRunsEachProxyOnce();

private:
    QString m_configHome;
};

// Qt Test runs this after each test function and after each data row, so no saved list carries
// over into the next. Where nothing was saved the removal just fails, and its result is ignored.
void TestProxyList::cleanup()
{
    QFile::remove(m_configHome + QStringLiteral("/Kelmaro/Kelmaro.conf"));
}

void TestProxyList::cachemgrLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("entry"); // host|port|description|line; empty: not taken
    QTest::addColumn<QString>("why"); // why not taken; empty: no line named

    // Each row's line is passed to the reader as a whole file, so an entry that is taken has line
    // number 1 at its end.
    const auto taken = [](const char *tag, const QByteArray &line, const QString &entry) {
        QTest::newRow(tag) << line << entry << QString();
    };
    const auto skipped = [](const char *tag, const QByteArray &line, const QString &why) {
        QTest::newRow(tag) << line << QString() << why;
    };
    taken("host alone: Squid's port", "localhost", "localhost|3128||1");
    taken("host and port", "proxy1.example.org:8080", "proxy1.example.org|8080||1");
    taken("address, port, description", "10.0.0.5:3128 Main proxy, 2nd floor",
        "10.0.0.5|3128|Main proxy, 2nd floor|1");
    taken("blanks and a tab around", "  \tcache2:3129\t  North office  ",
        "cache2|3129|North office|1");
    taken("IPv6 in brackets", "[2001:db8::7]:3128 v6", "2001:db8::7|3128|v6|1");
    taken("IPv6 in brackets, no port", "[::1]", "::1|3128||1");
    // With several colons and no brackets, nothing is split off as a port: the whole address stays
    // the host, its %eth0 zone included, and the port falls back to 3128.
    taken("bare IPv6, no port", "fe80::1%eth0 link", "fe80::1%eth0|3128|link|1");
    taken("CR LF line end", "squid:3128 x\r", "squid|3128|x|1");
    taken("a # inside the description", "squid:3128 rack #4", "squid|3128|rack #4|1");
    // With both the entry and the reason empty, the line must vanish silently: it is neither
    // listed nor reported as skipped.
    QTest::newRow("comment") << QByteArray("# localhost:3128") << QString() << QString();
    QTest::newRow("indented comment") << QByteArray("   # x") << QString() << QString();
    QTest::newRow("blank") << QByteArray(" \t ") << QString() << QString();
    skipped("host wildcard", "*.example.org:3128", "a pattern of hosts or ports, not one proxy");
    skipped("one-letter wildcard", "proxy?:3128", "a pattern of hosts or ports, not one proxy");
    skipped("set wildcard", "proxy[12]", "a pattern of hosts or ports, not one proxy");
    skipped("any port", "localhost:*", "a pattern of hosts or ports, not one proxy");
    skipped("any port as a word", "localhost:any", "a pattern of hosts or ports, not one proxy");
    skipped("port no number", "localhost:http", "the port is not a number from 1 to 65535");
    skipped("port 0", "localhost:0", "the port is not a number from 1 to 65535");
    skipped("port too high", "localhost:65536", "the port is not a number from 1 to 65535");
    skipped("signed port", "localhost:+80", "the port is not a number from 1 to 65535");
    // The blank ends the address part, so x would be the description and the port is empty, which
    // has a reason of its own apart from a port that is not a number.
    skipped("colon, no port", "localhost: x", "a colon without a port");
    skipped("unclosed bracket", "[::1:3128", "an IPv6 address without its closing bracket");
    skipped("garbage", "%%% !!", "not a host name or address");
    skipped("no address in the brackets", "[proxy]:3128", "no IPv6 address in the brackets");
}

void TestProxyList::cachemgrLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, entry);
    QFETCH(QString, why);
    const CachemgrFile file = ReadCachemgrConf(line);
    QCOMPARE(Listed(file), entry.isEmpty() ? QStringList() : QStringList {entry});
    if (why.isEmpty()) {
        QVERIFY(file.skipped.isEmpty());
    } else {
        QCOMPARE(file.skipped.size(), 1);
        QCOMPARE(file.skipped.first().line, 1);
        QCOMPARE(file.skipped.first().why, why);
        // A skipped line is kept whole, leading characters and description included, so it can be
        // shown as it stands in the file.
        QCOMPARE(file.skipped.first().text, QString::fromLatin1(line));
    }
}

// Lines that do not read are named with their numbers; the lines around them are all there.
void TestProxyList::aLineThatDoesNotReadLosesNothingElse()
{
    const CachemgrFile file = ReadCachemgrConf("# Squid's own list\n"
                                               "alpha:3128 First\n"
                                               "\n"
                                               "beta:99999 typo\n"
                                               "*.example.org\n"
                                               "gamma\n");
    QCOMPARE(Listed(file), (QStringList {"alpha|3128|First|2", "gamma|3128||6"}));
    QCOMPARE(file.skipped.size(), 2);
    QCOMPARE(file.skipped[0].line, 4);
    QCOMPARE(file.skipped[1].line, 5);
}

// The list in the user's configuration, not in the proxy settings file: names, order, one entry
// per proxy whatever the host's letter case; an entry edited by hand that does not read is left
// out and the others stay.
void TestProxyList::keptBetweenRunsEachProxyOnce()
{
    ProxyList list;
    // add() returns the index of the new entry, or -1 when the same host and port are already
    // listed; a different name does not make it another proxy.
    QCOMPARE(list.add({"North", "north.example.org", 3128}), 0);
    QCOMPARE(list.add({{}, "10.0.0.9", 8080}), 1);
    QCOMPARE(list.add({"again", "NORTH.example.org", 3128}), -1);
    // A replacement that would duplicate another entry is refused, here because entry 0 already
    // has that host and port.
    QVERIFY(!list.replace(1, {"clash", "north.example.org", 3128}));
    QVERIFY(list.replace(1, {"South", "10.0.0.9", 8081}));
    // The result counts the entries really added. The first line has no port, so it becomes 3128
    // and matches North; of the two [::1] lines only the first goes in, which makes 1.
    QCOMPARE(list.import(ReadCachemgrConf("north.example.org imported twice\n"
                                          "[::1]:3128 Local\n[::1]:3128 twice\n")),
        1);
    QCOMPARE(list.entries().last().shownName(), QStringLiteral("Local"));
    // Without a name, host and port are shown instead, an IPv6 host in brackets so that its colons
    // stay apart from the port's.
    QCOMPARE(ProxyEntry({{}, "::1", 3128}).shownName(), QStringLiteral("[::1]:3128"));
    list.save();

    {
        // The inner block matters: QSettings writes its pending changes when it is destroyed, so
        // the edit is in the file before load() reads it.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Kelmaro", "Kelmaro");
        store.beginWriteArray("proxies");
        // The three saved entries hold indexes 0 to 2, so this adds a fourth. As no size was
        // given, endArray() derives it from the highest index written and stores 4.
        store.setArrayIndex(3);
        store.setValue("host", "bad");
        // Port 0 lies outside 1 to 65535, which is what makes this entry unreadable.
        store.setValue("port", "0");
        store.endArray();
    }
    const ProxyList again = ProxyList::load();
    QCOMPARE(again.size(), 3);
    QCOMPARE(again.entries()[0].name, QStringLiteral("North"));
    QCOMPARE(again.entries()[1].port, quint16(8081));
    QCOMPARE(again.entries()[2].host, QStringLiteral("::1"));
    QCOMPARE(again.indexOf("north.EXAMPLE.org", 3128), 0);
    // This shows that save() wrote below the temporary folder, the same path that cleanup()
    // removes.
    QVERIFY(QFile::exists(m_configHome + QStringLiteral("/Kelmaro/Kelmaro.conf")));
}

// Written out instead of using a QTEST macro because the environment must be set before the first
// QSettings looks up its folder, and because the test object takes an argument. The temporary
// folder is declared first, so it is destroyed last and outlives both the application and the
// test.
int main(int argc, char **argv)
{
    // The list goes to a configuration folder of the test's own, never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QCoreApplication app(argc, argv);
    TestProxyList test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_proxylist.moc"
