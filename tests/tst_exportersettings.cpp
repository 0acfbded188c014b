// SPDX-License-Identifier: GPL-3.0-or-later
// The exporter's settings: a configuration file read whole, every fault in it named by file and
// line, the options over the file, and password files that others could read refused.
#include "exporter/ExporterSettings.h"
#include "exporter/ScrapeAuth.h"
#include "util/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Writes `text` to `name` in `dir` with `mode`, and gives its path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text,
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    // The name is reused by tests that write one configuration per data row, so the file is
    // truncated: a shorter text must not keep the tail of the row before.
    const QString path = dir.filePath(name);
    QFile file(path);
    // The helper returns a value, so it cannot use QVERIFY, which returns nothing; qFatal ends the
    // whole run instead of letting a test read a file that was never written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    // The mode is set after the text is written, so a mode without owner write could not block the
    // write itself. The default gives nothing to group or others, which is why north.password
    // below is accepted without a mode of its own.
    file.setPermissions(mode);
    return path;
}

// Puts a program name before the options, as argv has it, so that the tests list just the options.
// Faults in parsing come out of this call, which is why the fault tests make it inside their try
// blocks.
CommandLine Line(QStringList options)
{
    return ParseCommandLine(QStringList {"kelmaro-exporter"} + options);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to fill the table for the slot of the same name without that ending. The fault tests share
// one pattern: load, fail if nothing was thrown, then compare the error with the row.
class TestExporterSettings : public QObject
{
    Q_OBJECT

private slots:
    void wholeFile();
    void faults_data();
    void faults();
    void optionsOverTheFile();
    void optionFaults_data();
    void optionFaults();
    void passwordFiles_data();
    void passwordFiles();

private:
    // One folder for the whole run, removed with the test object. Files of earlier tests are still
    // there, so each test uses file names of its own. Relative paths in a configuration are
    // expected to resolve here, because the configuration files lie here too.
    QTemporaryDir m_dir;
};

// Every key read, comments and blanks skipped, the defaults where nothing is said.
void TestExporterSettings::wholeFile()
{
    // Kept in a variable because the text read back is compared with it below. In the file the
    // hash is followed by CR LF, so that comparison also fails if the CR is taken into the value.
    const QByteArray hash = ScrapeAuth::hashPassword("scrape-secret");
    // Must exist before LoadSettings runs, which reads the password as well as the path. The line
    // end is not part of the password expected below.
    WriteFile(m_dir, "north.password", "manager secret\n");
    // The layout varies on purpose of coverage: spaces round a key or none at its "=", both
    // comment signs, a CR LF and a blank line. The clients are separated once by a comma and once
    // by a space, and must still come out as three networks.
    const QString path = WriteFile(m_dir, "whole.conf",
        "# the exporter\n"
        "listen = 0.0.0.0:9999, [::1]:9998\n"
        "telemetry-path = /squid/metrics\n"
        "web-config-file = web.yml\n"
        "period = 0.5\n"
        "  max-clients=20  \n"
        "max-domains = 50\n"
        "; per-user below\n"
        "per-user = yes\n"
        "clients = 10.0.0.0/8, 192.168.1.0/24 2001:db8::/32\n"
        "forget-after = 30m\n"
        "timeout = 3\n"
        "max-answer-size = 64M\n"
        "basic-auth-user = prometheus\n"
        "basic-auth-hash = "
            + hash
            + "\r\n"
              "\n"
              "[proxy north]\n"
              "address = proxy-n.example\n"
              "password-file = north.password\n"
              "[proxy six]\n"
              "address = 2001:db8::3\n"
              "port = 8080\n"
              "access-log-listen = [::]:1514\n"
              "access-log-from = 10.1.0.0/16, 2001:db8::/64\n"
              "[proxy filed]\n"
              "address = localhost\n"
              "access-log-file = logs/access.log\n");
    const ExporterSettings settings = LoadSettings(Line({"--config", path}));
    QCOMPARE(settings.listen.size(), size_t(2));
    QCOMPARE(settings.listen[0].text(), QStringLiteral("0.0.0.0:9999"));
    QCOMPARE(settings.listen[1].text(), QStringLiteral("[::1]:9998"));
    QCOMPARE(settings.telemetryPath, QStringLiteral("/squid/metrics"));
    QCOMPARE(settings.webConfigFile, m_dir.filePath("web.yml")); // beside the file
    // Seconds may have a fraction: 0.5 becomes 500 ms.
    QCOMPARE(settings.period, 500ms);
    QCOMPARE(settings.maxClients, 20);
    QVERIFY(settings.perUser);
    QCOMPARE(settings.clients.networks().size(), 3);
    QVERIFY(settings.clients.contains("10.1.2.3"));
    QVERIFY(settings.clients.contains("::ffff:192.168.1.9"));
    QVERIFY(!settings.clients.contains("192.168.2.1"));
    QVERIFY(settings.clients.contains("2001:db8::77"));
    QCOMPARE(settings.forgetAfter, 30min);
    QCOMPARE(settings.timeout, 3s);
    // The suffix M counts in units of 2^20, so 64M is 67108864 bytes.
    QCOMPARE(settings.maxAnswerSize, qint64(64) << 20);
    QCOMPARE(settings.authUser, QStringLiteral("prometheus"));
    QCOMPARE(settings.authHash, hash);
    QCOMPARE(settings.maxDomains, 50);
    QCOMPARE(settings.proxies.size(), size_t(3));
    const ProxySettings &north = settings.proxies[0];
    QCOMPARE(north.name, QStringLiteral("north"));
    QCOMPARE(north.address, QStringLiteral("proxy-n.example"));
    // The section gives no port, so this is the default.
    QCOMPARE(north.port, quint16(3128));
    QCOMPARE(north.passwordFile, m_dir.filePath("north.password")); // beside the file
    QCOMPARE(north.password, QStringLiteral("manager secret"));
    // The file has the address bare; it is held in brackets, so that a port can follow it without
    // ambiguity.
    QCOMPARE(settings.proxies[1].address, QStringLiteral("[2001:db8::3]"));
    QCOMPARE(settings.proxies[1].port, quint16(8080));
    QVERIFY(!north.accessLog.isRead());
    const AccessLogSettings &streamed = settings.proxies[1].accessLog;
    QCOMPARE(streamed.where(), QStringLiteral("[::]:1514"));
    QVERIFY(streamed.from.contains("10.1.200.3"));
    QVERIFY(!streamed.from.contains("10.2.0.1"));
    const AccessLogSettings &filed = settings.proxies[2].accessLog;
    QCOMPARE(filed.file, m_dir.filePath("logs/access.log")); // beside the file
    // A log is either streamed or read from a file, so a proxy with a file has no listening
    // address.
    QVERIFY(filed.listenAddress.isNull());
    // What a reload compares: the same keys read twice are equal, another network is not.
    AccessLogSettings changed = streamed;
    QVERIFY(changed == streamed);
    // Just the networks change, from two to one; the address stays the same. The inequality
    // therefore shows that the comparison looks at the networks too.
    changed.from = ClientNetworks::parse(QStringLiteral("10.1.0.0/16"));
    QVERIFY(!(changed == streamed));

    // One named proxy with an address is the least a file can say: faults_data() has a row for a
    // missing proxy and one for a missing address. Every other value checked from here on is a
    // default.
    const ExporterSettings defaults =
        LoadSettings(Line({"--config", WriteFile(m_dir, "least.conf", "[proxy a]\naddress=a\n")}));
    QCOMPARE(defaults.listen.size(), size_t(1));
    QCOMPARE(defaults.listen.front().text(), QStringLiteral("127.0.0.1:10027"));
    QCOMPARE(defaults.telemetryPath, QStringLiteral("/metrics"));
    QVERIFY(defaults.webConfigFile.isEmpty());
    QCOMPARE(defaults.period, 2s);
    QCOMPARE(defaults.maxClients, 500);
    QVERIFY(!defaults.perUser);
    // Without a clients key there is no restriction, as opposed to an empty list that would match
    // nobody.
    QVERIFY(defaults.clients.takesEveryone());
    QCOMPARE(defaults.forgetAfter, 1h);
    QCOMPARE(defaults.maxAnswerSize, qint64(256) << 20);
    QVERIFY(defaults.authUser.isEmpty());
    QCOMPARE(defaults.maxDomains, 200);
}

void TestExporterSettings::faults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line"); // 0: the file as a whole
    QTest::addColumn<QString>("says");

    const QByteArray proxy = "[proxy a]\naddress = 127.0.0.1\n";
    QTest::newRow("unknown key") << QByteArray("perod = 2\n") + proxy << 1
                                 << "unknown key \"perod\"";
    QTest::newRow("no key = value") << QByteArray("# x\nperiod 2\n") + proxy << 2 << "neither";
    QTest::newRow("key twice") << proxy + "port = 1\nport = 2\n" << 4 << "given twice (line 3";
    QTest::newRow("period no number")
        << QByteArray("period = soon\n") + proxy << 1 << "not a number of seconds";
    QTest::newRow("period zero") << QByteArray("period = 0\n") + proxy << 1
                                 << "not a number of seconds";
    QTest::newRow("forget-after") << QByteArray("forget-after = 1w\n") + proxy << 1
                                  << "not a duration";
    QTest::newRow("per-user") << QByteArray("per-user = maybe\n") + proxy << 1
                              << "neither yes nor no";
    QTest::newRow("max-clients") << QByteArray("max-clients = -1\n") + proxy << 1 << "not a count";
    // The suffixes T and K, zero, a negative size, 65G, a word and a fraction are all refused.
    // What is taken is shown elsewhere: 64M in wholeFile() and plain bytes in
    // optionsOverTheFile().
    for (const char *size : {"1T", "512K", "0", "-5M", "65G", "lots", "1.5G"})
        QTest::addRow("max-answer-size %s", size)
            << "max-answer-size = " + QByteArray(size) + "\n" + proxy << 1 << "is not a size";
    // An IPv4 prefix has at most 32 bits.
    QTest::newRow("clients") << QByteArray("clients = 10.0.0.0/33\n") + proxy << 1
                             << "\"10.0.0.0/33\" is not a network";
    QTest::newRow("listen no port") << QByteArray("listen = 127.0.0.1\n") + proxy << 1 << "no port";
    QTest::newRow("listen a name")
        << QByteArray("listen = localhost:1\n") + proxy << 1 << "not an IP address";
    // Without brackets the last ":1" could be a port or the last group of the address, so the text
    // is refused rather than guessed at.
    QTest::newRow("listen IPv6 bare")
        << QByteArray("listen = ::1:1\n") + proxy << 1 << "in brackets";
    // One bad entry refuses the whole list, and the message quotes that entry, not the line's full
    // value.
    QTest::newRow("listen one of two")
        << QByteArray("listen = 127.0.0.1:1, [::1]\n") + proxy << 1 << "\"[::1]\": no port";
    QTest::newRow("telemetry-path relative")
        << QByteArray("telemetry-path = metrics\n") + proxy << 1 << "is not a path";
    QTest::newRow("telemetry-path query")
        << QByteArray("telemetry-path = /metrics?x=1\n") + proxy << 1 << "is not a path";
    QTest::newRow("web-config-file empty")
        << QByteArray("web-config-file =\n") + proxy << 1 << "names no file";
    QTest::newRow("port") << QByteArray("[proxy a]\naddress = a\nport = 70000\n") << 3
                          << "not a port";
    QTest::newRow("address with port")
        << QByteArray("[proxy a]\naddress = a:3128\n") << 2 << "port = PORT";
    QTest::newRow("no address") << QByteArray("\n[proxy a]\nport = 1\n") << 2 << "has no address";
    QTest::newRow("proxy key") << proxy + "adress = b\n" << 3 << "unknown key \"adress\"";
    QTest::newRow("unknown section")
        << QByteArray("[squid a]\naddress = b\n") << 1 << "unknown section [squid a]";
    QTest::newRow("section unclosed") << QByteArray("[proxy a\n") << 1 << "without its \"]\"";
    QTest::newRow("name taken") << proxy + "[proxy  a]\naddress = b\n" << 3 << "\"a\" is taken";
    QTest::newRow("no proxy") << QByteArray("period = 1\n") << 0 << "names no proxy";
    QTest::newRow("log listen and file") << proxy
            + "access-log-listen = 127.0.0.1:1514\naccess-log-file = /var/log/squid/access.log\n"
                                         << 1 << "either streamed or read from a file";
    QTest::newRow("log from without listen") << proxy + "access-log-from = 10.0.0.0/8\n"
                                             << 1 << "without access-log-listen";
    // A list of separators alone is a fault, so that it cannot pass for a restriction that was
    // never written.
    QTest::newRow("log from nothing") << proxy + "access-log-from = ,\n" << 3 << "names no network";
    QTest::newRow("log listen a name") << proxy + "access-log-listen = loghost:1514\n"
                                       << 3 << "not an address of this host";
    QTest::newRow("log listen taken") << proxy + "access-log-listen = 0.0.0.0:1514\n"
            + "[proxy b]\naddress = b\naccess-log-listen = 127.0.0.1:1514\n"
                                      << 4 << "taken by proxy a";
    QTest::newRow("log file taken") << proxy + "access-log-file = /x/access.log\n"
            + "[proxy b]\naddress = b\naccess-log-file = /x/access.log\n"
                                    << 4 << "taken by proxy a";
    // The bad byte is inside a comment: the encoding is checked even where the content would be
    // skipped. In UTF-8 0xE9 opens a sequence of three bytes, which a line end cannot continue.
    QTest::newRow("not UTF-8") << QByteArray("# caf\xe9\n") + proxy << 1 << "not UTF-8";
    // Who may scrape: a hash, never a clear password, of a method fit for passwords.
    QTest::newRow("clear password") << QByteArray("basic-auth-user = p\nbasic-auth-hash = secret\n")
            + proxy << 2 << "a clear password is never taken";
    // This is a complete hash, refused for its method and not for its form.
    QTest::newRow("md5crypt") << QByteArray("basic-auth-user = p\nbasic-auth-hash = "
                                            "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/\n")
            + proxy << 2 << "too weak";
    QTest::newRow("DES") << QByteArray("basic-auth-user = p\nbasic-auth-hash = $abcdefghijkl\n")
            + proxy << 2 << "not a hash of a method";
    // A method, its parameters and a salt, with no hash after them: no password could be compared
    // with it.
    QTest::newRow("setting alone") << QByteArray(
                                          "basic-auth-user = p\n"
                                          "basic-auth-hash = $y$j9T$F5Jx5fExrKuPp53xLKQ..1\n")
            + proxy << 2 << "not a whole hash";
    // The missing key may belong anywhere in the general part, so no line is named and 0 is
    // expected.
    QTest::newRow("user without hash")
        << QByteArray("basic-auth-user = p\n") + proxy << 0 << "go together";
}

// A fault names the file and the line, and says what is wrong.
void TestExporterSettings::faults()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, says);
    const QString path = WriteFile(m_dir, "fault.conf", text);
    try {
        // QFAIL returns from the test, so it is reached just when nothing was thrown. An exception
        // of another type is not caught here and fails the test as well.
        LoadSettings(Line({"--config", path}));
        QFAIL("read without a fault");
    } catch (const ConfigError &error) {
        QCOMPARE(error.file(), path);
        QCOMPARE(error.line(), line);
        QVERIFY2(error.reason().contains(says), qPrintable(error.message()));
        QVERIFY(error.message().startsWith(
            line ? path + ':' + QString::number(line) + ": " : path + ": "));
    }
}

// The options go over the file; --squid adds proxies to its own.
void TestExporterSettings::optionsOverTheFile()
{
    const QString path =
        WriteFile(m_dir, "base.conf", "period = 5\nmax-clients = 7\n[proxy a]\naddress = a\n");
    // Values are given both as the next argument and after "=". --max-clients is left out, so the
    // file's 7 must survive while its period of 5 gives way to 1.
    const ExporterSettings settings =
        LoadSettings(Line({"--config", path, "--period", "1", "--listen", "127.0.0.2:0",
            "--per-user", "--squid", "b.example:3129", "--squid", "six=[::1]:3130", "--squid", "c",
            "--timeout", "0.25", "--web.listen-address=:9100", "--web.telemetry-path=/x",
            "--web.config.file", "w.yml", "--max-answer-size", "1073741824"}));
    QCOMPARE(settings.period, 1s);
    QCOMPARE(settings.maxClients, 7);
    // The short form and the Prometheus exporters' flag are one option, repeatable.
    QCOMPARE(settings.listen.size(), size_t(2));
    // Port 0 is accepted, which lets the system choose a free port when the socket is bound.
    QCOMPARE(settings.listen[0].text(), QStringLiteral("127.0.0.2:0"));
    QCOMPARE(settings.listen[1].text(), QStringLiteral("[::]:9100"));
    // With no host before the port, the address is the one for IPv4 and IPv6 together. The text
    // [::] does not tell it from the IPv6-only address, so the protocol is checked too.
    QCOMPARE(settings.listen[1].address.protocol(), QAbstractSocket::AnyIPProtocol);
    QCOMPARE(settings.telemetryPath, QStringLiteral("/x"));
    // A relative path in an option is resolved against the working directory, whereas one in the
    // file is resolved against the file's folder.
    QCOMPARE(settings.webConfigFile, QDir::current().absoluteFilePath("w.yml"));
    QVERIFY(settings.perUser);
    QCOMPARE(settings.timeout, 250ms);
    QCOMPARE(settings.maxAnswerSize, qint64(1) << 30);
    // The file's proxy a comes first, then the three --squid options in the order given.
    QCOMPARE(settings.proxies.size(), size_t(4));
    // Without NAME= the name is made of host and port, with the default port filled in: "c"
    // becomes "c:3128" below. With it, as for six, the name is what stands before the "=".
    QCOMPARE(settings.proxies[1].name, QStringLiteral("b.example:3129"));
    QCOMPARE(settings.proxies[1].port, quint16(3129));
    QCOMPARE(settings.proxies[2].name, QStringLiteral("six"));
    QCOMPARE(settings.proxies[2].address, QStringLiteral("[::1]"));
    QCOMPARE(settings.proxies[3].name, QStringLiteral("c:3128"));

    // --access-log names a proxy of either kind, and goes over what the file says of its log.
    const ExporterSettings logs = LoadSettings(Line({"--config", path, "--squid", "b=b:1",
        "--access-log", "a=127.0.0.1:0", "--access-log", "b=/var/log/squid/access.log"}));
    // Proxy a comes from the file and b from --squid. The value's form decides the kind: an
    // address with a port is listened on, a path is read.
    QCOMPARE(logs.proxies[0].accessLog.where(), QStringLiteral("127.0.0.1:0"));
    QCOMPARE(logs.proxies[1].accessLog.file, QStringLiteral("/var/log/squid/access.log"));
}

void TestExporterSettings::optionFaults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("says");

    // The rows cover faults of the command line itself, such as an unknown option or a missing
    // value, as well as values that cannot be used. Each expects a part of the message, mostly the
    // option's name.
    QTest::newRow("unknown option") << QStringList {"--squid", "a:1", "--perod", "1"} << "perod";
    QTest::newRow("no value") << QStringList {"--squid"} << "squid";
    QTest::newRow("stray word") << QStringList {"--squid", "a:1", "extra"} << "extra";
    QTest::newRow("period") << QStringList {"--squid", "a:1", "--period", "-1"} << "--period: ";
    QTest::newRow("squid port") << QStringList {"--squid", "a:x"} << "--squid: ";
    QTest::newRow("squid IPv6 without brackets")
        << QStringList {"--squid", "::1:3128"} << "brackets";
    // Neither proxy has a NAME=, so both are named "a:1" and the second clashes.
    QTest::newRow("same name twice")
        << QStringList {"--squid", "a:1", "--squid", "a:1"} << "is taken";
    // The option is valid, but there is neither a file nor a --squid to give a proxy.
    QTest::newRow("nothing to poll") << QStringList {"--period", "1"} << "no proxy to poll";
    QTest::newRow("log of no proxy") << QStringList {"--squid", "a=a:1", "--access-log",
        "b=127.0.0.1:1514"} << "--access-log: \"b=127.0.0.1:1514\": no proxy is named b";
    QTest::newRow("log without a name")
        << QStringList {"--squid", "a=a:1", "--access-log", "127.0.0.1:1514"} << "NAME=";
    // The same clash as in the file, in the other order: the specific address comes first and the
    // one covering it second.
    QTest::newRow("log port taken") << QStringList {"--squid", "a=a:1", "--squid", "b=b:1",
        "--access-log", "a=127.0.0.1:9", "--access-log", "b=0.0.0.0:9"}
                                    << "taken by proxy a";
    QTest::newRow("max-domains") << QStringList {"--squid", "a=a:1", "--max-domains", "many"}
                                 << "--max-domains: ";
    // The message names the option in the long form that was typed, and quotes just the host part
    // of the value.
    QTest::newRow("listen address") << QStringList {"--squid", "a:1", "--web.listen-address", "a:1"}
                                    << "--web.listen-address: \"a\" is not an IP address";
    QTest::newRow("telemetry path") << QStringList {"--squid", "a:1", "--web.telemetry-path",
        "metrics"} << "--web.telemetry-path: ";
}

// A fault in an option is an Error naming the option, not a configuration fault.
void TestExporterSettings::optionFaults()
{
    QFETCH(QStringList, options);
    QFETCH(QString, says);
    try {
        // The options are parsed inside the try, so a fault found in parsing and one found in
        // loading are checked alike.
        LoadSettings(Line(options));
        QFAIL("read without a fault");
    } catch (const ConfigError &error) {
        // Handlers are tried in order, so the one for ConfigError has to stand before the general
        // one; otherwise an error with a file and line could pass as an option's fault.
        QFAIL(qPrintable("taken for a file's fault: " + error.message()));
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
    }
}

void TestExporterSettings::passwordFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode"); // octal; -1: a folder; -2: no file
    QTest::addColumn<QString>("says"); // empty: taken

    QTest::newRow("0600") << QByteArray("Hunter2x\n") << 0600 << "";
    // Reading by the group is allowed: just the last octal digit, the rights of others, decides in
    // these rows.
    QTest::newRow("0640, no line end") << QByteArray("Hunter2x") << 0640 << "";
    // The password ends before the CR LF and the second line is ignored. A file its owner cannot
    // write is fine, since it is only read.
    QTest::newRow("0400, CR LF") << QByteArray("Hunter2x\r\nrest") << 0400 << "";
    QTest::newRow("0644") << QByteArray("Hunter2x\n") << 0644
                          << "other users may read or write it (mode 0644)";
    // Write permission for others is refused even where they cannot read: they could replace the
    // password.
    QTest::newRow("0602") << QByteArray("Hunter2x\n") << 0602 << "(mode 0602)";
    QTest::newRow("empty") << QByteArray("\n") << 0600 << "holds no password";
    QTest::newRow("folder") << QByteArray() << -1 << "not a regular file";
    QTest::newRow("missing") << QByteArray() << -2 << "cannot be read";
}

// A password file others could read is refused with why, at the line that names it; the
// password is the first line.
void TestExporterSettings::passwordFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, says);
    // The row's name becomes the file's name, with no spaces in it: "0640, no line end" gives
    // "0640,_no_line_end". Each row thus has its own file, and none has to write over the one left
    // at 0400.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    const QString file = m_dir.filePath(name);
    // For -2 neither branch runs, so nothing is created and the configuration names a missing
    // file.
    if (mode == -1) {
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    } else if (mode >= 0) {
        WriteFile(m_dir, name, content);
        // The mode comes last because a file at 0400 could not be opened for writing by its
        // ordinary owner. chmod sets exactly these bits, whatever the umask.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    }
    const QString path = WriteFile(m_dir, "password.conf",
        "[proxy a]\naddress = 127.0.0.1\npassword-file = " + name.toUtf8() + "\n");
    try {
        const ExporterSettings settings = LoadSettings(Line({"--config", path}));
        // Loading succeeded, which is right just for rows that expect no message; the others fail
        // here.
        QVERIFY2(says.isEmpty(), "taken");
        QCOMPARE(settings.proxies[0].password, QStringLiteral("Hunter2x"));
    } catch (const ConfigError &error) {
        QVERIFY2(!says.isEmpty(), qPrintable(error.message()));
        // The configuration holds a relative name, but the message gives the full path, so the
        // reader knows which file was looked at.
        QVERIFY2(error.message().startsWith(path + ":3: password-file " + file + ' '),
            qPrintable(error.message()));
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
        QVERIFY(!error.message().contains("Hunter2x")); // the password is never told
    }
}

// The settings need no window, so the test runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(TestExporterSettings)
#include "tst_exportersettings.moc"
