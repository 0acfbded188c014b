// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportFigures.h"

#include "ReportBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Calls `take` with each line of `body`, its line end left out. One line at a time: a list of
// them all would take 16 bytes a line, 4 GiB for an answer of 256 MiB of empty lines.
template<class Take> void ForEachLine(QByteArrayView body, Take take)
{
    qsizetype begin = 0;
    while (begin < body.size()) {
        qsizetype end = body.indexOf('\n', begin);
        if (end < 0)
            end = body.size();
        QByteArrayView line = body.sliced(begin, end - begin);
        if (line.endsWith('\r'))
            line.chop(1);
        take(line);
        begin = end + 1;
    }
}

// A line that says nothing: empty, or the frame Squid 7 (and any Squid with workers) puts around
// a report of each process, "by kid1 {" ... "} by kid1".
bool IsBlankOrFrame(QByteArrayView line)
{
    const QByteArrayView text = line.trimmed();
    return text.isEmpty() || IsFrameLine(text);
}

// The number a text begins with and the text after it ("4.110 seconds": 4.110, "seconds");
// none when it begins with none.
struct Leading
{
    double value;
    QByteArrayView rest;
};
std::optional<Leading> LeadingNumber(QByteArrayView text)
{
    text = text.trimmed();
    qsizetype end = 0;
    while (end < text.size()
        && (QChar::isDigit(text[end]) || text[end] == '.' || (end == 0 && text[end] == '-')))
        ++end;
    bool ok = false;
    const double value = text.first(end).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return Leading {value, text.sliced(end).trimmed()};
}

// "12.5%" and what follows it, as the ratio 0.125.
std::optional<Leading> LeadingPercent(QByteArrayView text)
{
    const auto number = LeadingNumber(text);
    if (!number || !number->rest.startsWith('%'))
        return std::nullopt;
    return Leading {number->value / 100, number->rest.sliced(1).trimmed()};
}

// ---- info

constexpr double MaxCount = 9.0e18; // below 2^63

// How the value after an info line's label reads.
enum class Shape {
    Known, // nothing in it that the figures keep
    Version, // "Version 6.14-VCS"
    Clients, // a count, or "(client_db off)"
    Requests, // a count
    Number, // "4.110 seconds", "20000"
    Kilobytes, // "216 KB", as bytes
    Percent, // "0.27%", as a ratio
    UsedPercent, // "2.6% used, 97.4% free": the used share as a ratio
    HitRatios, // "5min: 12.5%, 60min: 3.0%", as ratios from 0 to 1
};

struct InfoLine
{
    const char *label; // as Squid prints it, blanks collapsed
    Shape shape;
    std::optional<double> InfoFigures::*figure = nullptr;
    Windowed InfoFigures::*windows = nullptr;
};

// clang-format off
const InfoLine InfoLines[] = {
    {"Squid Object Cache:", Shape::Version},
    {"Build Info:", Shape::Known},
    {"Service Name:", Shape::Known},
    {"Start Time:", Shape::Known},
    {"Current Time:", Shape::Known},
    {"Connection information for squid:", Shape::Known},
    {"Number of clients accessing cache:", Shape::Clients},
    {"Number of HTTP requests received:", Shape::Requests},
    {"Number of ICP messages received:", Shape::Known},
    {"Number of ICP messages sent:", Shape::Known},
    {"Number of queued ICP replies:", Shape::Known},
    {"Number of HTCP messages received:", Shape::Number, &InfoFigures::htcpReceived},
    {"Number of HTCP messages sent:", Shape::Number, &InfoFigures::htcpSent},
    {"Request failure ratio:", Shape::Number, &InfoFigures::requestFailureRatio},
    {"Average HTTP requests per minute since start:", Shape::Number, &InfoFigures::requestsPerMinute},
    {"Average ICP messages per minute since start:", Shape::Known},
    {"Select loop called:", Shape::Known},
    {"Cache information for squid:", Shape::Known},
    {"Hits as % of all requests:", Shape::HitRatios, nullptr, &InfoFigures::requestHitRatio},
    {"Hits as % of bytes sent:", Shape::HitRatios, nullptr, &InfoFigures::byteHitRatio},
    {"Memory hits as % of hit requests:", Shape::HitRatios, nullptr, &InfoFigures::memoryHitRatio},
    {"Disk hits as % of hit requests:", Shape::HitRatios, nullptr, &InfoFigures::diskHitRatio},
    {"Storage Swap size:", Shape::Kilobytes, &InfoFigures::swapSizeBytes},
    {"Storage Swap capacity:", Shape::UsedPercent, &InfoFigures::swapCapacityRatio},
    {"Storage Mem size:", Shape::Kilobytes, &InfoFigures::memorySizeBytes},
    {"Storage Mem capacity:", Shape::UsedPercent, &InfoFigures::memoryCapacityRatio},
    {"Mean Object Size:", Shape::Kilobytes, &InfoFigures::meanObjectSizeBytes},
    {"Requests given to unlinkd:", Shape::Known},
    // The medians of service_times, which gives them with the other percentiles.
    {"Median Service Times (seconds) 5 min 60 min:", Shape::Known},
    {"HTTP Requests (All):", Shape::Known},
    {"Cache Misses:", Shape::Known},
    {"Cache Hits:", Shape::Known},
    {"Near Hits:", Shape::Known},
    {"Not-Modified Replies:", Shape::Known},
    {"DNS Lookups:", Shape::Known},
    {"ICP Queries:", Shape::Known},
    {"Resource usage for squid:", Shape::Known},
    {"UP Time:", Shape::Number, &InfoFigures::uptimeSeconds},
    {"CPU Time:", Shape::Known},
    {"CPU Usage:", Shape::Percent, &InfoFigures::cpuUsageRatio},
    {"CPU Usage, 5 minute avg:", Shape::Percent, &InfoFigures::cpuUsage5min},
    {"CPU Usage, 60 minute avg:", Shape::Percent, &InfoFigures::cpuUsage60min},
    {"Maximum Resident Size:", Shape::Kilobytes, &InfoFigures::maxResidentBytes},
    {"Page faults with physical i/o:", Shape::Known},
    {"Memory usage for squid via mstats():", Shape::Known},
    {"Total space in arena:", Shape::Kilobytes, &InfoFigures::arenaBytes},
    {"Total free:", Shape::Kilobytes, &InfoFigures::arenaFreeBytes},
    {"Memory accounted for:", Shape::Known},
    {"Total accounted:", Shape::Kilobytes, &InfoFigures::accountedBytes},
    {"memPoolAlloc calls:", Shape::Number, &InfoFigures::poolAllocations},
    {"memPoolFree calls:", Shape::Number, &InfoFigures::poolFrees},
    {"File descriptor usage for squid:", Shape::Known},
    {"Maximum number of file descriptors:", Shape::Number, &InfoFigures::fdMax},
    {"Largest file desc currently in use:", Shape::Number, &InfoFigures::fdLargestInUse},
    {"Number of file desc currently in use:", Shape::Number, &InfoFigures::fdInUse},
    {"Files queued for open:", Shape::Number, &InfoFigures::fdQueued},
    {"Available number of file descriptors:", Shape::Number, &InfoFigures::fdAvailable},
    {"Reserved number of file descriptors:", Shape::Number, &InfoFigures::fdReserved},
    {"Store Disk files open:", Shape::Number, &InfoFigures::storeDiskFilesOpen},
    {"Internal Data Structures:", Shape::Known},
};

// The lines of "Internal Data Structures", where the number comes first: "    52 StoreEntries".
const InfoLine CountedLines[] = {
    {"StoreEntries", Shape::Number, &InfoFigures::storeEntries},
    {"StoreEntries with MemObjects", Shape::Number, &InfoFigures::storeEntriesWithMemObjects},
    {"Hot Object Cache Items", Shape::Number, &InfoFigures::memoryCacheItems},
    {"on-disk objects", Shape::Number, &InfoFigures::diskObjects},
};
// clang-format on

template<size_t N> const InfoLine *Find(const InfoLine (&lines)[N], QByteArrayView label)
{
    for (const InfoLine &line : lines) {
        if (label == QByteArrayView(line.label))
            return &line;
    }
    return nullptr;
}

std::optional<double> HitRatio(std::optional<Leading> percent)
{
    if (!percent)
        return std::nullopt;
    return std::clamp(percent->value, 0.0, 1.0);
}

// "5min: 12.5%, 60min: 3.0%"
bool ReadHitRatios(QByteArrayView value, Windowed &windows)
{
    if (!value.startsWith("5min:"))
        return false;
    const auto five = LeadingPercent(value.sliced(5));
    if (!five || !five->rest.startsWith(','))
        return false;
    const QByteArrayView rest = five->rest.sliced(1).trimmed();
    if (!rest.startsWith("60min:"))
        return false;
    const auto sixty = LeadingPercent(rest.sliced(6));
    if (!sixty)
        return false;
    windows = {HitRatio(five), HitRatio(sixty)};
    return true;
}

// Reads `value` as `line` says into `figures`; false when it does not read so.
bool ReadInfoValue(const InfoLine &line, QByteArrayView value, InfoFigures &figures)
{
    switch (line.shape) {
    case Shape::Known:
        return true;
    case Shape::Version:
        if (!value.startsWith("Version ") || value.sliced(8).trimmed().isEmpty())
            return false;
        figures.version = value.sliced(8).trimmed().toByteArray();
        return true;
    case Shape::Clients:
    case Shape::Requests: {
        if (line.shape == Shape::Clients && value == "(client_db off)")
            return true;
        // A count, and one a qint64 holds: a larger double would not convert.
        const auto number = LeadingNumber(value);
        if (!number || number->value < 0 || number->value > MaxCount)
            return false;
        (line.shape == Shape::Clients ? figures.clients : figures.httpRequests) =
            qint64(number->value);
        return true;
    }
    case Shape::Number:
        if (const auto number = LeadingNumber(value)) {
            figures.*line.figure = number->value;
            return true;
        }
        return false;
    case Shape::Kilobytes:
        if (const auto number = LeadingNumber(value); number && number->rest.startsWith("KB")) {
            figures.*line.figure = number->value * 1024;
            return true;
        }
        return false;
    case Shape::Percent:
    case Shape::UsedPercent:
        if (const auto percent = LeadingPercent(value);
            percent && (line.shape == Shape::Percent || percent->rest.startsWith("used"))) {
            figures.*line.figure = percent->value;
            return true;
        }
        return false;
    case Shape::HitRatios:
        return ReadHitRatios(value, figures.*line.windows);
    }
    return false;
}

void ReadInfoLine(QByteArrayView raw, InfoFigures &figures)
{
    const QByteArray line = raw.toByteArray().simplified();
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        // "52 StoreEntries"
        const auto number = LeadingNumber(line);
        const InfoLine *known = number ? Find(CountedLines, number->rest) : nullptr;
        if (known)
            figures.*known->figure = number->value;
        else
            figures.unknown.add(raw);
        return;
    }
    const InfoLine *known = Find(InfoLines, QByteArrayView(line).first(colon + 1));
    if (!known || !ReadInfoValue(*known, QByteArrayView(line).sliced(colon + 1).trimmed(), figures))
        figures.unknown.add(raw);
}

// ---- service_times

struct ServiceLabel
{
    const char *label;
    TimedService service;
};
const ServiceLabel ServiceLabels[] = {
    {"HTTP Requests (All)", TimedService::HttpAll},
    {"Cache Misses", TimedService::HttpMiss},
    {"Cache Hits", TimedService::HttpHit},
    {"Near Hits", TimedService::HttpNearHit},
    {"Not-Modified Replies", TimedService::HttpNotModified},
    {"DNS Lookups", TimedService::Dns},
    {"ICP Queries", TimedService::Icp},
};
static_assert(std::size(ServiceLabels) == size_t(TimedService::Icp) + 1);

// "HTTP Requests (All): 50% 0.04277 0.03622", blanks collapsed.
std::optional<ServiceTime> ReadServiceTime(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView label = line.first(colon);
    const ServiceLabel *known = nullptr;
    for (const ServiceLabel &service : ServiceLabels) {
        if (label == QByteArrayView(service.label))
            known = &service;
    }
    const auto percent = known ? LeadingNumber(line.sliced(colon + 1)) : std::nullopt;
    if (!percent || !percent->rest.startsWith('%') || percent->value < 1 || percent->value > 99
        || percent->value != std::floor(percent->value))
        return std::nullopt;
    const auto five = LeadingNumber(percent->rest.sliced(1));
    const auto sixty = five ? LeadingNumber(five->rest) : std::nullopt;
    if (!sixty || !sixty->rest.isEmpty())
        return std::nullopt;
    return ServiceTime {known->service, int(percent->value), {five->value, sixty->value}};
}

} // namespace

void UnknownLines::add(QByteArrayView line)
{
    if (count++ == 0)
        first = line.first(std::min(line.size(), KeptBytes)).toByteArray();
}

InfoFigures ReadInfo(QByteArrayView body)
{
    InfoFigures figures;
    ForEachLine(body, [&](QByteArrayView line) {
        if (!IsBlankOrFrame(line))
            ReadInfoLine(line, figures);
    });
    return figures;
}

CounterFigures ReadCounters(QByteArrayView body)
{
    CounterFigures figures;
    ForEachLine(body, [&](QByteArrayView line) {
        if (IsBlankOrFrame(line))
            return;
        const qsizetype equals = line.indexOf(" = ");
        const QByteArrayView name = equals > 0 ? line.first(equals).trimmed() : QByteArrayView();
        if (name.isEmpty() || name.contains(' ')) {
            figures.unknown.add(line);
            return;
        }
        // "sample_time = 1798960666.44152 (Sun, 03 Jan 2027 07:17:46 GMT)": when Squid last
        // took its one-minute sample, with the microseconds printed without their leading zeros.
        if (name == "sample_time")
            return;
        bool ok = false;
        const double value = line.sliced(equals + 3).trimmed().toDouble(&ok);
        const bool room = figures.values.size() < CounterFigures::MaxNames
            || figures.values.contains(name.toByteArray());
        if (ok && std::isfinite(value) && room)
            figures.values.insert(name.toByteArray(), value);
        else
            figures.unknown.add(line);
    });
    return figures;
}

ServiceTimes ReadServiceTimes(QByteArrayView body)
{
    ServiceTimes times;
    // Which service and percentage came already, looked up at once: an answer may hold millions
    // of lines that repeat them.
    std::array<std::array<bool, 100>, std::size(ServiceLabels)> had {};
    ForEachLine(body, [&](QByteArrayView raw) {
        if (IsBlankOrFrame(raw))
            return;
        const QByteArray line = raw.toByteArray().simplified();
        if (line == "Service Time Percentiles 5 min 60 min:")
            return;
        const auto time = ReadServiceTime(line);
        if (time && !std::exchange(had[size_t(time->service)][size_t(time->percent)], true))
            times.times.push_back(*time);
        else
            times.unknown.add(raw);
    });
    return times;
}
