// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, measured from the outside, against a proxy on 127.0.0.1 (kelmaro_e2e_proxy).
//
//     kelmaro_e2e show <port> <report> <body bytes> [text to find]
//         Presses Go once and times it: from Go to the answer's last byte (the client's count of
//         body bytes reaching <body bytes>), to the completion, to the first paint of the view
//         that shows the answer (the text view, or the grid for active_requests) once it is in,
//         and to the moment from which the process is idle; the longest the event loop was held
//         up meanwhile (a 10 ms probe timer's lateness); and the peak resident memory from just
//         before Go. With a text to find, then Ctrl+End in the text view and Find of that text
//         from the top, each timed to the view's next paint.
//     kelmaro_e2e again <port> <report> <body bytes> [text to find]
//         The same, and then Go once more, measured as the first: the second answer replaces the
//         first, whose text the window lets go of while it shows the new one.
//     kelmaro_e2e refresh <port> <refreshes> [noprobe]
//         Fetches active_requests by auto-refresh every second, as the user sets it, and over
//         <refreshes> refreshes (after two to warm up) measures the process's CPU time per
//         refresh, the window's own time for the completion and for swapping in the answer made
//         ready on the worker thread, and how late a 10 ms probe timer came: the longest time the
//         event loop was held up. With "noprobe" the probe timer does not run, so that its own
//         wake-ups, a hundred a second, do not count in the CPU time.
//
// Besides its report each run ends with one line "figures: name=value ..." for scripts. Exits 1
// when the window showed an error or the run did not finish in time.
#include "FormControls.h"
#include "ProbeApplication.h"
#include "ProcessFigures.h"
#include "net/HttpCli.h"
#include "session/ProxySession.h"
#include "ui/ConnectionsGrid.h"
#include "ui/ConnectionsModel.h"
#include "ui/ErrorBox.h"
#include "ui/FindDialog.h"
#include "ui/MemoView.h"
#include "ui/StatusPanels.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 NsPerMs = 1'000'000;

double Ms(qint64 ns)
{
    return double(ns) / double(NsPerMs);
}

void Pause(int ms)
{
    QTimer::singleShot(ms, qApp, [] { QApplication::exit(0); });
    QApplication::exec();
}

// The errors a user would see: error boxes (the window's, given to it) and socket errors in the
// status bar.
struct ErrorCount
{
    int boxes = 0;
    int socket = 0;
    QString last;
    ErrorBox box {[this](const QString &text) {
        ++boxes;
        last = text;
    }};
};

void WatchErrors(TForm1 &form, ErrorCount &errors)
{
    const HttpCli *http = form.findChild<HttpCli *>("HttpCli1");
    const StatusPanels *status = FormControls(form).StBar;
    QObject::connect(http, &HttpCli::requestDone, &form, [status, &errors] {
        const QString outcome = status->panelText(0);
        if (outcome.startsWith(QLatin1String("Socket Error"))) {
            ++errors.socket;
            errors.last = outcome;
        }
    });
}

void PointAt(TForm1 &form, const QString &port, const QString &report)
{
    const FormControls ui(form);
    form.show();
    ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
    ui.edt_port->setText(port);
    ui.ComboBox1->setCurrentText(report);
    Pause(300); // shown and painted once
}

// Ends the event loop once the process has been idle for a while after `since` (a time on the
// application's clock, or -1 while still waiting), and says when it last was busy: a probe timer
// reads the process's CPU time every 10 ms, and an interval in which it used more than a fifth of
// a core counts as busy. The probe's lateness is the longest time the event loop was held up.
class IdleWatch
{
public:
    static constexpr int TickMs = 10;
    static constexpr qint64 QuietNs = 300 * NsPerMs;

    explicit IdleWatch(ProbeApplication &app) : m_app(app)
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(TickMs);
        QObject::connect(&m_probe, &QTimer::timeout, &app, [this] { tick(); });
    }

    void start()
    {
        m_lastTick = m_app.now();
        m_lastCpu = ProcessCpuSeconds();
        m_lastBusy = m_lastTick;
        m_latest = 0;
        m_probe.start();
    }
    // From `at` on, the loop ends once the process has been quiet for QuietNs.
    void endWhenIdleAfter(qint64 at) { m_since = at; }

    qint64 lastBusy() const { return m_lastBusy; }
    qint64 latestNs() const { return m_latest; }

private:
    void tick()
    {
        const qint64 t = m_app.now();
        const double cpu = ProcessCpuSeconds();
        m_latest = qMax(m_latest, t - m_lastTick - TickMs * NsPerMs);
        if ((cpu - m_lastCpu) * 1e9 > 0.2 * double(t - m_lastTick))
            m_lastBusy = t;
        m_lastTick = t;
        m_lastCpu = cpu;
        if (m_since >= 0 && t - qMax(m_since, m_lastBusy) >= QuietNs) {
            m_probe.stop();
            m_since = -1;
            QApplication::exit(0);
        }
    }

    ProbeApplication &m_app;
    QTimer m_probe;
    qint64 m_lastTick = 0;
    double m_lastCpu = 0;
    qint64 m_lastBusy = 0;
    qint64 m_latest = 0;
    qint64 m_since = -1;
};

// With the text shown: Ctrl+End in the text view, then Find of `what` from the top, each timed
// to its next paint, with the longest the event loop was held up meanwhile.
int ScrollAndFind(ProbeApplication &app, TForm1 &form, const QByteArray &what)
{
    const FormControls ui(form);
    MemoView *memo = ui.Memo1;
    const QObject *view = memo->viewport();
    qint64 painted = -1;
    QEventLoop waiting;
    app.afterEvent = [&](QObject *receiver, QEvent::Type type) {
        if (painted < 0 && receiver == view && type == QEvent::Paint) {
            painted = app.now();
            waiting.quit();
        }
    };
    const auto timeToPaint = [&](const std::function<void()> &act) {
        painted = -1;
        const qint64 start = app.now();
        act();
        if (painted < 0) {
            QTimer::singleShot(30000, &waiting, &QEventLoop::quit);
            waiting.exec();
        }
        return painted < 0 ? -1.0 : Ms(painted - start);
    };

    memo->setFocus();
    const double scrollMs =
        timeToPaint([&] { QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier); });
    const bool atEnd = memo->cursorPosition() == memo->textBytes().size()
        && !memo->characterRect(memo->cursorPosition()).isEmpty();

    const qsizetype expected = memo->textBytes().indexOf(what);
    ui.popupMenuOn(memo);
    ui.Find1->trigger();
    ui.FD1->setFindText(QString::fromLatin1(what));
    const double findMs = timeToPaint([&] { ui.FD1->pressFindNext(); });
    const bool found =
        expected >= 0 && memo->selStart() == expected && memo->selLength() == what.size();
    app.afterEvent = nullptr;

    std::printf("Ctrl+End to painted:    %8.1f ms, caret at the end and in view: %s (line %lld of "
                "%lld)\n",
        scrollMs, atEnd ? "yes" : "NO", qint64(memo->topLine()), qint64(memo->lineCount()));
    std::printf("Find to painted:        %8.1f ms, found at %lld of %lld bytes: %s\n", findMs,
        qint64(memo->selStart()), qint64(memo->textBytes().size()), found ? "yes" : "NO");
    std::printf("figures: scroll_ms=%.1f find_ms=%.1f scrolled=%d found=%d\n", scrollMs, findMs,
        int(atEnd), int(found));
    return atEnd && found ? 0 : 1;
}

// Presses Go and measures until the answer is shown and the process idle again; prints the
// figures, `label` before them when not empty.
int PressGo(ProbeApplication &app, TForm1 &form, const ErrorCount &errors, const QString &report,
    qint64 bodyBytes, const char *label)
{
    const FormControls ui(form);
    HttpCli *http = form.findChild<HttpCli *>("HttpCli1");
    const ProxySession *session = form.findChild<ProxySession *>("Session");
    const bool grid = report == QLatin1String(TForm1::ActiveRequests);
    const QObject *view = grid ? ui.SG1->viewport() : ui.Memo1->viewport();
    IdleWatch idle(app);
    qint64 go = -1, lastByte = -1, done = -1, ready = -1, shown = -1;
    bool answering = false; // this press's answer has begun: the count is this answer's
    QObject context; // the connections below end with this press
    QObject::connect(http, &HttpCli::headerData, &context, [&] { answering = true; });
    QObject::connect(http, &HttpCli::requestDone, &context, [&] { done = app.now(); });
    QObject::connect(session, &ProxySession::answerReady, &context, [&] { ready = app.now(); });
    app.afterEvent = [&](QObject *receiver, QEvent::Type type) {
        if (go < 0)
            return;
        if (lastByte < 0 && answering && http->rcvdCount() >= bodyBytes)
            lastByte = app.now();
        if (ready >= 0 && shown < 0 && receiver == view && type == QEvent::Paint
            && (grid || !ui.Memo1->textBytes().isEmpty())) {
            shown = app.now();
            idle.endWhenIdleAfter(shown);
        }
    };
    QTimer::singleShot(300000, &context, [] { QApplication::exit(1); });

    const bool peakReset = ResetPeakMemory();
    const MemoryFigures before = ReadMemoryFigures();
    app.resetLongest();
    idle.start();
    go = app.now();
    ui.btn_go->click();
    const int finished = QApplication::exec();
    const MemoryFigures after = ReadMemoryFigures();
    app.afterEvent = nullptr;
    if (finished != 0 || lastByte < 0 || shown < 0) {
        std::fprintf(stderr, "e2e: the report was not shown within 300 s (%d of %lld bytes)\n",
            http->rcvdCount(), bodyBytes);
        return 1;
    }
    const qint64 idleAt = qMax(shown, idle.lastBusy());

    const double body = MiB(bodyBytes / 1024);
    if (*label != 0)
        std::printf("%s\n", label);
    std::printf("report %s: %lld bytes (%.1f MiB) received, %lld lines in the text view, %d grid "
                "rows\n",
        qPrintable(report), qint64(http->rcvdCount()), body, qint64(ui.Memo1->lineCount()),
        ui.SG1Model->gridRowCount());
    std::printf("Go to last byte:        %8.1f ms\n", Ms(lastByte - go));
    std::printf("last byte to completed: %8.1f ms\n", Ms(done - lastByte));
    std::printf("completed to ready:     %8.1f ms (on the worker thread)\n", Ms(ready - done));
    std::printf("last byte to shown:     %8.1f ms\n", Ms(shown - lastByte));
    std::printf("Go to shown:            %8.1f ms\n", Ms(shown - go));
    std::printf(
        "Go to idle:             %8.1f ms (the process quiet from then on)\n", Ms(idleAt - go));
    std::printf("event loop held up:     %8.1f ms at most (a %d ms probe timer's lateness), the "
                "longest event %.1f ms (%s)\n",
        Ms(idle.latestNs()), IdleWatch::TickMs, Ms(app.longestNs()), app.longestWhat().constData());
    std::printf("resident memory:        %8.1f MiB before Go, peak %.1f MiB%s (%.2f times the "
                "body)\n",
        MiB(before.rssKiB), MiB(after.peakKiB), peakReset ? "" : " since start",
        MiB(after.peakKiB) / body);
    std::printf("errors:                 %d boxes, %d socket errors%s%s\n", errors.boxes,
        errors.socket, errors.last.isEmpty() ? "" : ": ", qPrintable(errors.last));
    std::printf("figures: go_to_last_byte_ms=%.1f last_byte_to_shown_ms=%.1f go_to_shown_ms=%.1f "
                "go_to_idle_ms=%.1f blocked_max_ms=%.1f longest_event_ms=%.1f "
                "rss_before_kib=%lld peak_kib=%lld body_bytes=%lld errors=%d\n",
        Ms(lastByte - go), Ms(shown - lastByte), Ms(shown - go), Ms(idleAt - go),
        Ms(idle.latestNs()), Ms(app.longestNs()), before.rssKiB, after.peakKiB, bodyBytes,
        errors.boxes + errors.socket);
    return errors.boxes + errors.socket == 0 ? 0 : 1;
}

int Show(ProbeApplication &app, const QString &port, const QString &report, qint64 bodyBytes,
    const QByteArray &findText, bool again)
{
    ErrorCount errors;
    TForm1 form(errors.box);
    WatchErrors(form, errors);
    PointAt(form, port, report);
    int result = PressGo(app, form, errors, report, bodyBytes, again ? "first Go:" : "");
    if (result == 0 && !findText.isEmpty() && report != QLatin1String(TForm1::ActiveRequests))
        result |= ScrollAndFind(app, form, findText);
    // The second answer replaces the first: the old text goes while the new one is shown.
    if (result == 0 && again)
        result |= PressGo(app, form, errors, report, bodyBytes, "second Go:");
    return result;
}

int Refresh(ProbeApplication &app, const QString &port, int refreshes, bool withProbe)
{
    constexpr int WarmUp = 2; // the first has no snapshot to compare with
    constexpr int ProbeMs = 10;
    ErrorCount errors;
    TForm1 form(errors.box);
    const FormControls ui(form);
    HttpCli *http = form.findChild<HttpCli *>("HttpCli1");
    const ProxySession *session = form.findChild<ProxySession *>("Session");
    WatchErrors(form, errors);
    PointAt(form, port, QLatin1String(TForm1::ActiveRequests));

    int completed = 0;
    MemoryFigures memoryStart, memoryEnd;
    QMap<QByteArray, double> threadsStart, threadsEnd;
    double cpuStart = 0, cpuEnd = 0, windowCpuStart = 0, windowCpuEnd = 0;
    qint64 wallStart = 0, wallEnd = 0;
    bool measuring = false;

    // The probe: a 10 ms timer that notes how much later than due it came.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    qint64 lastProbe = -1, latestProbeNs = 0;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 t = app.now();
        if (measuring && lastProbe >= 0)
            latestProbeNs = qMax(latestProbeNs, t - lastProbe - ProbeMs * NsPerMs);
        lastProbe = t;
    });
    if (withProbe)
        probe.start();

    // The window's own time for a refresh's two events: the completion, in which the client
    // reported its end and the answer went to the worker, and the swap, in which the answer made
    // ready there was shown (the window's handler has run when these run); on the clock and in
    // the window thread's CPU time.
    struct EventTimes
    {
        double cpu = 0;
        qint64 total = 0;
        qint64 longest = 0;
    } completion, swap;
    const auto timeEvent = [&](EventTimes &times) {
        if (!measuring)
            return;
        const qint64 took = app.now() - app.eventStartNs();
        times.total += took;
        times.longest = qMax(times.longest, took);
        times.cpu += ThreadCpuSeconds() - app.eventStartCpu();
    };
    QObject::connect(http, &HttpCli::requestDone, &form, [&] { timeEvent(completion); });
    QObject::connect(session, &ProxySession::answerReady, &form, [&] { timeEvent(swap); });
    QObject::connect(http, &HttpCli::requestDone, &form, [&] {
        ++completed;
        if (completed == WarmUp) {
            measuring = true;
            QTimer::singleShot(0, &app, [&app] { app.resetLongest(); }); // after this event
            cpuStart = ProcessCpuSeconds();
            threadsStart = ThreadCpuSecondsByName();
            windowCpuStart = ThreadCpuSeconds();
            wallStart = app.now();
            memoryStart = ReadMemoryFigures();
        } else if (completed == WarmUp + refreshes) {
            measuring = false;
            cpuEnd = ProcessCpuSeconds();
            threadsEnd = ThreadCpuSecondsByName();
            windowCpuEnd = ThreadCpuSeconds();
            wallEnd = app.now();
            memoryEnd = ReadMemoryFigures();
            ui.ChB_auto->click(); // no more clicks
            QTimer::singleShot(0, &app, [] { QApplication::exit(0); });
        }
    });

    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click(); // as the user ticks it: the period is read now
    QTimer::singleShot((WarmUp + refreshes) * 1000 + 60000, &app, [] { QApplication::exit(1); });
    const int finished = QApplication::exec();
    app.afterEvent = nullptr;
    if (finished != 0) {
        std::fprintf(
            stderr, "e2e: %d of %d refreshes came in time\n", completed, WarmUp + refreshes);
        return 1;
    }

    const double cpuPerRefreshMs = (cpuEnd - cpuStart) * 1000.0 / refreshes;
    const double windowCpuPerRefreshMs = (windowCpuEnd - windowCpuStart) * 1000.0 / refreshes;
    std::printf("active_requests, %d grid rows, %d refreshes at period 1 in %.1f s\n",
        ui.SG1Model->gridRowCount(), refreshes, Ms(wallEnd - wallStart) / 1000.0);
    std::printf("CPU time per refresh:        %7.1f ms (whole process, %.2f s in all), %.1f ms of "
                "them on the window's thread\n",
        cpuPerRefreshMs, cpuEnd - cpuStart, windowCpuPerRefreshMs);
    std::printf("CPU time per refresh by thread:");
    for (auto it = threadsEnd.cbegin(); it != threadsEnd.cend(); ++it) {
        const double ms = (it.value() - threadsStart.value(it.key())) * 1000.0 / refreshes;
        if (ms >= 0.05)
            std::printf(" %s %.1f ms,", it.key().constData(), ms);
    }
    std::printf(
        " (from /proc, in steps of %.0f ms over the run)\n", 1000.0 / double(sysconf(_SC_CLK_TCK)));
    std::printf("completion event:            %7.1f ms mean, %.1f ms longest, %.1f ms CPU mean\n",
        Ms(completion.total) / refreshes, Ms(completion.longest),
        completion.cpu * 1000.0 / refreshes);
    std::printf("swap event:                  %7.1f ms mean, %.1f ms longest, %.1f ms CPU mean\n",
        Ms(swap.total) / refreshes, Ms(swap.longest), swap.cpu * 1000.0 / refreshes);
    std::printf("event loop blocked at most:  %7.1f ms (lateness of a %d ms probe timer)\n",
        Ms(latestProbeNs), ProbeMs);
    std::printf("longest single event:        %7.1f ms (%s)\n", Ms(app.longestNs()),
        app.longestWhat().constData());
    std::printf("resident memory:             %7.1f MiB after the warm-up, %.1f MiB at the end, "
                "peak %.1f MiB\n",
        MiB(memoryStart.rssKiB), MiB(memoryEnd.rssKiB), MiB(memoryEnd.peakKiB));
    std::printf("errors:                      %d boxes, %d socket errors%s%s\n", errors.boxes,
        errors.socket, errors.last.isEmpty() ? "" : ": ", qPrintable(errors.last));
    std::printf("figures: cpu_per_refresh_ms=%.1f window_cpu_per_refresh_ms=%.1f "
                "completion_mean_ms=%.1f "
                "completion_longest_ms=%.1f swap_mean_ms=%.1f swap_longest_ms=%.1f "
                "blocked_max_ms=%.1f longest_event_ms=%.1f "
                "grid_rows=%d rss_start_kib=%lld rss_end_kib=%lld peak_kib=%lld errors=%d\n",
        cpuPerRefreshMs, windowCpuPerRefreshMs, Ms(completion.total) / refreshes,
        Ms(completion.longest), Ms(swap.total) / refreshes, Ms(swap.longest), Ms(latestProbeNs),
        Ms(app.longestNs()), ui.SG1Model->gridRowCount(), memoryStart.rssKiB, memoryEnd.rssKiB,
        memoryEnd.peakKiB, errors.boxes + errors.socket);
    return errors.boxes + errors.socket == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    ProbeApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QString port = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir work; // the window's settings file goes here, not into the caller's folder
    QDir::setCurrent(work.path());
    bool ok = false;
    if ((mode == "show" || mode == "again") && (argc == 5 || argc == 6)) {
        const qint64 bytes = QByteArray(argv[4]).toLongLong(&ok);
        if (ok && bytes > 0)
            return Show(app, port, QString::fromLocal8Bit(argv[3]), bytes,
                argc == 6 ? QByteArray(argv[5]) : QByteArray(), mode == "again");
    } else if (mode == "refresh"
        && (argc == 4 || (argc == 5 && QByteArray(argv[4]) == "noprobe"))) {
        const int refreshes = QByteArray(argv[3]).toInt(&ok);
        if (ok && refreshes > 0)
            return Refresh(app, port, refreshes, argc == 4);
    }
    std::fprintf(stderr,
        "usage: %s show <port> <report> <body bytes> [text to find]\n"
        "       %s again <port> <report> <body bytes> [text to find]\n"
        "       %s refresh <port> <refreshes> [noprobe]\n",
        argv[0], argv[0], argv[0]);
    return 2;
}
