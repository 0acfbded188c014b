// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessLogLine.h"

#include <array>
#include <cstring>

namespace {

// The fields of a line at runs of blanks, as views: the first Most of them, the rest of the line
// left unread.
class Fields
{
public:
    static constexpr int Most = 24;

    explicit Fields(QByteArrayView line)
    {
        const char *at = line.data();
        const char *const end = at + line.size();
        while (m_count < Most) {
            while (at < end && *at == ' ')
                ++at;
            if (at == end)
                break;
            const char *blank = static_cast<const char *>(std::memchr(at, ' ', size_t(end - at)));
            const char *fieldEnd = blank ? blank : end;
            m_fields[size_t(m_count++)] = QByteArrayView(at, fieldEnd - at);
            at = fieldEnd;
        }
    }

    int count() const { return m_count; }
    QByteArrayView operator[](int index) const { return m_fields[size_t(index)]; }
    // From the start of field `first` to the end of field `last`, blanks between included.
    QByteArrayView span(int first, int last) const
    {
        const char *begin = m_fields[size_t(first)].data();
        const QByteArrayView end = m_fields[size_t(last)];
        return QByteArrayView(begin, end.data() + end.size() - begin);
    }

private:
    std::array<QByteArrayView, Most> m_fields {};
    int m_count = 0;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A whole number of 1 to 18 digits (so that it fits any qint64 sum here).
bool ReadNumber(QByteArrayView text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 number = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

// A time taken, which Squid writes negative when the clock stepped back: as 0 then.
bool ReadElapsed(QByteArrayView text, qint64 *value)
{
    if (text.startsWith('-')) {
        if (!ReadNumber(text.sliced(1), value))
            return false;
        *value = 0;
        return true;
    }
    return ReadNumber(text, value);
}

// "SECONDS.FRACTION" with exactly `digits` digits after the point, as a count of 10^-digits.
bool ReadTime(QByteArrayView text, int digits, qint64 *value)
{
    const qsizetype point = text.size() - digits - 1;
    if (point < 1 || point > 12 || text[point] != '.')
        return false;
    qint64 seconds = 0;
    qint64 fraction = 0;
    if (!ReadNumber(text.first(point), &seconds) || !ReadNumber(text.sliced(point + 1), &fraction))
        return false;
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    *value = seconds * scale + fraction;
    return true;
}

// "CODE/STATUS": Squid's result code (letters, digits and underscores) and the HTTP status, of
// three digits or more ("000" for none).
bool ReadResult(QByteArrayView text, QByteArrayView *code, int *status)
{
    const qsizetype slash = text.indexOf('/');
    if (slash < 1 || text.size() - slash - 1 < 3 || text.size() - slash - 1 > 4)
        return false;
    for (const char c : text.first(slash)) {
        if (!IsDigit(c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && c != '_')
            return false;
    }
    qint64 number = 0;
    if (!ReadNumber(text.sliced(slash + 1), &number))
        return false;
    *code = text.first(slash);
    *status = int(number);
    return true;
}

QByteArrayView UserOrNone(QByteArrayView user)
{
    return user == "-" ? QByteArrayView() : user;
}

AccessLogReading Fault(const char *what)
{
    AccessLogReading reading;
    reading.fault = what;
    return reading;
}

// The result code's field and the two sizes after it, at `index`: where the user name ends. Read
// into `record` as they are tried; the last try that reads is the one that counts.
bool ReadResultAt(const Fields &fields, int index, AccessLogRecord &record)
{
    return index + 4 < fields.count()
        && ReadResult(fields[index], &record.resultCode, &record.httpStatus)
        && ReadNumber(fields[index + 1], &record.requestBytes)
        && ReadNumber(fields[index + 2], &record.replyBytes);
}

AccessLogReading ReadKelmaro(const Fields &fields)
{
    // sn start tr client port user... result/status st st method url [more]
    if (fields.count() < 11)
        return Fault("fewer than the eleven fields of the kelmaro format");
    AccessLogReading reading;
    AccessLogRecord &record = reading.record;
    record.format = AccessLogFormat::Kelmaro;
    if (!ReadNumber(fields[0], &record.sequence))
        return Fault("%sn is not a number");
    if (!ReadTime(fields[1], 6, &record.startMicros))
        return Fault("the start is not %.6tS (seconds and six digits)");
    if (!ReadElapsed(fields[2], &record.elapsedMillis))
        return Fault("%tr is not a number");
    record.client = fields[3];
    if (fields[4] != "-") {
        qint64 port = 0;
        if (!ReadNumber(fields[4], &port) || port > 65535)
            return Fault("%>p is not a port");
        record.clientPort = int(port);
    }
    int result = 6;
    while (result < fields.count() && !ReadResultAt(fields, result, record))
        ++result;
    if (result == fields.count())
        return Fault("no result code and status (%Ss/%03>Hs) followed by the two sizes");
    record.user = UserOrNone(fields.span(5, result - 1));
    record.method = fields[result + 3];
    record.url = fields[result + 4];
    return reading;
}

AccessLogReading ReadSquidNative(const Fields &fields)
{
    // time elapsed client code/status bytes method URL user hierarchy/from type
    if (fields.count() < 10)
        return Fault("fewer than the ten fields of the squid format");
    AccessLogReading reading;
    AccessLogRecord &record = reading.record;
    record.format = AccessLogFormat::Squid;
    qint64 loggedMillis = 0;
    if (!ReadTime(fields[0], 3, &loggedMillis))
        return Fault("the time is not seconds and three digits");
    if (!ReadElapsed(fields[1], &record.elapsedMillis))
        return Fault("the elapsed time is not a number");
    record.startMicros = (loggedMillis - record.elapsedMillis) * 1000;
    record.client = fields[2];
    if (!ReadResult(fields[3], &record.resultCode, &record.httpStatus))
        return Fault("no result code and status (CODE/STATUS)");
    if (!ReadNumber(fields[4], &record.replyBytes))
        return Fault("the size is not a number");
    record.method = fields[5];
    record.url = fields[6];
    record.user = UserOrNone(fields[7]);
    if (!fields[8].contains('/'))
        return Fault("no hierarchy code and peer (CODE/PEER)");
    return reading;
}

} // namespace

AccessLogReading ReadAccessLogLine(QByteArrayView line)
{
    const Fields fields(line);
    if (fields.count() == 0)
        return Fault("an empty line");
    // The squid format begins with a time ("1700000000.123"), the kelmaro one with a count.
    return fields[0].contains('.') ? ReadSquidNative(fields) : ReadKelmaro(fields);
}
