// SPDX-License-Identifier: GPL-3.0-or-later
// The shared text routines on any text and any number. Refusing a text with Error is what they
// are for; a crash, a sanitizer report, any other exception or a broken promise below is a fault.
//
// Input: byte 0 options (bit 0: a comma as the decimal separator; bit 1: `first` and `count` near
// the ends of int), byte 1 the delimiter, bytes 2 and 3 `first` and `count` (signed), bytes 4 to 11
// a 64-bit number (a byte count, and the bits of a double for the rates), the rest the text.
// Missing bytes count as 0.
#include "FuzzCheck.h"
#include "monitor/ClientAddress.h"
#include "util/DecimalSeparator.h"
#include "util/Errors.h"
#include "util/PeriodText.h"
#include "util/TextFields.h"
#include "util/ValueFormats.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr size_t HeadSize = 12;

void UseCommaLocale(bool comma)
{
    static bool current = false;
    if (comma == current)
        return;
    QLocale::setDefault(comma ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    current = comma;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "-"? digits separator digit digit, with no "-" on a text of zeros; or the texts for infinities
// and NaN.
bool IsFixed2(const QByteArray &text)
{
    if (text == "INF" || text == "-INF" || text == "NAN")
        return true;
    const bool minus = text.startsWith('-');
    const QByteArray number = minus ? text.mid(1) : text;
    const qsizetype n = number.size();
    if (n < 4 || number[n - 3] != DecimalSeparator() || !IsDigit(number[n - 2])
        || !IsDigit(number[n - 1]))
        return false;
    for (qsizetype i = 0; i < n - 3; ++i) {
        if (!IsDigit(number[i]))
            return false;
    }
    if (n > 4 && number[0] == '0')
        return false; // no leading zeros
    const bool zero = number.count('0') == n - 1;
    return !(minus && zero);
}

bool HasUnit(const QByteArray &text, const char *const *units)
{
    for (; *units; ++units) {
        const QByteArray unit = *units;
        if (text.endsWith(unit) && IsFixed2(text.chopped(unit.size())))
            return true;
    }
    return false;
}

void CheckFormats(long double value)
{
    FUZZ_CHECK(IsFixed2(FormatFixed2(value)));
    static const char *const speedUnits[] = {" B/s", " KB/s", " MB/s", nullptr};
    FUZZ_CHECK(HasUnit(FormatSpeed(value), speedUnits));
    // A whole number with no more digits than are kept comes out exactly.
    if (std::isfinite(value) && std::fabs(value) < 1e17L && value == std::trunc(value)) {
        const qint64 whole = qint64(value);
        const QByteArray expected =
            (whole == 0 ? QByteArray("0") : QByteArray::number(whole)) + DecimalSeparator() + "00";
        FUZZ_CHECK(FormatFixed2(value) == expected);
    }
}

void CheckSize(qint64 bytes)
{
    const QByteArray text = FormatSize(bytes);
    static const char *const units[] = {" KB", " MB", nullptr};
    if (bytes <= 1024)
        FUZZ_CHECK(text == QByteArray::number(bytes) + " B");
    else
        FUZZ_CHECK(HasUnit(text, units));
}

void CheckExtractField(const QByteArray &text, int first, int count, char delimiter)
{
    const QByteArray field = ExtractField(text, first, count, delimiter);
    if (field.isEmpty())
        return;
    // Whole fields with the delimiters between them: a piece of the text with fewer than `count`
    // delimiters, and never the whole text (the character after the fields goes).
    FUZZ_CHECK(count > 0);
    FUZZ_CHECK(field.size() < text.size());
    FUZZ_CHECK(text.contains(field));
    FUZZ_CHECK(field.count(delimiter) < count);
}

// Only blanks, a sign and decimal digits: StrToIntDef gives the number when it fits 32 bits.
void CheckStrToIntDef(const QByteArray &text, qint32 fallback)
{
    const qint32 got = StrToIntDef(text, fallback);
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size() || i + 12 < text.size())
        return; // nothing to read, or too long to read here without overflow
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return;
        value = value * 10 + (text[i] - '0');
    }
    value = negative ? -value : value;
    const bool fits =
        value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
    FUZZ_CHECK(got == (fits ? qint32(value) : fallback));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t head[HeadSize] = {};
    std::memcpy(head, data, std::min(size, HeadSize));
    // The text is exactly the bytes left, with nothing readable behind it.
    const QByteArray text = size > HeadSize
        ? QByteArray::fromRawData(
            reinterpret_cast<const char *>(data) + HeadSize, qsizetype(size - HeadSize))
        : QByteArray();

    UseCommaLocale(head[0] & 1);
    const char delimiter = char(head[1]);
    int first = int8_t(head[2]);
    int count = int8_t(head[3]);
    if (head[0] & 2) {
        first += first < 0 ? std::numeric_limits<int>::min() + 128
                           : std::numeric_limits<int>::max() - 127;
        count += count < 0 ? std::numeric_limits<int>::min() + 128
                           : std::numeric_limits<int>::max() - 127;
    }
    qint64 number;
    std::memcpy(&number, head + 4, sizeof number);
    double bits;
    std::memcpy(&bits, head + 4, sizeof bits);

    CheckExtractField(text, first, count, delimiter);
    CheckSize(number);
    CheckFormats(bits);
    CheckStrToIntDef(text, qint32(number));

    try {
        const long double value = DotStrToFloat(text);
        FUZZ_CHECK(std::isfinite(value));
        CheckFormats(value);
    } catch (const Error &) { }
    try {
        CheckSize(StrToInt64(text));
    } catch (const Error &) { }
    try {
        const QByteArray key = PeerSortKey(text);
        FUZZ_CHECK(key.size() == 10);
        for (char c : key)
            FUZZ_CHECK(IsDigit(c));
    } catch (const Error &) { }
    return 0;
}
