// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueFormats.h"

#include "DecimalSeparator.h"
#include "Errors.h"

#include <QByteArrayView>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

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
            qsizetype i = whole.size() - 1;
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

namespace {

// Writes `hundredths` as whole digits, the separator and two decimals, ending at `end`; returns
// where the text begins.
char *WriteHundredths(char *end, quint64 hundredths, bool negative, char separator)
{
    char *p = end;
    *--p = char('0' + hundredths % 10);
    *--p = char('0' + hundredths / 10 % 10);
    *--p = separator;
    quint64 whole = hundredths / 100;
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative && hundredths != 0)
        *--p = '-';
    return p;
}

// The value's text in fixed two-decimal notation followed by `suffix`, in one allocation.
QByteArray Fixed2With(long double value, const char *suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    if (std::isnan(value) || std::isinf(value))
        return QByteArray(value > 0 ? "INF" : value < 0 ? "-INF" : "NAN") + suffix;
    const char separator = DecimalSeparator();
    const long double magnitude = std::fabs(value);

    // The common case, fast: when |value| * 100 lies clearly away from a half, taking the value
    // to 18 significant digits first cannot change which hundredth is nearest. That holds below
    // 10^9, where the 18th digit is worth at most 1e-9; above, that rounding can move a value
    // from further than the margin below a half onto it.
    const long double scaled = magnitude * 100;
    if (scaled < 1e11L) {
        const long double floor = std::floor(scaled);
        const long double fraction = scaled - floor;
        if (std::fabs(fraction - 0.5L) > 1e-6L) {
            char buf[48];
            char *end = buf + sizeof buf - suffixLength;
            std::memcpy(end, suffix, suffixLength);
            const char *begin = WriteHundredths(
                end, quint64(floor) + (fraction > 0.5L ? 1 : 0), value < 0, separator);
            return QByteArray(begin, buf + sizeof buf - begin);
        }
    }

    // Near a half, or huge: round the 18-digit decimal text itself.
    QByteArray hundredths = FixedDigits(magnitude);
    qsizetype lead = 0;
    while (lead < hundredths.size() - 3 && hundredths[lead] == '0')
        ++lead;
    hundredths.remove(0, lead);
    QByteArray text = hundredths.left(hundredths.size() - 2);
    text.append(separator);
    text.append(hundredths.right(2));
    const bool zero = hundredths.count('0') == hundredths.size();
    if (value < 0 && !zero)
        text.prepend('-');
    return text + suffix;
}

} // namespace

QByteArray FormatFixed2(long double value)
{
    return Fixed2With(value, "");
}

namespace {

// The plain form the proxy writes ("3.419860", "15", " -0.5 "): digits with at most one point
// or separator, nineteen significant digits at most, no exponent. Both the integer of the digits
// and the power of ten are exact in a long double, so one division rounds as strtold does.
bool ReadPlainDecimal(QByteArrayView text, char separator, long double *value)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    quint64 digits = 0;
    int count = 0; // digits taken, leading zeros not counted
    int decimals = 0;
    bool point = false;
    bool any = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            any = true;
            if (count == 0 && *p == '0') {
                if (point)
                    ++decimals;
                continue;
            }
            if (++count > 19)
                return false;
            digits = digits * 10 + quint64(*p - '0');
            if (point)
                ++decimals;
        } else if ((*p == '.' || *p == separator) && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (p < end && *p == ' ')
        ++p;
    if (!any || p != end || decimals > 27)
        return false;
    long double power = 1;
    for (int i = 0; i < decimals; ++i)
        power *= 10;
    const long double magnitude = static_cast<long double>(digits) / power;
    *value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

namespace {

// DotStrToFloat without the error: false where it fails. `text` is the input with every point
// turned into the locale's separator, the text the error names.
bool ReadDotFloat(QByteArrayView input, char separator, long double *result, QByteArray *text)
{
    if (ReadPlainDecimal(input, separator, result))
        return true;
    *text = input.toByteArray();
    text->replace('.', separator);

    // Blanks, sign, digits with one separator, an exponent, blanks; at least one digit.
    QByteArray c; // the same number in the C locale's notation, for strtold
    qsizetype i = 0;
    const qsizetype n = text->size();
    const QByteArray &t = *text;
    while (i < n && IsBlank(t[i]))
        ++i;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        c.append(t[i++]);
    int digits = 0;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        if (IsDigit(t[i])) {
            c.append(t[i]);
            ++digits;
        } else if (t[i] == separator && !separatorSeen) {
            c.append('.');
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        c.append('e');
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            c.append(t[i++]);
        int expDigits = 0;
        for (; i < n && IsDigit(t[i]); ++i, ++expDigits)
            c.append(t[i]);
        if (expDigits == 0)
            return false;
    }
    while (i < n && IsBlank(t[i]))
        ++i;
    if (i != n)
        return false;

    const long double value = std::strtold(c.constData(), nullptr);
    if (std::isinf(value))
        return false;
    *result = value;
    return true;
}

} // namespace

bool TryDotStrToFloat(QByteArrayView input, long double *value)
{
    QByteArray text;
    return ReadDotFloat(input, DecimalSeparator(), value, &text);
}

long double DotStrToFloat(const QByteArray &input)
{
    long double value = 0;
    QByteArray text;
    if (!ReadDotFloat(input, DecimalSeparator(), &value, &text))
        RaiseFloatError(text);
    return value;
}

QByteArray FormatSize(qint64 bytes)
{
    if (bytes > 1048576)
        return Fixed2With(static_cast<long double>(bytes) / 1048576, " MB");
    if (bytes > 1024)
        return Fixed2With(static_cast<long double>(bytes) / 1024, " KB");
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
    return QByteArray(buf, n);
}

QByteArray FormatLimit(qint64 bytes)
{
    for (const auto &[shift, unit] : {std::pair(40, " TiB"), std::pair(30, " GiB"),
             std::pair(20, " MiB"), std::pair(10, " KiB")}) {
        if (bytes > 0 && bytes % (qint64(1) << shift) == 0)
            return QByteArray::number(bytes >> shift) + unit;
    }
    return QByteArray::number(bytes) + " bytes";
}

QByteArray FormatSpeed(long double bytesPerSecond)
{
    if (bytesPerSecond > 1048576)
        return Fixed2With(bytesPerSecond / 1048576, " MB/s");
    if (bytesPerSecond > 1024)
        return Fixed2With(bytesPerSecond / 1024, " KB/s");
    return Fixed2With(bytesPerSecond, " B/s");
}

bool TryStrToInt64(QByteArrayView text, qint64 *result)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == n)
        return false;
    quint64 value = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + quint64(text[i] - '0');
        if (value > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
            return false;
    }
    *result = negative ? qint64(0 - value) : qint64(value);
    return true;
}

qint64 StrToInt64(const QByteArray &text)
{
    qint64 value = 0;
    if (!TryStrToInt64(text, &value))
        RaiseIntegerError(text);
    return value;
}
