// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessLogIngest.h"

#include "AccessLogFollower.h"
#include "AccessLogListener.h"
#include "MetricsState.h"

namespace {

// A line from outside as the log may show it: its start, without control characters.
QString Excerpt(QByteArrayView line)
{
    QByteArray text = line.first(std::min<qsizetype>(line.size(), 200)).toByteArray();
    for (char &c : text) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and
        // each UTF-8 letter beyond ASCII would turn into question marks.
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            c = '?';
    }
    return QString::fromUtf8(text);
}

} // namespace

AccessLogIngest::AccessLogIngest(int proxy, QString name, QString proxyHost,
    AccessLogSettings settings, bool perUser, MetricsState &state, Log log, QObject *parent)
    : QObject(parent), m_proxy(proxy), m_name(std::move(name)), m_proxyHost(std::move(proxyHost)),
      m_settings(std::move(settings)), m_perUser(perUser), m_state(state), m_log(std::move(log))
{
    // Started by the first line counted after a flush, so a burst of lines makes one record per
    // interval and a quiet log none.
    m_flush.setSingleShot(true);
    m_flush.setInterval(FlushEvery);
    connect(&m_flush, &QTimer::timeout, this, &AccessLogIngest::flush);
}

void AccessLogIngest::setProxy(int proxy, bool perUser)
{
    flush(); // what was counted goes where the proxy was
    m_proxy = proxy;
    m_perUser = perUser;
}

AccessLogIngest::~AccessLogIngest()
{
    stop();
}

void AccessLogIngest::start()
{
    // The sink is a private base, so the conversion has to be made here, inside the class;
    // std::make_unique could not make it.
    AccessLogSink &sink = *this;
    // A file, when one is set, wins over the listening address.
    if (!m_settings.file.isEmpty()) {
        m_follower = std::make_unique<AccessLogFollower>(sink);
        m_follower->follow(m_settings.file);
        logNotice(QStringLiteral("following its access log %1").arg(m_settings.file));
        return;
    }
    m_listener = std::make_unique<AccessLogListener>(sink);
    m_listener->listen(
        m_settings.listenAddress, m_settings.listenPort, m_proxyHost, m_settings.from);
    // A copy, since the settings are const: the notice names the port really listened on.
    AccessLogSettings where = m_settings;
    where.listenPort = m_listener->port();
    logNotice(QStringLiteral("listening for its access log on %1").arg(where.where()));
}

void AccessLogIngest::stop()
{
    if (m_listener)
        m_listener->close();
    if (m_follower)
        m_follower->stop();
    // The sources are stopped before they are let go, as ending a stream calls back into
    // logStreamEnded, which looks at m_listener and may count a cut line. The flush comes last to
    // record that too, and leaves no timer running.
    m_listener.reset();
    m_follower.reset();
    flush();
}

quint16 AccessLogIngest::listeningPort() const
{
    return m_listener ? m_listener->port() : 0;
}

ConnectionCounter::Result AccessLogIngest::countPoll(
    const ConnectionReadings &readings, Clock::time_point now)
{
    // What the lines credited goes first, so that the metrics never run ahead of them.
    flush();
    return m_ledger.countPoll(readings, now);
}

void AccessLogIngest::logLine(quint64 stream, QByteArrayView line)
{
    const AccessLogReading reading = ReadAccessLogLine(line);
    if (!reading.ok()) {
        counted(LogLineResult::Malformed);
        int held = 0;
        // Each malformed line is counted, but told only when the throttle lets a notice through,
        // with the number it held.
        if (m_malformed.due(&held))
            logNotice(
                QStringLiteral("%1 access log line(s) that do not read, the last one (%2): %3")
                    .arg(held)
                    .arg(QLatin1String(reading.fault), Excerpt(line)));
        return;
    }
    const AccessLogRecord &record = reading.record;
    // Taken before the ledger judges the line, so that manager and duplicate lines use up their
    // numbers too and are not counted as lost. The squid format carries no number and is left out.
    if (m_listener && record.sequence >= 0)
        m_tally.lost += m_sequences.take(stream, record.sequence);
    const RequestLedger::LineCount count = m_ledger.countLine(record, Clock::now());
    switch (count.result) {
    case RequestLedger::LineResult::Manager:
        counted(LogLineResult::Manager);
        return;
    case RequestLedger::LineResult::Duplicate:
        counted(LogLineResult::Duplicate);
        return;
    case RequestLedger::LineResult::Counted:
        break;
    }
    // The sizes are those the ledger credits, not the record's own. Manager and duplicate lines
    // returned above, so they add to the line counts alone.
    m_tally.countRequest(record,
        {count.uploaded, count.downloaded, count.userUploaded, count.userDownloaded}, m_perUser);
    counted(LogLineResult::Counted);
}

void AccessLogIngest::logStreamEnded(quint64 stream, bool cutLine)
{
    if (m_listener)
        m_sequences.ended(stream);
    // The rest of a cut line will not come, so it counts as one malformed line.
    if (cutLine)
        counted(LogLineResult::Malformed);
}

void AccessLogIngest::logOverlong(qsizetype lines)
{
    counted(LogLineResult::Malformed, quint64(lines));
    int held = 0;
    if (m_overlong.due(&held))
        logNotice(QStringLiteral("%1 access log line(s) longer than %2 bytes dropped")
                      .arg(held)
                      .arg(LogLineReader::MaxLine));
}

void AccessLogIngest::logRefused()
{
    counted(LogLineResult::Refused);
}

void AccessLogIngest::logConnections(int open)
{
    // Goes straight to the state, past the tally: it is how many are open now, not a sum to add
    // up.
    m_state.recordLogConnections(m_proxy, open);
}

void AccessLogIngest::logNotice(const QString &what)
{
    // The log is optional, and calling an empty std::function would throw.
    if (m_log)
        m_log(QStringLiteral("proxy %1: %2").arg(m_name, what));
}

void AccessLogIngest::counted(LogLineResult result, quint64 lines)
{
    m_tally.countLine(result, lines);
    // A running timer is left alone: starting it again at each line would put the flush off for as
    // long as lines kept coming.
    if (!m_flush.isActive())
        m_flush.start();
}

void AccessLogIngest::flush()
{
    // Also called directly, before a poll for one, so a pending timeout is dropped; the next
    // counted line starts a new one.
    m_flush.stop();
    if (m_tally.isEmpty())
        return;
    m_state.recordLog(m_proxy, m_tally, Clock::now());
    // Emptied once handed over, or the next flush would add the same lines again.
    m_tally = LogTally();
}
