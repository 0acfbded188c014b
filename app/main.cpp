// SPDX-License-Identifier: GPL-3.0-or-later
// The app layer: the program's entry. It uses ui, and through it every layer below.
#include "ui/ErrorBox.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Ends the program by closing the window, as the user would, when the session or a terminal asks
// it to stop (SIGTERM, SIGINT, SIGHUP): the close writes the settings file.
void CloseOnTerminationSignals(QWidget &window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action
    { };
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tandrel proxy Monitor"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("Kelmaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelmaro-48.png")));

    ErrorBox errors; // the modal box, for every error of the window's handlers
    TForm1 Form1(errors);
    CloseOnTerminationSignals(Form1);
    Form1.show();
    return app.exec();
}
