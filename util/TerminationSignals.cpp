// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int sig)
{
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void OnTerminationSignals(
    QObject &context, std::function<void()> stop, std::function<void()> reload)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    // Never wait in the handler: a byte that finds the pair full is a signal already pending.
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context,
        [stop = std::move(stop), reload = std::move(reload)] {
            char sig = 0;
            if (::read(signalPipe[0], &sig, 1) != 1)
                return;
            if (sig == SIGHUP && reload)
                reload();
            else
                stop();
        });
    struct sigaction action
    { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}
