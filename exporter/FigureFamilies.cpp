// SPDX-License-Identifier: GPL-3.0-or-later
#include "FigureFamilies.h"

#include "LabelValue.h"

#include <cmath>
#include <iterator>
#include <map>

// Turns the parsed figures of one proxy's reports into Prometheus samples by way of static tables,
// whose rows tie a figure to the family or label it feeds. The constructor registers the families
// and keeps a pointer for each row of the info and counters tables, in table order. add() then
// walks the same tables by the same index, so a table and its vector of pointers have to stay in
// step. A figure that is absent adds no sample. UnknownCounters() uses the counters table the
// other way round, to count the reported names that have no row.
struct FigureFamilies::Row
{
    // The constants below give these three fields by position, and the constructor passes them to
    // MetricFamilies::add() in the same order.
    const char *name;
    prometheus::MetricType type;
    const char *help;
};

namespace {

using Family = FigureFamilies::Row;
using prometheus::MetricType;
// Fits() compares a family's type with this one too, to decide whether a negative value may be
// served.
constexpr MetricType Counter = MetricType::Counter;
constexpr MetricType Gauge = MetricType::Gauge;
// The scale of the lines kept in KiB, so that the sample is in bytes: a kbytes_in of 3 is served
// as 3072.
constexpr double KiB = 1024;

// One line of `counters` and the sample it gives; `family` null for a line known to serve
// nothing.
struct CounterRow
{
    // Matched whole and with its case against the names in the report: due_to_zeroSize is found in
    // that spelling only.
    const char *line; // the name before " = "
    // The constructor tells families apart by this address, so rows meant to share a family have
    // to point at the same constant.
    const Family *family;
    // Multiplies the report's value before it is checked and served; 1 leaves it as it is.
    double scale = 1;
    // Labels() tests only the name before it uses both, so a row gives a name and a value or
    // neither.
    const char *labelName = nullptr;
    const char *labelValue = nullptr;
};

// clang-format off
const Family ClientRequests {"squid_client_http_requests_total", Counter, "HTTP requests from clients (counters: client_http.requests)"};
const Family ClientHits {"squid_client_http_hits_total", Counter, "HTTP requests from clients served from the cache (client_http.hits)"};
const Family ClientErrors {"squid_client_http_errors_total", Counter, "HTTP requests from clients that ended in an error (client_http.errors)"};
const Family ClientReceived {"squid_client_http_received_bytes_total", Counter, "Bytes the proxy received from its HTTP clients (client_http.kbytes_in, kept in KiB there)"};
const Family ClientSent {"squid_client_http_sent_bytes_total", Counter, "Bytes the proxy sent to its HTTP clients (client_http.kbytes_out, kept in KiB there)"};
const Family ClientHitSent {"squid_client_http_hit_sent_bytes_total", Counter, "Bytes the proxy sent to its HTTP clients from the cache (client_http.hit_kbytes_out, kept in KiB there)"};
const Family ServerAllRequests {"squid_server_all_requests_total", Counter, "Requests the proxy sent to servers, all protocols (server.all.requests)"};
const Family ServerAllErrors {"squid_server_all_errors_total", Counter, "Requests to servers, all protocols, that ended in an error (server.all.errors)"};
const Family ServerAllReceived {"squid_server_all_received_bytes_total", Counter, "Bytes the proxy received from servers, all protocols (server.all.kbytes_in)"};
const Family ServerAllSent {"squid_server_all_sent_bytes_total", Counter, "Bytes the proxy sent to servers, all protocols (server.all.kbytes_out)"};
const Family ServerHttpRequests {"squid_server_http_requests_total", Counter, "Requests the proxy sent to HTTP servers (server.http.requests)"};
const Family ServerHttpErrors {"squid_server_http_errors_total", Counter, "Requests to HTTP servers that ended in an error (server.http.errors)"};
const Family ServerHttpReceived {"squid_server_http_received_bytes_total", Counter, "Bytes the proxy received from HTTP servers (server.http.kbytes_in)"};
const Family ServerHttpSent {"squid_server_http_sent_bytes_total", Counter, "Bytes the proxy sent to HTTP servers (server.http.kbytes_out)"};
const Family ServerFtpRequests {"squid_server_ftp_requests_total", Counter, "Requests the proxy sent to FTP servers (server.ftp.requests)"};
const Family ServerFtpErrors {"squid_server_ftp_errors_total", Counter, "Requests to FTP servers that ended in an error (server.ftp.errors)"};
const Family ServerFtpReceived {"squid_server_ftp_received_bytes_total", Counter, "Bytes the proxy received from FTP servers (server.ftp.kbytes_in)"};
const Family ServerFtpSent {"squid_server_ftp_sent_bytes_total", Counter, "Bytes the proxy sent to FTP servers (server.ftp.kbytes_out)"};
const Family ServerOtherRequests {"squid_server_other_requests_total", Counter, "Requests the proxy sent to servers of other protocols (server.other.requests)"};
const Family ServerOtherErrors {"squid_server_other_errors_total", Counter, "Requests to servers of other protocols that ended in an error (server.other.errors)"};
const Family ServerOtherReceived {"squid_server_other_received_bytes_total", Counter, "Bytes the proxy received from servers of other protocols (server.other.kbytes_in)"};
const Family ServerOtherSent {"squid_server_other_sent_bytes_total", Counter, "Bytes the proxy sent to servers of other protocols (server.other.kbytes_out)"};
const Family IcpSentPackets {"squid_icp_sent_packets_total", Counter, "ICP packets sent to peers (icp.pkts_sent)"};
const Family IcpReceivedPackets {"squid_icp_received_packets_total", Counter, "ICP packets received from peers (icp.pkts_recv)"};
const Family IcpSentQueries {"squid_icp_sent_queries_total", Counter, "ICP queries sent to peers (icp.queries_sent)"};
const Family IcpSentReplies {"squid_icp_sent_replies_total", Counter, "ICP replies sent to peers (icp.replies_sent)"};
const Family IcpReceivedQueries {"squid_icp_received_queries_total", Counter, "ICP queries received from peers (icp.queries_recv)"};
const Family IcpReceivedReplies {"squid_icp_received_replies_total", Counter, "ICP replies received from peers (icp.replies_recv)"};
const Family IcpQueryTimeouts {"squid_icp_query_timeouts_total", Counter, "ICP queries that had no answer in time (icp.query_timeouts)"};
const Family IcpQueuedReplies {"squid_icp_queued_replies_total", Counter, "ICP replies that had to wait to be sent (icp.replies_queued)"};
const Family IcpSentBytes {"squid_icp_sent_bytes_total", Counter, "Bytes of ICP sent (icp.kbytes_sent)"};
const Family IcpReceivedBytes {"squid_icp_received_bytes_total", Counter, "Bytes of ICP received (icp.kbytes_recv)"};
const Family IcpSentQueryBytes {"squid_icp_sent_query_bytes_total", Counter, "Bytes of ICP queries sent (icp.q_kbytes_sent)"};
const Family IcpSentReplyBytes {"squid_icp_sent_reply_bytes_total", Counter, "Bytes of ICP replies sent (icp.r_kbytes_sent)"};
const Family IcpReceivedQueryBytes {"squid_icp_received_query_bytes_total", Counter, "Bytes of ICP queries received (icp.q_kbytes_recv)"};
const Family IcpReceivedReplyBytes {"squid_icp_received_reply_bytes_total", Counter, "Bytes of ICP replies received (icp.r_kbytes_recv)"};
const Family IcpPeerSelections {"squid_icp_peer_selections_total", Counter, "Times ICP chose the peer a request went to (icp.times_used)"};
const Family DigestPeerSelections {"squid_cache_digest_peer_selections_total", Counter, "Times a cache digest chose the peer a request went to (cd.times_used)"};
const Family DigestSentMessages {"squid_cache_digest_sent_messages_total", Counter, "Cache digest messages sent to peers (cd.msgs_sent)"};
const Family DigestReceivedMessages {"squid_cache_digest_received_messages_total", Counter, "Cache digest messages received from peers (cd.msgs_recv)"};
// A gauge among counters, as is the local digest's memory below: memory in use can shrink, which a
// counter may not do.
const Family DigestMemory {"squid_cache_digest_memory_bytes", Gauge, "Memory the peers' cache digests take (cd.memory)"};
const Family DigestLocalMemory {"squid_cache_digest_local_memory_bytes", Gauge, "Memory the proxy's own cache digest takes (cd.local_memory)"};
const Family DigestSentBytes {"squid_cache_digest_sent_bytes_total", Counter, "Bytes of cache digests sent (cd.kbytes_sent)"};
const Family DigestReceivedBytes {"squid_cache_digest_received_bytes_total", Counter, "Bytes of cache digests received (cd.kbytes_recv)"};
const Family UnlinkRequests {"squid_unlink_requests_total", Counter, "Files handed to unlinkd to remove (unlink.requests)"};
const Family PageFaults {"squid_page_faults_total", Counter, "Page faults that needed physical input or output (page_faults)"};
const Family SelectLoops {"squid_select_loops_total", Counter, "Turns of the proxy's event loop (select_loops)"};
// Its row has no scale, so the report's figure is served as it stands, as seconds.
const Family CpuSeconds {"squid_cpu_seconds_total", Counter, "CPU time the proxy used, user and system (cpu_time)"};
const Family SwapOuts {"squid_swap_outs_total", Counter, "Objects written to the disk cache (swap.outs)"};
const Family SwapIns {"squid_swap_ins_total", Counter, "Objects read from the disk cache (swap.ins)"};
const Family SwapFilesCleaned {"squid_swap_files_cleaned_total", Counter, "Disk cache files removed as unused (swap.files_cleaned)"};
const Family AbortedRequests {"squid_aborted_requests_total", Counter, "Requests the client or the server aborted (aborted_requests)"};
const Family HitValidationAttempts {"squid_hit_validation_attempts_total", Counter, "Cache hits checked before they were served (hit_validation.attempts)"};
// Three lines feed this family, kept apart by their `reason` label; without it they would be one
// series with three values.
const Family HitValidationRefusals {"squid_hit_validation_refusals_total", Counter, "Cache hit checks refused, by reason (hit_validation.refusals.*)"};
const Family HitValidationFailures {"squid_hit_validation_failures_total", Counter, "Cache hits that failed their check (hit_validation.failures)"};

// A row's position is also the index of its family in m_counterRows. A name belongs here once:
// CounterRowOf() would stop at the first of two equal rows, while add() would give a sample for
// each, and so the same series twice. A new line of the report needs a row here and, if it is to
// be served, a constant above; the constructor registers that by itself.
const CounterRow CounterRows[] = {
    {"client_http.requests", &ClientRequests},
    {"client_http.hits", &ClientHits},
    {"client_http.errors", &ClientErrors},
    {"client_http.kbytes_in", &ClientReceived, KiB},
    {"client_http.kbytes_out", &ClientSent, KiB},
    {"client_http.hit_kbytes_out", &ClientHitSent, KiB},
    {"server.all.requests", &ServerAllRequests},
    {"server.all.errors", &ServerAllErrors},
    {"server.all.kbytes_in", &ServerAllReceived, KiB},
    {"server.all.kbytes_out", &ServerAllSent, KiB},
    {"server.http.requests", &ServerHttpRequests},
    {"server.http.errors", &ServerHttpErrors},
    {"server.http.kbytes_in", &ServerHttpReceived, KiB},
    {"server.http.kbytes_out", &ServerHttpSent, KiB},
    {"server.ftp.requests", &ServerFtpRequests},
    {"server.ftp.errors", &ServerFtpErrors},
    {"server.ftp.kbytes_in", &ServerFtpReceived, KiB},
    {"server.ftp.kbytes_out", &ServerFtpSent, KiB},
    {"server.other.requests", &ServerOtherRequests},
    {"server.other.errors", &ServerOtherErrors},
    {"server.other.kbytes_in", &ServerOtherReceived, KiB},
    {"server.other.kbytes_out", &ServerOtherSent, KiB},
    {"icp.pkts_sent", &IcpSentPackets},
    {"icp.pkts_recv", &IcpReceivedPackets},
    {"icp.queries_sent", &IcpSentQueries},
    {"icp.replies_sent", &IcpSentReplies},
    {"icp.queries_recv", &IcpReceivedQueries},
    {"icp.replies_recv", &IcpReceivedReplies},
    {"icp.query_timeouts", &IcpQueryTimeouts},
    {"icp.replies_queued", &IcpQueuedReplies},
    {"icp.kbytes_sent", &IcpSentBytes, KiB},
    {"icp.kbytes_recv", &IcpReceivedBytes, KiB},
    {"icp.q_kbytes_sent", &IcpSentQueryBytes, KiB},
    {"icp.r_kbytes_sent", &IcpSentReplyBytes, KiB},
    {"icp.q_kbytes_recv", &IcpReceivedQueryBytes, KiB},
    {"icp.r_kbytes_recv", &IcpReceivedReplyBytes, KiB},
    // Builds with cache digests (Debian's) only.
    {"icp.times_used", &IcpPeerSelections},
    {"cd.times_used", &DigestPeerSelections},
    {"cd.msgs_sent", &DigestSentMessages},
    {"cd.msgs_recv", &DigestReceivedMessages},
    {"cd.memory", &DigestMemory, KiB},
    {"cd.local_memory", &DigestLocalMemory, KiB},
    {"cd.kbytes_sent", &DigestSentBytes, KiB},
    {"cd.kbytes_recv", &DigestReceivedBytes, KiB},
    {"unlink.requests", &UnlinkRequests},
    {"page_faults", &PageFaults},
    {"select_loops", &SelectLoops},
    {"cpu_time", &CpuSeconds},
    // The seconds since Squid's last one-minute sample: nothing about the proxy.
    {"wall_time", nullptr},
    {"swap.outs", &SwapOuts},
    {"swap.ins", &SwapIns},
    {"swap.files_cleaned", &SwapFilesCleaned},
    {"aborted_requests", &AbortedRequests},
    // Squid 6 and later.
    {"hit_validation.attempts", &HitValidationAttempts},
    {"hit_validation.refusals.due_to_locking", &HitValidationRefusals, 1, "reason", "locking"},
    {"hit_validation.refusals.due_to_zeroSize", &HitValidationRefusals, 1, "reason", "zero_size"},
    {"hit_validation.refusals.due_to_timeLimit", &HitValidationRefusals, 1, "reason", "time_limit"},
    {"hit_validation.failures", &HitValidationFailures},
};

// One figure of `info` and its sample.
struct InfoRow
{
    // A pointer to the member and not a value, so that one constant table serves the figures of
    // every proxy: add() applies it to the InfoFigures it is given.
    std::optional<double> InfoFigures::*figure;
    const Family *family;
    // Set on the rows of CPU usage only, where three figures share one family; null on the others,
    // whose samples carry `proxy` alone.
    const char *labelName = nullptr;
    const char *labelValue = nullptr;
};

// InfoRow has no scale as CounterRow has, so the figures of these families have to arrive in the
// unit the name states: bytes, seconds or a plain ratio.
const Family Uptime {"squid_uptime_seconds", Gauge, "How long the proxy has run (info: UP Time)"};
// Has no row in InfoRows: add() converts this figure to double by itself, and its family is kept
// in a member of its own.
const Family ClientsAccessing {"squid_clients_accessing_cache", Gauge, "Client addresses in the proxy's client database (info: Number of clients accessing cache)"};
const Family HtcpReceived {"squid_htcp_received_messages_total", Counter, "HTCP messages received from peers (info)"};
const Family HtcpSent {"squid_htcp_sent_messages_total", Counter, "HTCP messages sent to peers (info)"};
const Family FailureRatio {"squid_request_failure_ratio", Gauge, "The proxy's share of failed requests, from 0 to 1 (info: Request failure ratio)"};
const Family SwapSize {"squid_store_swap_size_bytes", Gauge, "What the disk cache holds (info: Storage Swap size)"};
const Family SwapCapacity {"squid_store_swap_capacity_ratio", Gauge, "The share of the disk cache in use, from 0 to 1 (info: Storage Swap capacity)"};
const Family MemorySize {"squid_store_memory_size_bytes", Gauge, "What the memory cache holds (info: Storage Mem size)"};
const Family MemoryCapacity {"squid_store_memory_capacity_ratio", Gauge, "The share of the memory cache in use, from 0 to 1 (info: Storage Mem capacity)"};
const Family MeanObjectSize {"squid_store_mean_object_size_bytes", Gauge, "The mean size of an object in the disk cache (info: Mean Object Size)"};
// Three rows feed it, one for each `window`. Nothing holds it to 1 at the top: for a gauge, Fits()
// asks only that the value be finite.
const Family CpuUsage {"squid_cpu_usage_ratio", Gauge, "The proxy's CPU time over the last 5 or 60 minutes, or since its start, per second of them (info: CPU Usage)"};
const Family MaxResident {"squid_memory_resident_max_bytes", Gauge, "The most memory the proxy has had resident (info: Maximum Resident Size)"};
const Family Arena {"squid_memory_arena_bytes", Gauge, "The malloc arena (info: Total space in arena; builds with GNU malloc only)"};
const Family ArenaFree {"squid_memory_arena_free_bytes", Gauge, "The free part of the malloc arena (info: Total free)"};
const Family Accounted {"squid_memory_accounted_bytes", Gauge, "Memory the proxy's pools account for (info: Total accounted)"};
// One of the few counters among the info figures, so a negative value is left out here where a
// gauge would serve it.
const Family PoolAllocations {"squid_memory_pool_allocations_total", Counter, "Allocations from the proxy's memory pools (info: memPoolAlloc calls)"};
const Family PoolFrees {"squid_memory_pool_frees_total", Counter, "Blocks handed back to the proxy's memory pools (info: memPoolFree calls)"};
const Family FdMax {"squid_file_descriptors_max", Gauge, "The file descriptors the proxy may open (info: Maximum number of file descriptors)"};
const Family FdLargest {"squid_file_descriptors_largest_in_use", Gauge, "The largest file descriptor number in use (info)"};
const Family FdInUse {"squid_file_descriptors_in_use", Gauge, "File descriptors in use (info: Number of file desc currently in use)"};
const Family FdQueued {"squid_file_descriptors_queued", Gauge, "Files waiting to be opened (info: Files queued for open)"};
const Family FdAvailable {"squid_file_descriptors_available", Gauge, "File descriptors still free (info: Available number of file descriptors)"};
const Family FdReserved {"squid_file_descriptors_reserved", Gauge, "File descriptors the proxy keeps back: with fewer free it takes no new connection (info)"};
const Family DiskFilesOpen {"squid_store_disk_files_open", Gauge, "Files of the disk cache open (info: Store Disk files open)"};
const Family StoreEntries {"squid_store_entries", Gauge, "Objects the proxy's store knows (info: StoreEntries)"};
const Family StoreEntriesInMemory {"squid_store_entries_with_memory_objects", Gauge, "Store objects with their data in memory (info: StoreEntries with MemObjects)"};
const Family MemoryEntries {"squid_store_memory_entries", Gauge, "Objects in the memory cache (info: Hot Object Cache Items)"};
const Family DiskEntries {"squid_store_disk_entries", Gauge, "Objects in the disk cache (info: on-disk objects)"};

// Read by position, like CounterRows: the family of row i is m_infoRows[i]. Rows may be moved
// freely, as the constructor follows the table, but two rows with the same family need labels that
// differ, or they give the same series twice.
const InfoRow InfoRows[] = {
    {&InfoFigures::uptimeSeconds, &Uptime},
    {&InfoFigures::htcpReceived, &HtcpReceived},
    {&InfoFigures::htcpSent, &HtcpSent},
    {&InfoFigures::requestFailureRatio, &FailureRatio},
    {&InfoFigures::swapSizeBytes, &SwapSize},
    {&InfoFigures::swapCapacityRatio, &SwapCapacity},
    {&InfoFigures::memorySizeBytes, &MemorySize},
    {&InfoFigures::memoryCapacityRatio, &MemoryCapacity},
    {&InfoFigures::meanObjectSizeBytes, &MeanObjectSize},
    {&InfoFigures::cpuUsage5min, &CpuUsage, "window", "5min"},
    {&InfoFigures::cpuUsage60min, &CpuUsage, "window", "60min"},
    {&InfoFigures::cpuUsageRatio, &CpuUsage, "window", "since_start"},
    {&InfoFigures::maxResidentBytes, &MaxResident},
    {&InfoFigures::arenaBytes, &Arena},
    {&InfoFigures::arenaFreeBytes, &ArenaFree},
    {&InfoFigures::accountedBytes, &Accounted},
    {&InfoFigures::poolAllocations, &PoolAllocations},
    {&InfoFigures::poolFrees, &PoolFrees},
    {&InfoFigures::fdMax, &FdMax},
    {&InfoFigures::fdLargestInUse, &FdLargest},
    {&InfoFigures::fdInUse, &FdInUse},
    {&InfoFigures::fdQueued, &FdQueued},
    {&InfoFigures::fdAvailable, &FdAvailable},
    {&InfoFigures::fdReserved, &FdReserved},
    {&InfoFigures::storeDiskFilesOpen, &DiskFilesOpen},
    {&InfoFigures::storeEntries, &StoreEntries},
    {&InfoFigures::storeEntriesWithMemObjects, &StoreEntriesInMemory},
    {&InfoFigures::memoryCacheItems, &MemoryEntries},
    {&InfoFigures::diskObjects, &DiskEntries},
};

// One kind of hit ratio, which gives up to two samples: one for each window its figure holds.
struct HitRatioRow
{
    // Names a pair of windows within InfoFigures, not a single figure, which is why these ratios
    // have a table of their own.
    Windowed InfoFigures::*windows;
    // The value of the `of` label, which keeps the kinds apart within the one family.
    const char *of;
};
// Up to eight samples for each proxy: four kinds by two windows.
const Family HitRatio {"squid_hit_ratio", Gauge, "The share of hits over the last 5 or 60 minutes, from 0 to 1: of all requests, of the bytes sent, and of the hits those from memory and from disk (info)"};
// Needs no vector of pointers beside it, since every row goes to m_hitRatio; the order of the rows
// sets only the order of the samples.
const HitRatioRow HitRatioRows[] = {
    {&InfoFigures::requestHitRatio, "requests"},
    {&InfoFigures::byteHitRatio, "bytes"},
    {&InfoFigures::memoryHitRatio, "memory"},
    {&InfoFigures::diskHitRatio, "disk"},
};

// The value says nothing; the version is in the label, which is the usual way to give text to
// Prometheus, whose samples are numbers.
const Family SquidInfo {"squid_info", Gauge, "1, with the version the proxy's info report gives"};
const Family ServiceTimeFamily {"squid_service_time_seconds", Gauge, "The time within which the given percentage of the proxy's requests of a kind were served, over the last 5 minutes (service_times)"};
// clang-format on

const CounterRow *CounterRowOf(QByteArrayView name)
{
    // Walks the table from its start and gives null for a name without a row. A row without a
    // family is still found: wall_time serves nothing, yet it is known and does not count as
    // unknown.
    for (const CounterRow &row : CounterRows) {
        // Compares length and bytes, so a name that merely begins like a row's does not match.
        if (name == QByteArrayView(row.line))
            return &row;
    }
    return nullptr;
}

// A counter only ever grows from 0; a gauge is any finite number.
bool Fits(const prometheus::MetricFamily &family, double value)
{
    // The first test turns away NaN and the infinities for both types. After it, -1 fits a gauge
    // but not a counter, and 0 fits either.
    return std::isfinite(value) && (family.type != Counter || value >= 0);
}

// The labels of a table row's sample: `proxy`, which tells the proxies apart within a family, and
// the row's own label if it has one.
std::vector<MetricFamilies::Label> Labels(
    const std::string &proxy, const char *name, const char *value)
{
    // A null name marks a row without a label; the value is not looked at then.
    if (!name)
        return {{"proxy", proxy}};
    // For a proxy named a and the 5-minute row of CPU usage this gives proxy="a", window="5min".
    return {{"proxy", proxy}, {name, value}};
}

} // namespace

// Registers the families and records where the samples of each row go. The pointers taken here are
// used by every later add(), so `families` has to outlive this object and keep each family at its
// address while further ones are added.
FigureFamilies::FigureFamilies(MetricFamilies &families)
{
    // Rows that share a family (the windows of CPU usage, the reasons of refusals) share one.
    std::map<const Family *, prometheus::MetricFamily *> added;
    // Gives the family of a constant, registering it at the first call for it. The key is the
    // constant's address and not its name: two constants with the same name would be registered
    // twice.
    const auto family = [&](const Family &row) {
        // The lookup puts in a null for a constant not seen before. `known` refers to that entry,
        // so assigning to it is what the next row of the same family finds.
        prometheus::MetricFamily *&known = added[&row];
        if (!known)
            known = &families.add(row.name, row.type, row.help);
        return known;
    };
    // The order of these calls is the order in which the families reach `families`.
    m_squidInfo = family(SquidInfo);
    m_clientsAccessing = family(ClientsAccessing);
    m_infoRows.reserve(std::size(InfoRows));
    // One entry for each row, shared family or not: the three rows of CPU usage push the same
    // pointer three times, which keeps index i on the same row in both.
    for (const InfoRow &row : InfoRows)
        m_infoRows.push_back(family(*row.family));
    m_hitRatio = family(HitRatio);
    m_counterRows.reserve(std::size(CounterRows));
    // The null is pushed and not left out: without it every later entry would move down by one,
    // and add() would put the figure of swap.outs into the family of swap.ins.
    for (const CounterRow &row : CounterRows)
        m_counterRows.push_back(row.family ? family(*row.family) : nullptr);
    m_serviceTimes = family(ServiceTimeFamily);
}

// Each report is handled by itself, so a null one does not keep the others from being served.
// Nothing here looks for samples already added: a second call for the same proxy within one scrape
// would give its series twice.
void FigureFamilies::add(const std::string &proxy, const InfoFigures *info,
    const CounterValues *counters, const ServiceTimes *times)
{
    if (info) {
        // A report without a version adds no squid_info, rather than one with an empty label. The
        // text goes through LabelValue() first, as it comes from the proxy and not from a constant
        // here.
        if (!info->version.isEmpty())
            AddSample(*m_squidInfo, 1, {{"proxy", proxy}, {"version", LabelValue(info->version)}});
        // The test is whether there is a figure, not whether it is above zero: a count of 0 is
        // served.
        if (info->clients)
            AddSample(*m_clientsAccessing, double(*info->clients), {{"proxy", proxy}});
        for (size_t i = 0; i < std::size(InfoRows); ++i) {
            const InfoRow &row = InfoRows[i];
            prometheus::MetricFamily &into = *m_infoRows[i];
            // Takes the row's figure out of this proxy's report. A figure that is missing, or that
            // the family cannot hold, leaves the series out of this scrape; a 0 in its place would
            // read as a real measurement.
            if (const std::optional<double> value = (*info).*row.figure;
                value && Fits(into, *value))
                AddSample(into, *value, Labels(proxy, row.labelName, row.labelValue));
        }
        for (const HitRatioRow &row : HitRatioRows) {
            const Windowed &windows = (*info).*row.windows;
            // The windows are tested one by one, so a report with only the first still gives that
            // sample.
            if (windows.fiveMinutes)
                AddSample(*m_hitRatio, *windows.fiveMinutes,
                    {{"proxy", proxy}, {"window", "5min"}, {"of", row.of}});
            if (windows.sixtyMinutes)
                AddSample(*m_hitRatio, *windows.sixtyMinutes,
                    {{"proxy", proxy}, {"window", "60min"}, {"of", row.of}});
        }
    }
    if (counters) {
        // Goes by the table and not by the report: samples come in table order, and a reported
        // name without a row is passed over here, to be counted by UnknownCounters().
        for (size_t i = 0; i < std::size(CounterRows); ++i) {
            const CounterRow &row = CounterRows[i];
            // The null the constructor left for a line known to serve nothing; it has to be caught
            // before the pointer is followed below.
            if (!m_counterRows[i])
                continue;
            // The row's name looked up without a copy of it.
            const auto value =
                counters->constFind(QByteArray::fromRawData(row.line, qstrlen(row.line)));
            // A line this proxy's version or build does not write gives no series, rather than one
            // that stays at 0.
            if (value == counters->constEnd())
                continue;
            prometheus::MetricFamily &into = *m_counterRows[i];
            // The scaled value is what is checked, since it is what is served: 2.5 on a line in
            // KiB is tested and added as 2560.
            if (Fits(into, *value * row.scale))
                AddSample(into, *value * row.scale, Labels(proxy, row.labelName, row.labelValue));
        }
    }
    if (times) {
        prometheus::MetricFamily &into = *m_serviceTimes;
        // Service and percentage together tell these samples apart, so two entries with both the
        // same would give one series twice.
        for (const ::ServiceTime &time : times->times) {
            if (time.seconds.fiveMinutes && Fits(into, *time.seconds.fiveMinutes))
                AddSample(into, *time.seconds.fiveMinutes,
                    {{"proxy", proxy}, {"service", ServiceLabel(time.service)},
                        {"percentile", std::to_string(time.percent)}});
        }
    }
}

// Adds the names without a row to the lines that did not read: 2 such lines and 3 such names give
// a count of 5. Needs no proxy and no registered families, only the table.
UnknownLines FigureFamilies::UnknownCounters(const CounterFigures &counters)
{
    // A copy, which may be changed below while the count of `counters` stays what it was.
    UnknownLines unknown = counters.unknown;
    // The first such name in order, so that the same report always names the same line.
    QByteArray first;
    int unnamed = 0;
    for (auto value = counters.values.constBegin(); value != counters.values.constEnd(); ++value) {
        if (CounterRowOf(value.key()))
            continue;
        ++unnamed;
        // Empty means that none was found yet; after that the smaller name wins by its bytes. Of
        // b.x and a.y, a.y is kept whichever comes first.
        if (first.isEmpty() || value.key() < first)
            first = value.key();
    }
    // Done only if every line did read; otherwise `unknown` already has a line that did not. The
    // line is put together again from name and value, without decimals: a new.counter of 12 gives
    // "new.counter = 12", and 12.6 would show as 13.
    if (unnamed > 0 && unknown.count == 0)
        unknown.add(first + " = " + QByteArray::number(counters.values.value(first), 'f', 0));
    // Set from the two counts themselves, whatever add() made of it above: no unread line and 3
    // names without a row give 3.
    unknown.count = counters.unknown.count + unnamed;
    return unknown;
}

// These texts are part of the series' identity: changing one ends the old series, starts a new one
// and leaves queries for the old label without data.
const char *FigureFamilies::ServiceLabel(TimedService service)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // TimedService added without a label.
    switch (service) {
    case TimedService::HttpAll:
        return "http_all";
    case TimedService::HttpMiss:
        return "http_miss";
    case TimedService::HttpHit:
        return "http_hit";
    case TimedService::HttpNearHit:
        return "http_near_hit";
    case TimedService::HttpNotModified:
        return "http_not_modified";
    case TimedService::Dns:
        return "dns";
    case TimedService::Icp:
        return "icp";
    }
    // Reached only by a value none of the cases names; the caller gets a valid label and never
    // null.
    return "other";
}
