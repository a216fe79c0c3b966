/*
 * Carries a signal from its handler to the Qt event loop through a non-blocking pipe. onSignal()
 * sets g_requested and writes one byte; the notifier made by install() drains the pipe and calls
 * quit(). The flag is kept apart from the pipe so that start-up code can read it before an event
 * loop runs.
 */
#include "host/quit_on_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_requested{false};

void onSignal(int)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    g_requested.store(true);
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

namespace QuitOnSignal {

void install()
{
    // A read end of 0 or more means a pipe already exists, so a second call changes nothing. When
    // no pipe can be made, the signals keep their previous handling.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        // Several signals may have left several bytes. The loop ends because an empty non-blocking
        // pipe returns -1 instead of waiting.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool requested() { return g_requested.load(); }

} // namespace QuitOnSignal
