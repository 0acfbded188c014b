// SPDX-License-Identifier: GPL-3.0-or-later
// Every line Squid writes in its info, counters and service_times reports, and the metric it
// becomes: a table of one line of each kind and its samples (base units, labels, values), every
// line of the captured reports of Squid 3.5, 4.17, 5.7, 6.14 and 7.6 found in that table and
// read, and the exporter's scrape of each of those Squids, as promtool checks it.
#include "CapturedAnswer.h"
#include "ExporterProcess.h"
#include "FakeProxy.h"
#include "Promtool.h"
#include "exporter/FigureFamilies.h"

#include <QTest>
#include <prometheus/text_serializer.h>

namespace {

// One line as Squid writes it and what it becomes; no samples for a line known to serve nothing
// of its own. `unknown`: lines counted as not known.
struct LineRow
{
    const char *report;
    const char *line;
    QByteArrayList samples;
    int unknown = 0;
};

// clang-format off
const LineRow LineRows[] = {
    {"counters", "sample_time = 1798960666.44152 (Sun, 03 Jan 2027 07:17:46 GMT)", {}},
    {"counters", "client_http.requests = 20", {R"(squid_client_http_requests_total{proxy="p"} 20)"}},
    {"counters", "client_http.hits = 3", {R"(squid_client_http_hits_total{proxy="p"} 3)"}},
    {"counters", "client_http.errors = 2", {R"(squid_client_http_errors_total{proxy="p"} 2)"}},
    {"counters", "client_http.kbytes_in = 2", {R"(squid_client_http_received_bytes_total{proxy="p"} 2048)"}},
    {"counters", "client_http.kbytes_out = 15629", {R"(squid_client_http_sent_bytes_total{proxy="p"} 16004096)"}},
    {"counters", "client_http.hit_kbytes_out = 10", {R"(squid_client_http_hit_sent_bytes_total{proxy="p"} 10240)"}},
    {"counters", "server.all.requests = 21", {R"(squid_server_all_requests_total{proxy="p"} 21)"}},
    {"counters", "server.all.errors = 1", {R"(squid_server_all_errors_total{proxy="p"} 1)"}},
    {"counters", "server.all.kbytes_in = 15628", {R"(squid_server_all_received_bytes_total{proxy="p"} 16003072)"}},
    {"counters", "server.all.kbytes_out = 3", {R"(squid_server_all_sent_bytes_total{proxy="p"} 3072)"}},
    {"counters", "server.http.requests = 20", {R"(squid_server_http_requests_total{proxy="p"} 20)"}},
    {"counters", "server.http.errors = 4", {R"(squid_server_http_errors_total{proxy="p"} 4)"}},
    {"counters", "server.http.kbytes_in = 1", {R"(squid_server_http_received_bytes_total{proxy="p"} 1024)"}},
    {"counters", "server.http.kbytes_out = 5", {R"(squid_server_http_sent_bytes_total{proxy="p"} 5120)"}},
    {"counters", "server.ftp.requests = 6", {R"(squid_server_ftp_requests_total{proxy="p"} 6)"}},
    {"counters", "server.ftp.errors = 7", {R"(squid_server_ftp_errors_total{proxy="p"} 7)"}},
    {"counters", "server.ftp.kbytes_in = 8", {R"(squid_server_ftp_received_bytes_total{proxy="p"} 8192)"}},
    {"counters", "server.ftp.kbytes_out = 9", {R"(squid_server_ftp_sent_bytes_total{proxy="p"} 9216)"}},
    {"counters", "server.other.requests = 10", {R"(squid_server_other_requests_total{proxy="p"} 10)"}},
    {"counters", "server.other.errors = 11", {R"(squid_server_other_errors_total{proxy="p"} 11)"}},
    {"counters", "server.other.kbytes_in = 12", {R"(squid_server_other_received_bytes_total{proxy="p"} 12288)"}},
    {"counters", "server.other.kbytes_out = 13", {R"(squid_server_other_sent_bytes_total{proxy="p"} 13312)"}},
    {"counters", "icp.pkts_sent = 14", {R"(squid_icp_sent_packets_total{proxy="p"} 14)"}},
    {"counters", "icp.pkts_recv = 15", {R"(squid_icp_received_packets_total{proxy="p"} 15)"}},
    {"counters", "icp.queries_sent = 16", {R"(squid_icp_sent_queries_total{proxy="p"} 16)"}},
    {"counters", "icp.replies_sent = 17", {R"(squid_icp_sent_replies_total{proxy="p"} 17)"}},
    {"counters", "icp.queries_recv = 18", {R"(squid_icp_received_queries_total{proxy="p"} 18)"}},
    {"counters", "icp.replies_recv = 19", {R"(squid_icp_received_replies_total{proxy="p"} 19)"}},
    {"counters", "icp.query_timeouts = 20", {R"(squid_icp_query_timeouts_total{proxy="p"} 20)"}},
    {"counters", "icp.replies_queued = 21", {R"(squid_icp_queued_replies_total{proxy="p"} 21)"}},
    {"counters", "icp.kbytes_sent = 22", {R"(squid_icp_sent_bytes_total{proxy="p"} 22528)"}},
    {"counters", "icp.kbytes_recv = 23", {R"(squid_icp_received_bytes_total{proxy="p"} 23552)"}},
    {"counters", "icp.q_kbytes_sent = 24", {R"(squid_icp_sent_query_bytes_total{proxy="p"} 24576)"}},
    {"counters", "icp.r_kbytes_sent = 25", {R"(squid_icp_sent_reply_bytes_total{proxy="p"} 25600)"}},
    {"counters", "icp.q_kbytes_recv = 26", {R"(squid_icp_received_query_bytes_total{proxy="p"} 26624)"}},
    {"counters", "icp.r_kbytes_recv = 27", {R"(squid_icp_received_reply_bytes_total{proxy="p"} 27648)"}},
    {"counters", "icp.times_used = 28", {R"(squid_icp_peer_selections_total{proxy="p"} 28)"}},
    {"counters", "cd.times_used = 29", {R"(squid_cache_digest_peer_selections_total{proxy="p"} 29)"}},
    {"counters", "cd.msgs_sent = 30", {R"(squid_cache_digest_sent_messages_total{proxy="p"} 30)"}},
    {"counters", "cd.msgs_recv = 31", {R"(squid_cache_digest_received_messages_total{proxy="p"} 31)"}},
    {"counters", "cd.memory = 32", {R"(squid_cache_digest_memory_bytes{proxy="p"} 32768)"}},
    {"counters", "cd.local_memory = 33", {R"(squid_cache_digest_local_memory_bytes{proxy="p"} 33792)"}},
    {"counters", "cd.kbytes_sent = 34", {R"(squid_cache_digest_sent_bytes_total{proxy="p"} 34816)"}},
    {"counters", "cd.kbytes_recv = 35", {R"(squid_cache_digest_received_bytes_total{proxy="p"} 35840)"}},
    {"counters", "unlink.requests = 36", {R"(squid_unlink_requests_total{proxy="p"} 36)"}},
    {"counters", "page_faults = 3", {R"(squid_page_faults_total{proxy="p"} 3)"}},
    {"counters", "select_loops = 4993", {R"(squid_select_loops_total{proxy="p"} 4993)"}},
    {"counters", "cpu_time = 0.108379", {R"(squid_cpu_seconds_total{proxy="p"} 0.108379)"}},
    {"counters", "wall_time = 40.240366", {}},
    {"counters", "swap.outs = 37", {R"(squid_swap_outs_total{proxy="p"} 37)"}},
    {"counters", "swap.ins = 38", {R"(squid_swap_ins_total{proxy="p"} 38)"}},
    {"counters", "swap.files_cleaned = 39", {R"(squid_swap_files_cleaned_total{proxy="p"} 39)"}},
    {"counters", "aborted_requests = 20", {R"(squid_aborted_requests_total{proxy="p"} 20)"}},
    {"counters", "hit_validation.attempts = 40", {R"(squid_hit_validation_attempts_total{proxy="p"} 40)"}},
    {"counters", "hit_validation.refusals.due_to_locking = 41", {R"(squid_hit_validation_refusals_total{proxy="p",reason="locking"} 41)"}},
    {"counters", "hit_validation.refusals.due_to_zeroSize = 42", {R"(squid_hit_validation_refusals_total{proxy="p",reason="zero_size"} 42)"}},
    {"counters", "hit_validation.refusals.due_to_timeLimit = 43", {R"(squid_hit_validation_refusals_total{proxy="p",reason="time_limit"} 43)"}},
    {"counters", "hit_validation.failures = 44", {R"(squid_hit_validation_failures_total{proxy="p"} 44)"}},

    {"info", "Squid Object Cache: Version 7.6-VCS", {R"(squid_info{proxy="p",version="7.6-VCS"} 1)"}},
    {"info", "Build Info: Debian linux", {}},
    {"info", "Service Name: squid", {}},
    {"info", "Start Time:\tSun, 03 Jan 2027 07:17:46 GMT", {}},
    {"info", "Current Time:\tSun, 03 Jan 2027 07:18:26 GMT", {}},
    {"info", "Connection information for squid:", {}},
    {"info", "\tNumber of clients accessing cache:\t3", {R"(squid_clients_accessing_cache{proxy="p"} 3)"}},
    {"info", "\tNumber of HTTP requests received:\t22", {}},
    {"info", "\tNumber of ICP messages received:\t1", {}},
    {"info", "\tNumber of ICP messages sent:\t2", {}},
    {"info", "\tNumber of queued ICP replies:\t3", {}},
    {"info", "\tNumber of HTCP messages received:\t4", {R"(squid_htcp_received_messages_total{proxy="p"} 4)"}},
    {"info", "\tNumber of HTCP messages sent:\t5", {R"(squid_htcp_sent_messages_total{proxy="p"} 5)"}},
    {"info", "\tRequest failure ratio:\t 0.25", {R"(squid_request_failure_ratio{proxy="p"} 0.25)"}},
    {"info", "\tAverage HTTP requests per minute since start:\t32.8", {}},
    {"info", "\tAverage ICP messages per minute since start:\t0.0", {}},
    {"info", "\tSelect loop called: 5002 times, 8.046 ms avg", {}},
    {"info", "Cache information for squid:", {}},
    {"info", "\tHits as % of all requests:\t5min: 12.5%, 60min: 25.0%", {R"(squid_hit_ratio{proxy="p",window="5min",of="requests"} 0.125)", R"(squid_hit_ratio{proxy="p",window="60min",of="requests"} 0.25)"}},
    // Squid's byte ratio falls below 0 when it fetched more than it sent: no hit.
    {"info", "\tHits as % of bytes sent:\t5min: -0.5%, 60min: 50.0%", {R"(squid_hit_ratio{proxy="p",window="5min",of="bytes"} 0)", R"(squid_hit_ratio{proxy="p",window="60min",of="bytes"} 0.5)"}},
    {"info", "\tMemory hits as % of hit requests:\t5min: 100.0%, 60min: 75.0%", {R"(squid_hit_ratio{proxy="p",window="5min",of="memory"} 1)", R"(squid_hit_ratio{proxy="p",window="60min",of="memory"} 0.75)"}},
    {"info", "\tDisk hits as % of hit requests:\t5min: 0.0%, 60min: 25.0%", {R"(squid_hit_ratio{proxy="p",window="5min",of="disk"} 0)", R"(squid_hit_ratio{proxy="p",window="60min",of="disk"} 0.25)"}},
    {"info", "\tStorage Swap size:\t1024 KB", {R"(squid_store_swap_size_bytes{proxy="p"} 1048576)"}},
    {"info", "\tStorage Swap capacity:\t12.5% used, 87.5% free", {R"(squid_store_swap_capacity_ratio{proxy="p"} 0.125)"}},
    {"info", "\tStorage Mem size:\t216 KB", {R"(squid_store_memory_size_bytes{proxy="p"} 221184)"}},
    {"info", "\tStorage Mem capacity:\t 2.5% used, 97.5% free", {R"(squid_store_memory_capacity_ratio{proxy="p"} 0.025)"}},
    {"info", "\tMean Object Size:\t0.50 KB", {R"(squid_store_mean_object_size_bytes{proxy="p"} 512)"}},
    {"info", "\tRequests given to unlinkd:\t0", {}},
    {"info", "Median Service Times (seconds)  5 min    60 min:", {}},
    {"info", "\tHTTP Requests (All):   0.04277  0.03622", {}},
    {"info", "\tCache Misses:          0.04519  0.03868", {}},
    {"info", "\tCache Hits:            0.00000  0.00000", {}},
    {"info", "\tNear Hits:             0.00000  0.00000", {}},
    {"info", "\tNot-Modified Replies:  0.00000  0.00000", {}},
    {"info", "\tDNS Lookups:           0.00000  0.00000", {}},
    {"info", "\tICP Queries:           0.00000  0.00000", {}},
    {"info", "Resource usage for squid:", {}},
    {"info", "\tUP Time:\t40.247 seconds", {R"(squid_uptime_seconds{proxy="p"} 40.247)"}},
    {"info", "\tCPU Time:\t0.109 seconds", {}},
    {"info", "\tCPU Usage:\t0.25%", {R"(squid_cpu_usage_ratio{proxy="p",window="since_start"} 0.0025)"}},
    {"info", "\tCPU Usage, 5 minute avg:\t12.50%", {R"(squid_cpu_usage_ratio{proxy="p",window="5min"} 0.125)"}},
    {"info", "\tCPU Usage, 60 minute avg:\t50.00%", {R"(squid_cpu_usage_ratio{proxy="p",window="60min"} 0.5)"}},
    {"info", "\tMaximum Resident Size: 83936 KB", {R"(squid_memory_resident_max_bytes{proxy="p"} 85950464)"}},
    {"info", "\tPage faults with physical i/o: 3", {}},
    {"info", "Memory usage for squid via mstats():", {}},
    {"info", "\tTotal space in arena:    2048 KB", {R"(squid_memory_arena_bytes{proxy="p"} 2097152)"}},
    {"info", "\tTotal free:               512 KB 25%", {R"(squid_memory_arena_free_bytes{proxy="p"} 524288)"}},
    {"info", "Memory accounted for:", {}},
    {"info", "\tTotal accounted:          963 KB", {R"(squid_memory_accounted_bytes{proxy="p"} 986112)"}},
    {"info", "\tmemPoolAlloc calls:      9836", {R"(squid_memory_pool_allocations_total{proxy="p"} 9836)"}},
    {"info", "\tmemPoolFree calls:      10042", {R"(squid_memory_pool_frees_total{proxy="p"} 10042)"}},
    {"info", "File descriptor usage for squid:", {}},
    {"info", "\tMaximum number of file descriptors:   20000", {R"(squid_file_descriptors_max{proxy="p"} 20000)"}},
    {"info", "\tLargest file desc currently in use:     12", {R"(squid_file_descriptors_largest_in_use{proxy="p"} 12)"}},
    {"info", "\tNumber of file desc currently in use:    9", {R"(squid_file_descriptors_in_use{proxy="p"} 9)"}},
    {"info", "\tFiles queued for open:                   1", {R"(squid_file_descriptors_queued{proxy="p"} 1)"}},
    {"info", "\tAvailable number of file descriptors: 19991", {R"(squid_file_descriptors_available{proxy="p"} 19991)"}},
    {"info", "\tReserved number of file descriptors:   100", {R"(squid_file_descriptors_reserved{proxy="p"} 100)"}},
    {"info", "\tStore Disk files open:                   2", {R"(squid_store_disk_files_open{proxy="p"} 2)"}},
    {"info", "Internal Data Structures:", {}},
    {"info", "\t    52 StoreEntries", {R"(squid_store_entries{proxy="p"} 52)"}},
    {"info", "\t    50 StoreEntries with MemObjects", {R"(squid_store_entries_with_memory_objects{proxy="p"} 50)"}},
    {"info", "\t    51 Hot Object Cache Items", {R"(squid_store_memory_entries{proxy="p"} 51)"}},
    {"info", "\t     7 on-disk objects", {R"(squid_store_disk_entries{proxy="p"} 7)"}},

    {"service_times", "Service Time Percentiles            5 min    60 min:", {}},
    {"service_times", "\tHTTP Requests (All):  50%   0.04277  0.03622", {R"(squid_service_time_seconds{proxy="p",service="http_all",percentile="50"} 0.04277)"}},
    {"service_times", "\tCache Misses:          5%   0.00100  0.00200", {R"(squid_service_time_seconds{proxy="p",service="http_miss",percentile="5"} 0.001)"}},
    {"service_times", "\tCache Hits:           95%   0.00500  0.00600", {R"(squid_service_time_seconds{proxy="p",service="http_hit",percentile="95"} 0.005)"}},
    {"service_times", "\tNear Hits:            25%   0.01000  0.02000", {R"(squid_service_time_seconds{proxy="p",service="http_near_hit",percentile="25"} 0.01)"}},
    {"service_times", "\tNot-Modified Replies: 75%   0.00250  0.00300", {R"(squid_service_time_seconds{proxy="p",service="http_not_modified",percentile="75"} 0.0025)"}},
    {"service_times", "\tDNS Lookups:          10%   0.02344  0.01000", {R"(squid_service_time_seconds{proxy="p",service="dns",percentile="10"} 0.02344)"}},
    {"service_times", "\tICP Queries:          90%   0.00001  0.00002", {R"(squid_service_time_seconds{proxy="p",service="icp",percentile="90"} 1e-05)"}},

    // What a proxy may send besides: nothing fails, nothing unknown adds a series.
    {"counters", "by kid1 {", {}},
    {"counters", "} by kid1", {}},
    {"counters", "by kidding {", {}, 1},
    {"counters", "new.counter = 5", {}, 1},
    {"counters", "client_http.requests = many", {}, 1},
    {"counters", "client_http.requests = nan", {}, 1},
    {"counters", "a line without a value", {}, 1},
    {"info", "\tNumber of clients accessing cache:\t(client_db off)", {}},
    {"info", "\tSomething new:\t5", {}, 1},
    {"info", "\tNumber of clients accessing cache:\t55555555555555555555555555", {}, 1},
    {"info", "\tStorage Mem size:\t216 MB", {}, 1},
    {"info", "\tHits as % of all requests:\t5min: -nan%, 60min: 0.0%", {}, 1},
    {"info", "Squid Object Cache: Version ", {}, 1},
    {"info", "<html><body>Access Denied</body></html>", {}, 1},
    {"service_times", "\tCache Digest Lookups: 50%   0.00100  0.00200", {}, 1},
    {"service_times", "\tCache Misses:         100%   0.00100  0.00200", {}, 1},
    {"service_times", "\tCache Misses:         12.5%   0.00100  0.00200", {}, 1},
    {"service_times", "\tCache Misses:          5%   0.00100", {}, 1},
    {"service_times", "\tDNS Lookups:  10%   0.02344  0.01000\n\tDNS Lookups:  10%   0.5  0.5", {R"(squid_service_time_seconds{proxy="p",service="dns",percentile="10"} 0.02344)"}, 1},
};
// clang-format on

QByteArray Exposition(const char *report, QByteArrayView body, int *unknown = nullptr)
{
    MetricFamilies families;
    FigureFamilies figures(families);
    const QByteArrayView kind(report);
    int skipped = 0;
    if (kind == "info") {
        const InfoFigures info = ReadInfo(body);
        skipped = info.unknown.count;
        figures.add("p", &info, nullptr, nullptr);
    } else if (kind == "counters") {
        const CounterFigures counters = ReadCounters(body);
        skipped = FigureFamilies::UnknownCounters(counters).count;
        figures.add("p", nullptr, &counters.values, nullptr);
    } else {
        const ServiceTimes times = ReadServiceTimes(body);
        skipped = times.unknown.count;
        figures.add("p", nullptr, nullptr, &times);
    }
    if (unknown)
        *unknown = skipped;
    return QByteArray::fromStdString(prometheus::TextSerializer().Serialize(families.served()));
}

// The metric names of samples, sorted.
QByteArrayList Names(const QByteArrayList &samples)
{
    QByteArrayList names;
    for (const QByteArray &sample : samples)
        names << sample.left(sample.indexOf('{'));
    std::sort(names.begin(), names.end());
    return names;
}

// What a line is, to find its row: the text before " = " in counters, the service in
// service_times, and in info the label before the first colon or, for a line that begins with
// its number, the words after it.
QByteArray KindOf(const QByteArray &report, const QByteArray &line)
{
    if (report == "counters")
        return line.left(line.indexOf(" = "));
    const QByteArray text = line.simplified();
    const qsizetype colon = text.indexOf(':');
    if (colon >= 0)
        return text.left(colon + 1);
    return text.mid(text.indexOf(' ') + 1);
}

// How many of `samples` begin with `prefix`.
qsizetype CountOf(const QByteArrayList &samples, const QByteArray &prefix)
{
    return std::count_if(samples.cbegin(), samples.cend(),
        [&](const QByteArray &sample) { return sample.startsWith(prefix); });
}

const LineRow *RowOfKind(const QByteArray &report, const QByteArray &kind)
{
    for (const LineRow &row : LineRows) {
        if (row.unknown == 0 && report == row.report && KindOf(report, row.line) == kind)
            return &row;
    }
    return nullptr;
}

// A proxy that answers each report from one Squid's captures; Squid 7's answer to the request
// form it no longer takes too. `moreCounters` goes at the end of counters.
FakeScript CapturedReport(
    const QString &squid, const QByteArray &request, const QByteArray &moreCounters = {})
{
    const QByteArray target = request.split(' ').value(1);
    const QByteArray report = target.mid(target.lastIndexOf('/') + 1);
    if (squid == "squid7" && target.startsWith("cache_object:"))
        return {
            FakeStep::send(CapturedAnswer("squid7/a_cache_object_info.http")), FakeStep::close()};
    QString file;
    if (report == "active_requests")
        file = squid == "squid35" || squid == "squid4" ? "active_requests_1.txt"
                                                       : "e_active_requests_1.http";
    else
        file = "x_" + QString::fromLatin1(report) + "_after_traffic.http";
    const QByteArray more = report == "counters" ? moreCounters : QByteArray();
    return {FakeStep::send(CapturedAnswer(squid + '/' + file) + more), FakeStep::close()};
}

// Starts `exporter` polling `proxy` as the proxy "p", and gives its first scrape that holds the
// figures; false, with why, when it does not start or they do not come within 10 s.
bool ScrapeWithFigures(
    ExporterProcess &exporter, const FakeProxy &proxy, QByteArray *scrape, QString *why)
{
    if (!exporter.start(
            {"--listen", "127.0.0.1:0", "--squid", "p=127.0.0.1:" + proxy.portText()}, why))
        return false;
    if (QTest::qWaitFor(
            [&] {
                *scrape = exporter.scrape().body;
                return scrape->contains("squid_service_time_seconds");
            },
            10000))
        return true;
    *why = "no figures within 10 s: " + QString::fromUtf8(exporter.errors());
    return false;
}

} // namespace

class TestSquidFigures : public QObject
{
    Q_OBJECT

private slots:
    void lineToMetric_data();
    void lineToMetric();
    void everyCapturedLine_data();
    void everyCapturedLine();
    void scrapeOfEachSquid_data();
    void scrapeOfEachSquid();
    void unknownLinesCountedAndTold();
};

void TestSquidFigures::lineToMetric_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArrayList>("samples");
    QTest::addColumn<int>("unknown");
    for (const LineRow &row : LineRows)
        QTest::addRow("%s: %s", row.report, row.line)
            << QByteArray(row.report) << QByteArray(row.line) << row.samples << row.unknown;
}

// Each kind of line alone gives exactly its samples, in base units and with its labels.
void TestSquidFigures::lineToMetric()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, samples);
    QFETCH(int, unknown);
    int skipped = -1;
    QCOMPARE(SampleLines(Exposition(report.constData(), line + '\n', &skipped)), samples);
    QCOMPARE(skipped, unknown);
}

void TestSquidFigures::everyCapturedLine_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("capture");
    for (const char *squid : {"squid35", "squid4", "squid5", "squid6", "squid7"}) {
        for (const char *report : {"info", "counters", "service_times"})
            QTest::addRow("%s %s", squid, report) << QByteArray(
                report) << QStringLiteral("%1/x_%2_after_traffic.http").arg(squid, report);
    }
    for (const char *squid : {"squid35", "squid4"}) {
        for (const char *file : {"counters.txt", "counters_during_downloads.txt",
                 "smp_counters.txt", "info.txt", "smp_info.txt"})
            QTest::addRow("%s %s", squid, file) << QByteArray(
                QByteArrayView(file).startsWith("info")
                        || QByteArrayView(file).startsWith("smp_info")
                    ? "info"
                    : "counters") << QStringLiteral("%1/%2").arg(squid, file);
    }
    QTest::newRow("squid5 counters")
        << QByteArray("counters") << QStringLiteral("squid5-counters/counters.txt");
    for (const char *squid : {"squid5", "squid6", "squid7"}) {
        for (const char *file :
            {"e_info.http", "g_smp_info.http", "h_workers1_foreground_info.http"})
            QTest::addRow("%s %s", squid, file)
                << QByteArray("info") << QStringLiteral("%1/%2").arg(squid, file);
    }
    QTest::newRow("squid5 cache_object info")
        << QByteArray("info") << QStringLiteral("squid5/a_cache_object_info.http");
    QTest::newRow("squid6 cache_object info")
        << QByteArray("info") << QStringLiteral("squid6/a_cache_object_info.http");
}

// Every line of what a real Squid wrote is one of the table's kinds and gives that kind's
// metrics; the whole report reads with no line unknown.
void TestSquidFigures::everyCapturedLine()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, capture);
    const QByteArray body = CapturedBody(capture);
    QVERIFY2(body.size() > 100, qPrintable(capture));
    int unknown = -1;
    const QByteArrayList samples = SampleLines(Exposition(report.constData(), body, &unknown));
    QCOMPARE(unknown, 0);
    QVERIFY(!samples.isEmpty());

    QByteArrayList expected;
    for (const QByteArray &line : body.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const LineRow *row = RowOfKind(report, KindOf(report, line));
        QVERIFY2(row, qPrintable("a line the table does not hold: " + line));
        const QByteArrayList alone = SampleLines(Exposition(report.constData(), line + '\n'));
        QVERIFY2(Names(alone) == Names(row->samples), line.constData());
        expected << alone;
    }
    // The lines together give what each gives alone.
    std::sort(expected.begin(), expected.end());
    QByteArrayList all = samples;
    std::sort(all.begin(), all.end());
    QCOMPARE(all, expected);
}

void TestSquidFigures::scrapeOfEachSquid_data()
{
    QTest::addColumn<QString>("squid");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("cacheDigests"); // Debian builds with them
    QTest::addColumn<bool>("hitValidation"); // Squid 6 and later count it

    QTest::newRow("3.5.28") << "squid35" << QByteArray("3.5.28-VCS") << false << false;
    QTest::newRow("4.17") << "squid4" << QByteArray("4.17-VCS") << false << false;
    QTest::newRow("5.7") << "squid5" << QByteArray("5.7") << true << false;
    QTest::newRow("6.14") << "squid6" << QByteArray("6.14-VCS") << false << true;
    QTest::newRow("7.6") << "squid7" << QByteArray("7.6-VCS") << false << true;
}

// The exporter polling a proxy that answers as each Squid did: every figure of its reports
// served, none unknown, and promtool finds nothing to say of the scrape.
void TestSquidFigures::scrapeOfEachSquid()
{
    QFETCH(QString, squid);
    QFETCH(QByteArray, version);
    QFETCH(bool, cacheDigests);
    QFETCH(bool, hitValidation);
    if (PromtoolProgram().isEmpty())
        QSKIP("promtool is not installed (Debian's prometheus package)");

    FakeProxy proxy;
    proxy.setResponder(
        [squid](const QByteArray &request) { return CapturedReport(squid, request); });
    QVERIFY(proxy.listen());
    ExporterProcess exporter(QStringLiteral(KELMARO_EXPORTER));
    QByteArray scrape;
    QString why;
    QVERIFY2(ScrapeWithFigures(exporter, proxy, &scrape, &why), qPrintable(why));

    const QByteArrayList samples = SampleLines(scrape);
    QVERIFY(samples.contains(R"(squid_up{proxy="p"} 1)"));
    QVERIFY(samples.contains(R"(squid_info{proxy="p",version=")" + version + "\"} 1"));
    for (const char *report : {"info", "counters", "service_times"})
        QVERIFY(samples.contains(
            QByteArray(R"(kelmaro_exporter_unknown_report_lines_total{proxy="p",report=")") + report
            + "\"} 0"));
    QCOMPARE(CountOf(samples, "squid_service_time_seconds{"), 7 * 19);
    QCOMPARE(CountOf(samples, "squid_hit_ratio{"), 4 * 2);
    QVERIFY(samples.contains(R"(squid_file_descriptors_max{proxy="p"} 20000)"));
    QVERIFY(CountOf(samples, "squid_server_all_received_bytes_total{") > 0);
    QVERIFY(CountOf(samples, "squid_cpu_seconds_total{") > 0);
    QCOMPARE(CountOf(samples, "squid_cache_digest_") > 0, cacheDigests);
    QCOMPARE(CountOf(samples, "squid_hit_validation_") > 0, hitValidation);

    const QByteArray said = PromtoolSays(scrape);
    QVERIFY2(said.isEmpty(), said.constData());
    QCOMPARE(exporter.stop(), 0);
    QVERIFY2(!exporter.errors().contains("not known"), exporter.errors().constData());
}

// Lines a later Squid might add: skipped, counted, no series of their own, and the first told in
// the log as text that cannot move the terminal's cursor.
void TestSquidFigures::unknownLinesCountedAndTold()
{
    FakeProxy proxy;
    proxy.setResponder([](const QByteArray &request) {
        return CapturedReport("squid7", request, "new.counter = 5\n\x1b[2Jodd line\n");
    });
    QVERIFY(proxy.listen());
    ExporterProcess exporter(QStringLiteral(KELMARO_EXPORTER));
    QByteArray scrape;
    QString why;
    QVERIFY2(ScrapeWithFigures(exporter, proxy, &scrape, &why), qPrintable(why));
    const QByteArrayList samples = SampleLines(scrape);
    QVERIFY(samples.contains(
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="p",report="counters"} 2)"));
    QVERIFY(samples.contains(
        R"(kelmaro_exporter_unknown_report_lines_total{proxy="p",report="info"} 0)"));
    QVERIFY(!scrape.contains("new_counter") && !scrape.contains("new.counter")
        && !scrape.contains("odd"));
    QCOMPARE(exporter.stop(), 0);
    const QByteArray log = exporter.errors();
    QVERIFY2(log.contains("proxy p (127.0.0.1:" + proxy.portText().toLatin1()
                 + "): counters has lines not known, skipped and counted in "
                   "kelmaro_exporter_unknown_report_lines_total (2 in this one); the first: "
                   "\"?[2Jodd line\""),
        log.constData());
    QVERIFY(!log.contains('\x1b'));
}

QTEST_GUILESS_MAIN(TestSquidFigures)
#include "tst_squidfigures.moc"
