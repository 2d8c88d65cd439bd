// SPDX-License-Identifier: MIT
#include "ui/stopsignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace comframe {

namespace {

constexpr std::array kStopSignals {SIGTERM, SIGINT, SIGHUP};

using SignalAction = struct sigaction;

// The write end of the pipe the handler wakes the main thread through. A handler may run on
// any thread and may do almost nothing: one write() to a pipe is among the little it may do.
std::atomic<int> s_wakeUp {-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<char>(number);
    // A full pipe already holds a request; nothing is lost when this byte is not taken.
    [[maybe_unused]] const ssize_t written = ::write(s_wakeUp.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

struct StopSignals::Private
{
    int readEnd = -1;
    int writeEnd = -1;
    QSocketNotifier *notifier = nullptr;
    std::array<SignalAction, kStopSignals.size()> previous {};
    std::array<bool, kStopSignals.size()> caught {};
};

void ignoreBrokenPipes()
{
    // Writes then fail with EPIPE, which every writer here takes as a failed write. A program
    // started from here would inherit the ignored signal; the tool starts none.
    SignalAction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    int ends[2];
    // Without a pipe the signals keep their default action, which ends the program as before.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    d->readEnd = ends[0];
    d->writeEnd = ends[1];
    s_wakeUp = d->writeEnd;

    d->notifier = new QSocketNotifier(d->readEnd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(d->readEnd, bytes, sizeof bytes) > 0) { }
        emit stopRequested();
    });

    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (::sigaction(kStopSignals[i], nullptr, &d->previous[i]) != 0
            || d->previous[i].sa_handler == SIG_IGN)
            continue;
        SignalAction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Once caught, a signal gets its default action back: should closing hang, the same
        // signal again still ends the program.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        d->caught[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (d->caught[i])
            ::sigaction(kStopSignals[i], &d->previous[i], nullptr);
    }
    if (d->writeEnd < 0)
        return;
    s_wakeUp = -1;
    delete d->notifier;
    ::close(d->writeEnd);
    ::close(d->readEnd);
}

} // namespace comframe
