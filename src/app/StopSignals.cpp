/*
 * Carries a signal from its handler to the event loop through a pipe: onSignal() writes the
 * number, the notifier wakes received(), and that calls the callback outside the handler, where
 * ordinary code may run.
 */
#include "app/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <QSocketNotifier>
#include <cerrno>
#include <iterator>

namespace {

// At file scope because a handler is given only the signal's number; -1 while no object lives.
int writeEnd = -1;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[3]{};

sigset_t Held() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

// Only what is safe in a signal handler: one write of the signal's number.
void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) [[maybe_unused]]
        const ssize_t n = ::write(writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int signal)> onStop) : onStop_(std::move(onStop)) {
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the loop in
    // received() ends once it is empty.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { received(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
    // Comes last, since a signal held back until now is delivered at once and needs the handler
    // and the pipe ready.
    const sigset_t held = Held();
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void TStopSignals::HoldBack() {
    const sigset_t held = Held();
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

TStopSignals::~TStopSignals() {
    if (pipe_[0] < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    writeEnd = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TStopSignals::received() {
    unsigned char number = 0;
    // Signals that pile up make one call with the last number: SIGTERM (15) then SIGINT (2) gives
    // 2.
    int last = 0;
    while (::read(pipe_[0], &number, 1) == 1) last = number;
    if (last != 0 && onStop_) onStop_(last);
}
