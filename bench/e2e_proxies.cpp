// SPDX-License-Identifier: GPL-3.0-or-later
// The Proxies window measured from the outside, against the proxies of `kelmaro_e2e_proxy fleet`.
//
//     kelmaro_e2e_proxies <ports> <seconds> [noprobe] [stall <n>]
//
// Lists the proxies on the given ports of 127.0.0.1 (comma-separated) in the Proxies window, sets
// its period to 2 s, and once every proxy but the stalled one (<n>, from 0) has come through twice
// and the grid has been merged, measures for <seconds>: the whole process's share of one core; how
// late a 10 ms probe timer came, the longest time the event loop was held up (with "noprobe" the
// timer does not run, so that its hundred wake-ups a second do not count in the CPU time); the
// longest single event; each proxy's period, from the ends of its polls; the resident memory at
// the end, its peak, and the sum of the proxies' last reports' bodies. The list goes to a
// configuration folder of the run's own. Ends with one line "figures: name=value ..." for
// scripts; exits 1 when a proxy that should answer did not, or a box showed an error.
#include "ProbeApplication.h"
#include "ProcessFigures.h"
#include "session/ProxyFleet.h"
#include "ui/ConnectionsModel.h"
#include "ui/ErrorBox.h"
#include "ui/ProxiesWindow.h"
#include "util/LargeBlocks.h"

#include <QDir>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr qint64 NsPerMs = 1'000'000;
constexpr int WarmUpPolls = 2;
constexpr int ProbeMs = 10;
constexpr int PeriodSeconds = 2;

double Ms(qint64 ns)
{
    return double(ns) / double(NsPerMs);
}

int Run(
    ProbeApplication &app, const QList<quint16> &ports, int seconds, bool withProbe, int stalled)
{
    ProxyList list;
    for (int p = 0; p < ports.size(); ++p)
        list.add({QStringLiteral("proxy%1").arg(p + 1), QStringLiteral("127.0.0.1"), ports[p]});
    list.save();

    int boxes = 0;
    ErrorBox errors {[&boxes](const QString &) {
        ++boxes;
    }};
    ReturnLargeBlocksToTheSystem(); // as the main window does before it opens this one
    ProxiesWindow window(errors);
    window.findChild<QSpinBox *>(QStringLiteral("spn_period"))->setValue(PeriodSeconds);
    window.show();
    ProxyFleet &fleet = window.fleet();

    bool measuring = false;
    std::vector<std::vector<qint64>> polls(size_t(ports.size())); // ends of polls, measured
    std::vector<int> warm(size_t(ports.size()));
    int merges = 0;
    double cpuStart = 0;
    qint64 wallStart = 0;

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    qint64 lastProbe = -1, latestProbeNs = 0;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 t = app.now();
        if (measuring && lastProbe >= 0)
            latestProbeNs = std::max(latestProbeNs, t - lastProbe - ProbeMs * NsPerMs);
        lastProbe = t;
    });
    if (withProbe)
        probe.start();

    const auto startMeasuring = [&] {
        measuring = true;
        QTimer::singleShot(0, &app, [&app] { app.resetLongest(); });
        cpuStart = ProcessCpuSeconds();
        wallStart = app.now();
        ResetPeakMemory();
        QTimer::singleShot(seconds * 1000, &app, [] { QApplication::exit(0); });
    };
    QObject::connect(
        &fleet.connections(), &MergedConnections::tableMerged, &app, [&] { merges += measuring; });
    QObject::connect(&fleet, &ProxyFleet::connectionsPolled, &app, [&](int index) {
        if (measuring) {
            polls[size_t(index)].push_back(app.now());
            return;
        }
        if (fleet.status(index).outcome.ok())
            ++warm[size_t(index)];
        bool ready = true;
        for (int p = 0; p < ports.size(); ++p)
            ready = ready && (p == stalled || warm[size_t(p)] >= WarmUpPolls);
        if (ready)
            startMeasuring();
    });
    QTimer::singleShot(60000 + seconds * 1000, &app, [] { QApplication::exit(1); });
    if (QApplication::exec() != 0) {
        std::fprintf(stderr, "e2e proxies: the proxies did not all come through in time\n");
        return 1;
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const qint64 wall = app.now() - wallStart;
    const MemoryFigures memory = ReadMemoryFigures();

    // Periods: per proxy, the mean time between the ends of two of its polls.
    const double periodMs = PeriodSeconds * 1000.0;
    double worstMeanMs = periodMs, bestMeanMs = periodMs, longestMs = 0; // furthest, nearest
    int notOk = 0;
    qint64 bodies = 0;
    for (int p = 0; p < ports.size(); ++p) {
        const ProxyStatus &status = fleet.status(p);
        bodies += status.current.report().size();
        if (p == stalled)
            continue;
        notOk += !status.outcome.ok();
        const std::vector<qint64> &ends = polls[size_t(p)];
        if (ends.size() < 2) {
            ++notOk;
            continue;
        }
        const double mean = Ms(ends.back() - ends.front()) / double(ends.size() - 1);
        if (std::abs(mean - periodMs) > std::abs(worstMeanMs - periodMs))
            worstMeanMs = mean;
        if (p == 0 || std::abs(mean - periodMs) < std::abs(bestMeanMs - periodMs))
            bestMeanMs = mean;
        for (size_t k = 1; k < ends.size(); ++k)
            longestMs = std::max(longestMs, Ms(ends[k] - ends[k - 1]));
    }
    const double share = cpu / (double(wall) / 1e9) * 100.0;
    const double boundMiB = 3.0 * double(bodies) / 1048576.0 + 100.0;
    const auto *grid = window.findChild<ConnectionsModel *>(QStringLiteral("MergedModel"));
    std::printf("%lld proxies, period %d s, measured over %.1f s%s\n", qint64(ports.size()),
        PeriodSeconds, double(wall) / 1e9,
        stalled >= 0 ? qPrintable(QStringLiteral(", proxy %1 stalled").arg(stalled + 1)) : "");
    std::printf(
        "CPU:                         %7.1f %% of one core (whole process, %.2f s)\n", share, cpu);
    if (withProbe)
        std::printf("event loop blocked at most:  %7.1f ms (lateness of a %d ms probe timer)\n",
            Ms(latestProbeNs), ProbeMs);
    std::printf("longest single event:        %7.1f ms (%s), the most CPU in one %.1f ms\n",
        Ms(app.longestNs()), app.longestWhat().constData(), Ms(app.mostCpuNs()));
    std::printf("periods:                     %7.0f ms the nearest proxy's mean, %.0f ms the "
                "furthest's, %.0f ms the longest between two polls\n",
        bestMeanMs, worstMeanMs, longestMs);
    std::printf(
        "merged grid:                 %d merges, %d rows\n", merges, grid ? grid->rowCount() : 0);
    std::printf("resident memory:             %7.1f MiB at the end, peak %.1f MiB; last reports "
                "%.1f MiB, bound 3 x that + 100 = %.1f MiB\n",
        MiB(memory.rssKiB), MiB(memory.peakKiB), double(bodies) / 1048576.0, boundMiB);
    std::printf("errors:                      %d boxes, %d proxies not answering as they should\n",
        boxes, notOk);
    std::printf("figures: cpu_share_percent=%.1f blocked_max_ms=%.1f longest_event_ms=%.1f "
                "most_event_cpu_ms=%.1f "
                "period_best_ms=%.0f period_worst_ms=%.0f period_longest_ms=%.0f merges=%d "
                "rss_end_kib=%lld peak_kib=%lld bodies_bytes=%lld bound_mib=%.1f errors=%d\n",
        share, Ms(latestProbeNs), Ms(app.longestNs()), Ms(app.mostCpuNs()), bestMeanMs, worstMeanMs,
        longestMs, merges, memory.rssKiB, memory.peakKiB, bodies, boundMiB, boxes + notOk);
    return boxes + notOk == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The proxies' list goes to a folder of the run's own, never the user's configuration.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path()));
    ProbeApplication app(argc, argv);
    QDir::setCurrent(work.path());
    QList<quint16> ports;
    bool ok = argc >= 3;
    for (const QByteArray &port : QByteArray(argc >= 2 ? argv[1] : "").split(',')) {
        bool number = false;
        ports << quint16(port.toUInt(&number));
        ok = ok && number;
    }
    const int seconds = argc >= 3 ? QByteArray(argv[2]).toInt() : 0;
    bool withProbe = true;
    int stalled = -1;
    for (int i = 3; ok && i < argc; ++i) {
        if (QByteArray(argv[i]) == "noprobe")
            withProbe = false;
        else if (QByteArray(argv[i]) == "stall" && i + 1 < argc)
            stalled = QByteArray(argv[++i]).toInt();
        else
            ok = false;
    }
    if (!ok || seconds <= 0) {
        std::fprintf(stderr, "usage: %s <ports, comma-separated> <seconds> [noprobe] [stall <n>]\n",
            argv[0]);
        return 2;
    }
    return Run(app, ports, seconds, withProbe, stalled);
}
