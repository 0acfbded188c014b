// SPDX-License-Identifier: GPL-3.0-or-later
#include "SquidInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto StartLimit = 20s;
constexpr int PortAttempts = 5;

// A loopback port that is free now. Squid binds it a moment later; launch() tells when another
// program took it in between, and start() then tries another.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Squid started as root runs as the user proxy, which must be able to reach its folder: every
// folder above it needs the search bit for others. A TMPDIR under /root, say, fails that.
bool ReachableByAll(const QString &path)
{
    for (QDir dir(path);;) {
        struct stat info;
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &info) != 0
            || !(info.st_mode & S_IXOTH))
            return false;
        if (dir.isRoot())
            return true;
        dir.cdUp();
    }
}

QString TempBase()
{
    const QString base = QDir::tempPath();
    return ::geteuid() != 0 || ReachableByAll(base) ? base : QStringLiteral("/tmp");
}

bool IsReady(const QByteArray &answer, bool managerClosed)
{
    const QByteArray status = managerClosed ? " 403 " : " 200 ";
    return answer.startsWith("HTTP/1.1" + status) || answer.startsWith("HTTP/1.0" + status);
}

QString SquidVersion(const QString &program)
{
    QProcess squid;
    squid.start(program, {QStringLiteral("-v")});
    if (!squid.waitForFinished(10000))
        return {};
    const auto match = QRegularExpression(QStringLiteral("Version (\\S+)"))
                           .match(QString::fromLatin1(squid.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Squid's helper that takes any user name and password, beside the program or where Debian
// puts it.
QString FakeAuthHelper(const QString &program)
{
    const QDir sbin = QFileInfo(program).absoluteDir();
    for (const QString &candidate : {sbin.filePath(QStringLiteral("../libexec/basic_fake_auth")),
             QStringLiteral("/usr/lib/squid/basic_fake_auth"),
             QStringLiteral("/usr/lib64/squid/basic_fake_auth")}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

// The monitor's first request for `report`: the cache_object form, which Squid 2.x to 6.x answer.
QByteArray CacheObjectRequest(const QString &report)
{
    return "GET cache_object://localhost/" + report.toLatin1()
        + " HTTP/1.0\r\n"
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
          "User-Agent: Mozilla/3.0 (compatible)\r\n"
          "Host: localhost\r\n"
          "\r\n";
}

// The origin form, which every Squid from 3.2 on answers, Squid 7 included.
QByteArray OriginRequest(quint16 port, const QString &report)
{
    return "GET /squid-internal-mgr/" + report.toLatin1()
        + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
}

// The answer of the Squid on loopback `port` to `request`, read until Squid closes the
// connection or `limit` has passed.
QByteArray ManagerGet(quint16 port, const QByteArray &request, std::chrono::milliseconds limit)
{
    if (port == 0)
        return {};
    const QDeadlineTimer deadline(limit);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {};
    socket.write(request);
    QByteArray answer;
    for (;;) {
        answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            break;
        socket.waitForReadyRead(int(deadline.remainingTime()));
    }
    return answer + socket.readAll();
}

} // namespace

SquidInstance::SquidInstance(const QString &program)
    : m_program(program.isEmpty() ? SquidInstance::program() : program)
{ }

SquidInstance::~SquidInstance()
{
    stop();
}

QString SquidInstance::program()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("squid"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("squid"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
}

QStringList SquidInstance::morePrograms()
{
    return qEnvironmentVariable("KELMARO_MORE_SQUIDS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

void SquidInstance::setManagerPassword(const QByteArray &password, const QByteArray &actions)
{
    m_password = password;
    m_protectedActions = actions;
}

int SquidInstance::majorVersion() const
{
    return m_version.section(QLatin1Char('.'), 0, 0).toInt();
}

QString SquidInstance::directory() const
{
    return m_dir ? m_dir->path() : QString();
}

QString SquidInstance::filePath(const QString &name) const
{
    return m_dir ? m_dir->filePath(name) : QString();
}

QString SquidInstance::accessLogPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("access.log")) : QString();
}

qint64 SquidInstance::processId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

bool SquidInstance::start(QString *why)
{
    QString reason;
    const auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (m_process)
        return fail(QStringLiteral("this Squid was started already"));
    if (m_program.isEmpty())
        return fail(QStringLiteral("squid is not installed (apt-get install squid)"));
    if (m_proxyLogin && FakeAuthHelper(m_program).isEmpty())
        return fail(QStringLiteral("basic_fake_auth is not beside %1 nor in /usr/lib/squid")
                        .arg(m_program));
    m_version = SquidVersion(m_program);

    m_dir = std::make_unique<QTemporaryDir>(TempBase() + QStringLiteral("/kelmaro-squid-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot make a temporary folder: ") + m_dir->errorString());
    if (::geteuid() == 0) {
        // As root, Squid drops to cache_effective_user once it has read its config.
        const passwd *proxy = ::getpwnam("proxy");
        if (!proxy)
            return fail(QStringLiteral("there is no user proxy for Squid to run as"));
        if (::chown(QFile::encodeName(m_dir->path()).constData(), proxy->pw_uid, proxy->pw_gid)
            != 0)
            return fail(QStringLiteral("cannot give %1 to the user proxy").arg(m_dir->path()));
    }
    // Squid makes its collapsed-forwarding queue in shared memory at every start, even as a
    // single process and whatever the config says, so it needs a writable /dev/shm. It names the
    // segments (/dev/shm/<service>-cf__*.shm) after its service name, and an instance that finds
    // the names taken unlinks them: a name of its own keeps parallel tests, and the system's Squid,
    // out of each other's way. Letters and digits only.
    const QString folder = QFileInfo(m_dir->path()).fileName();
    m_service = QStringLiteral("kelmaro%1%2")
                    .arg(::getpid())
                    .arg(folder.mid(folder.lastIndexOf(QLatin1Char('-')) + 1)
                             .remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]"))));

    for (int attempt = 1; attempt <= PortAttempts; ++attempt) {
        const quint16 port = FreeLoopbackPort();
        if (port == 0)
            return fail(QStringLiteral("no free port on 127.0.0.1"));
        switch (launch(port, &reason)) {
        case Launch::Ready:
            return true;
        case Launch::PortTaken:
            continue;
        case Launch::Failed:
            return fail(reason);
        }
    }
    return fail(QStringLiteral("every port tried was taken: ") + reason);
}

SquidInstance::Launch SquidInstance::launch(quint16 port, QString *why)
{
    QFile::remove(m_dir->filePath(QStringLiteral("cache.log")));
    if (!writeConfig(port)) {
        *why = QStringLiteral("cannot write %1").arg(m_dir->filePath(QStringLiteral("squid.conf")));
        return Launch::Failed;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_dir->path());
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(
        m_dir->filePath(QStringLiteral("squid.out")), QIODevice::Append);
    m_process->setStandardErrorFile(
        m_dir->filePath(QStringLiteral("squid.out")), QIODevice::Append);
    // -N: no daemon, and with it no SMP kids and no IPC sockets under /run/squid; with workers,
    // --foreground keeps the master in the foreground and starts them.
    m_process->start(m_program,
        {m_workers > 1 ? QStringLiteral("--foreground") : QStringLiteral("-N"),
            QStringLiteral("-n"), m_service, QStringLiteral("-f"),
            m_dir->filePath(QStringLiteral("squid.conf"))});
    if (!m_process->waitForStarted(10000)) {
        *why = QStringLiteral("cannot run squid: ") + m_process->errorString();
        m_process.reset();
        return Launch::Failed;
    }
    m_port = port;

    const QDeadlineTimer deadline(StartLimit);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(100)) {
            const QString log = cacheLogTail();
            m_process.reset();
            m_port = 0;
            *why = QStringLiteral("squid ended before it answered:\n") + log;
            return log.contains(QLatin1String("Address already in use")) ? Launch::PortTaken
                                                                         : Launch::Failed;
        }
        // A short limit: a program other than Squid on the port must not hold the start up.
        if (IsReady(
                ManagerGet(port, OriginRequest(port, QStringLiteral("menu")), 2s), m_managerClosed))
            return Launch::Ready;
    }
    *why = QStringLiteral("squid did not answer on 127.0.0.1:%1 within %2 s:\n")
               .arg(port)
               .arg(StartLimit.count())
        + cacheLogTail();
    stop();
    return Launch::Failed;
}

bool SquidInstance::writeConfig(quint16 port) const
{
    const QByteArray dir = QFile::encodeName(m_dir->path());
    QByteArray config;
    config +=
        "# Private Squid for Kelmaro's tests: one process, memory cache only, loopback only.\n";
    config += "http_port 127.0.0.1:" + QByteArray::number(port) + '\n';
    if (m_workers > 1)
        config += "workers " + QByteArray::number(m_workers) + '\n';
    config += "visible_hostname kelmaro-test\n";
    // Squid started as root drops to this user; the folder belongs to it.
    config += "cache_effective_user proxy\n";
    config += "pid_filename " + dir + "/squid.pid\n";
    // stdio: the Squid process writes the log itself, with no log daemon helper.
    config += "access_log stdio:" + dir + "/access.log\n";
    config += "cache_log " + dir + "/cache.log\n";
    config += "cache_store_log none\n";
    config += "coredump_dir " + dir + '\n';
    // The network database would otherwise be saved under /var/spool/squid. Squid 6 and later
    // built without ICMP (as from source by default) refuse the line, and pinger_enable below.
    const bool icmpLines = majorVersion() < 6;
    if (icmpLines)
        config += "netdb_filename none\n";
    config += "cache_mem 8 MB\n";
    // A fixed, modest table: with an unlimited ulimit Squid allocates an entry per possible fd.
    config += "max_filedescriptors 4096\n";
    config += "shutdown_lifetime 0 seconds\n";
    config += "icp_port 0\nhtcp_port 0\nsnmp_port 0\n";
    if (icmpLines)
        config += "pinger_enable off\n";
    config += QByteArray(m_extraConfig).replace("@DIR@", dir);
    if (m_proxyLogin) {
        config += "auth_param basic program " + QFile::encodeName(FakeAuthHelper(m_program)) + '\n';
        config += "auth_param basic realm kelmaro-test\n";
        config += "acl users proxy_auth REQUIRED\n";
    }
    config += "acl loop src 127.0.0.0/8 ::1\n";
    if (!m_managerClosed)
        config += "http_access allow loop manager\n";
    config += "http_access deny manager\n";
    config += m_proxyLogin ? "http_access allow loop users\n" : "http_access allow loop\n";
    config += "http_access deny all\n";
    // Without cachemgr_passwd every public report answers without one. The password-only actions
    // (config, shutdown, reconfigure, offline_toggle, rotate) stay off and answer 404; Squid 5.7
    // also crashes with a segment violation when it dumps "config". A password given locks only
    // the actions named with it.
    if (!m_password.isEmpty())
        config += "cachemgr_passwd " + m_password + ' ' + m_protectedActions + '\n';
    QFile file(m_dir->filePath(QStringLiteral("squid.conf")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(config) == config.size();
}

bool SquidInstance::signal(const QString &action) const
{
    if (!m_process)
        return false;
    QProcess squid;
    squid.setProcessChannelMode(QProcess::MergedChannels);
    squid.start(m_program,
        {QStringLiteral("-n"), m_service, QStringLiteral("-f"),
            m_dir->filePath(QStringLiteral("squid.conf")), QStringLiteral("-k"), action});
    return squid.waitForFinished(10000) && squid.exitStatus() == QProcess::NormalExit
        && squid.exitCode() == 0;
}

QByteArray SquidInstance::managerGet(const QString &report) const
{
    return ManagerGet(m_port, CacheObjectRequest(report), 30s);
}

void SquidInstance::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_port = 0;
    // Squid removes its segments on a clean exit, not after SIGKILL or a crash.
    if (!m_service.isEmpty()) {
        QDir shm(QStringLiteral("/dev/shm"));
        for (const QString &name : shm.entryList({m_service + QStringLiteral("-*")}, QDir::Files))
            shm.remove(name);
    }
}

QString SquidInstance::cacheLogTail() const
{
    QFile log(m_dir->filePath(QStringLiteral("cache.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no cache.log)");
    const QList<QByteArray> lines = log.readAll().split('\n');
    return QString::fromLocal8Bit(lines.mid(qMax<qsizetype>(0, lines.size() - 15)).join('\n'));
}
