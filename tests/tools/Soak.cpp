// SPDX-License-Identifier: GPL-3.0-or-later
// A long run of the real window against a proxy: active_requests, auto-refresh every second, the
// window's own one-second timer doing the clicks. Counts the refreshes (completions of the HTTP
// client), the errors the user would see (error boxes, and socket errors in the status bar) and
// follows the resident memory.
//
//     kelmaro_soak <proxy port> <seconds> [seconds between progress lines, default 60]
//
// Prints a progress line now and then and a summary at the end. Exits 1 when there was no
// refresh or any error, 2 on bad arguments.
#include "FormControls.h"
#include "ProcessFigures.h"
#include "net/HttpCli.h"
#include "ui/ConnectionsModel.h"
#include "ui/ErrorBox.h"
#include "ui/StatusPanels.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

struct SoakFigures
{
    int refreshes = 0;
    int errorBoxes = 0;
    int socketErrors = 0;
    QMap<QString, int> errorTexts; // what the user was shown, and how often
    int minRows = -1;
    int maxRows = 0;
    qint64 fetchMsTotal = 0;
    qint64 fetchMsLongest = 0;
    qint64 gapMsLongest = 0; // between two completions
};

void Pause(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void PrintProgress(qint64 elapsedMs, const SoakFigures &f)
{
    const MemoryFigures memory = ReadMemoryFigures();
    std::printf("%6.0f s  refreshes %6d  errors %3d  rss %7.1f MiB  peak %7.1f MiB  grid rows %d\n",
        double(elapsedMs) / 1000.0, f.refreshes, f.errorBoxes + f.socketErrors, MiB(memory.rssKiB),
        MiB(memory.peakKiB), f.maxRows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    bool portOk = false, secondsOk = false, everyOk = true;
    const QString port = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    port.toUShort(&portOk);
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt(&secondsOk) : 0;
    const int every = argc > 3 ? QByteArray(argv[3]).toInt(&everyOk) : 60;
    if (argc < 3 || argc > 4 || !portOk || !secondsOk || seconds <= 0 || !everyOk || every <= 0) {
        std::fprintf(
            stderr, "usage: %s <proxy port> <seconds> [seconds between progress lines]\n", argv[0]);
        return 2;
    }
    QTemporaryDir work; // the window's settings file goes here, not into the caller's folder
    QDir::setCurrent(work.path());

    SoakFigures figures;
    ErrorBox errors([&figures](const QString &text) {
        ++figures.errorBoxes;
        ++figures.errorTexts[QStringLiteral("error box: ") + text];
    });

    TForm1 form(errors);
    form.show();
    const FormControls ui(form);
    ui.edt_proxy->setText(QStringLiteral("127.0.0.1"));
    ui.edt_port->setText(port);
    ui.ComboBox1->setCurrentText(QLatin1String(TForm1::ActiveRequests));
    Pause(500); // shown and painted once
    const MemoryFigures start = ReadMemoryFigures();

    QElapsedTimer fetch, sinceCompletion, run;
    // Connected after the window's own handlers, so these run once the window has done its part.
    QObject::connect(ui.btn_go, &QPushButton::clicked, &form, [&fetch] { fetch.start(); });
    HttpCli *http = form.findChild<HttpCli *>("HttpCli1");
    QObject::connect(http, &HttpCli::requestDone, &form, [&] {
        ++figures.refreshes;
        if (fetch.isValid()) {
            figures.fetchMsTotal += fetch.elapsed();
            figures.fetchMsLongest = qMax(figures.fetchMsLongest, fetch.elapsed());
        }
        if (sinceCompletion.isValid())
            figures.gapMsLongest = qMax(figures.gapMsLongest, sinceCompletion.elapsed());
        sinceCompletion.start();
        const QString outcome = ui.StBar->panelText(0);
        if (outcome.startsWith(QLatin1String("Socket Error"))) {
            ++figures.socketErrors;
            ++figures.errorTexts[QStringLiteral("status bar: ") + outcome];
        }
        const int rows = ui.SG1Model->gridRowCount();
        figures.minRows = figures.minRows < 0 ? rows : qMin(figures.minRows, rows);
        figures.maxRows = qMax(figures.maxRows, rows);
    });

    ui.edt_auto->setText(QStringLiteral("1"));
    ui.ChB_auto->click(); // as the user ticks it: the period is read now
    if (!ui.ChB_auto->isChecked() || ui.edt_auto->isEnabled()) {
        std::fprintf(stderr, "soak: auto-refresh did not start with period 1\n");
        return 1;
    }
    run.start();
    std::printf("soak: %d s against 127.0.0.1:%s, active_requests every second\n", seconds,
        qPrintable(port));
    std::printf("%6.0f s  resident memory at start %.1f MiB\n", 0.0, MiB(start.rssKiB));

    QTimer progress;
    progress.setInterval(every * 1000);
    QObject::connect(
        &progress, &QTimer::timeout, &form, [&] { PrintProgress(run.elapsed(), figures); });
    progress.start();

    QTimer::singleShot(seconds * 1000, &form, [&] {
        progress.stop();
        ui.ChB_auto->click(); // no more automatic clicks; the request under way may finish
        QElapsedTimer waited;
        waited.start();
        while (!ui.btn_go->isEnabled() && waited.elapsed() < 40000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        app.exit(0);
    });
    app.exec();

    const MemoryFigures end = ReadMemoryFigures();
    const double runSeconds = double(run.elapsed()) / 1000.0;
    std::printf("\nran:                %.0f s\n", runSeconds);
    std::printf("refreshes:          %d (%.2f a second)\n", figures.refreshes,
        figures.refreshes / runSeconds);
    std::printf("error boxes:        %d\n", figures.errorBoxes);
    std::printf("socket errors:      %d\n", figures.socketErrors);
    for (auto it = figures.errorTexts.cbegin(); it != figures.errorTexts.cend(); ++it)
        std::printf("    %5d x %s\n", it.value(), qPrintable(it.key()));
    std::printf("resident memory:    start %.1f MiB, end %.1f MiB, peak %.1f MiB\n",
        MiB(start.rssKiB), MiB(end.rssKiB), MiB(end.peakKiB));
    std::printf("grid rows:          %d to %d\n", qMax(figures.minRows, 0), figures.maxRows);
    if (figures.refreshes > 0)
        std::printf("fetch (Go to done): mean %.1f ms, longest %lld ms\n",
            double(figures.fetchMsTotal) / figures.refreshes, qint64(figures.fetchMsLongest));
    std::printf("longest gap between two refreshes: %lld ms\n", qint64(figures.gapMsLongest));
    const bool clean =
        figures.refreshes > 0 && figures.errorBoxes == 0 && figures.socketErrors == 0;
    return clean ? 0 : 1;
}
