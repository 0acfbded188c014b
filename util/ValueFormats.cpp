#include "ValueFormats.h"

#include "Errors.h"
#include "MyUtils.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ';
}

// Rounds the decimal digits of |value| (taken to 18 significant digits) to hundredths, halves up.
QByteArray FixedDigits(long double magnitude)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", magnitude); // d.ddddddddddddddddde±x: 18 digits
    QByteArray digits;
    digits.append(buf[0]);
    digits.append(buf + 2, 17);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);

    // Digit k of `digits` has weight 10^(exponent - k); keep those down to 10^-2.
    const int keep = exponent + 3; // number of digits at or above the hundredths
    QByteArray whole; // integer number of hundredths, as decimal digits
    if (keep <= 0) {
        whole = "0";
        // Only a digit at 10^-3 can carry into the hundredths.
        if (keep == 0 && digits[0] >= '5')
            whole = "1";
    } else {
        whole = keep >= digits.size() ? digits + QByteArray(keep - digits.size(), '0')
                                      : digits.left(keep);
        if (keep < digits.size() && digits[keep] >= '5') {
            int i = whole.size() - 1;
            while (i >= 0 && whole[i] == '9')
                whole[i--] = '0';
            if (i >= 0)
                whole[i] = char(whole[i] + 1);
            else
                whole.prepend('1');
        }
    }
    while (whole.size() < 3)
        whole.prepend('0');
    return whole;
}

} // namespace

char DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
}

QByteArray FormatFixed2(long double value)
{
    if (std::isnan(value) || std::isinf(value))
        return value > 0 ? "INF" : value < 0 ? "-INF" : "NAN";
    QByteArray hundredths = FixedDigits(std::fabs(value));
    // Strip leading zeros of the whole part, keeping at least one digit.
    qsizetype lead = 0;
    while (lead < hundredths.size() - 3 && hundredths[lead] == '0')
        ++lead;
    hundredths.remove(0, lead);
    QByteArray text = hundredths.left(hundredths.size() - 2);
    text.append(DecimalSeparator());
    text.append(hundredths.right(2));
    const bool zero = hundredths.count('0') == hundredths.size();
    if (value < 0 && !zero)
        text.prepend('-');
    return text;
}

long double DotStrToFloat(const QByteArray &input)
{
    const char separator = DecimalSeparator();
    QByteArray text = input;
    text.replace('.', separator);

    // Blanks, sign, digits with one separator, an exponent, blanks; at least one digit.
    QByteArray c; // the same number in the C locale's notation, for strtold
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        c.append(text[i++]);
    int digits = 0;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            c.append(text[i]);
            ++digits;
        } else if (text[i] == separator && !separatorSeen) {
            c.append('.');
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        RaiseFloatError(text);
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        c.append('e');
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            c.append(text[i++]);
        int expDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i, ++expDigits)
            c.append(text[i]);
        if (expDigits == 0)
            RaiseFloatError(text);
    }
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        RaiseFloatError(text);

    const long double value = std::strtold(c.constData(), nullptr);
    if (std::isinf(value))
        RaiseFloatError(text);
    return value;
}

QByteArray FormatSize(qint64 bytes)
{
    if (bytes > 1048576)
        return FormatFixed2((long double)bytes / 1048576) + " MB";
    if (bytes <= 1024)
        return QByteArray::number(bytes) + " B";
    return FormatFixed2((long double)bytes / 1024) + " KB";
}

QByteArray FormatSpeed(long double bytesPerSecond)
{
    if (bytesPerSecond > 1048576)
        return FormatFixed2(bytesPerSecond / 1048576) + " MB/s";
    if (bytesPerSecond > 1024)
        return FormatFixed2(bytesPerSecond / 1024) + " KB/s";
    return FormatFixed2(bytesPerSecond) + " B/s";
}

QByteArray PeerSortKey(const QByteArray &line)
{
    QByteArray dotted;
    dotted.reserve(line.size());
    for (char c : line) {
        if (IsDigit(c) || c == '.')
            dotted.append(c);
        else if (c == ':')
            dotted.append('.');
    }
    quint64 sum = 0;
    for (int field = 2; field <= 5; ++field) {
        const QByteArray octet = ExtractField(dotted, field, 1, '.');
        if (octet.isEmpty())
            RaiseIntegerError(octet);
        // Digits only; leading zeros allowed; above 2^31 - 1 is an error.
        quint64 value = 0;
        for (char c : octet) {
            value = value * 10 + quint64(c - '0');
            if (value > 2147483647u)
                RaiseIntegerError(octet);
        }
        sum = sum * 256 + value;
    }
    char key[16];
    std::snprintf(key, sizeof key, "%010u", unsigned(sum & 0xFFFFFFFFu));
    return QByteArray(key);
}

qint32 StrToIntDef(const QByteArray &text, qint32 fallback)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i == n)
        return fallback;

    // Hexadecimal: "$", "x", "X", "0x" or "0X", no sign.
    qsizetype hexStart = -1;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X')
        hexStart = i + 1;
    else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        hexStart = i + 2;
    if (hexStart >= 0) {
        if (hexStart == n)
            return fallback;
        quint32 value = 0;
        int significant = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int digit = QByteArray("0123456789abcdef").indexOf(char(text[k] | 0x20));
            if (digit < 0 || !std::isxdigit((unsigned char)text[k]))
                return fallback;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return fallback;
            value = value * 16 + quint32(digit);
        }
        return qint32(value);
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    if (i == n)
        return fallback;
    qint64 value = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            return fallback;
        value = value * 10 + (text[i] - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return fallback;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return fallback;
    return qint32(value);
}

qint64 StrToInt64(const QByteArray &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == n)
        RaiseIntegerError(text);
    quint64 value = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            RaiseIntegerError(text);
        value = value * 10 + quint64(text[i] - '0');
        if (value > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
            RaiseIntegerError(text);
    }
    return negative ? qint64(0 - value) : qint64(value);
}
