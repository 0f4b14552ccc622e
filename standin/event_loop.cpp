#include "event_loop.h"

#include <csignal>
#include <poll.h>

#include "Nimbra/Internal/Clock.h"

namespace standin {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    EventLoop::stop();
}

} // namespace

void EventLoop::watch(int fd, std::function<void()> onReadable)
{
    mWatched.push_back({fd, std::move(onReadable)});
}

void EventLoop::addTicker(std::function<void()> tick)
{
    mTickers.push_back(std::move(tick));
}

void EventLoop::stop()
{
    stopRequested = 1;
}

void EventLoop::stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A client that went away must not end the service: TLS writes use
    // write(), which raises SIGPIPE on a closed connection; ignored, the
    // write fails with EPIPE and the connection ends like any other.
    signal(SIGPIPE, SIG_IGN);
}

void EventLoop::run(int tickMs)
{
    using Corvane::Nimbra::Internal::elapsedMs;
    using Corvane::Nimbra::Internal::getTimeMs;
    std::vector<pollfd> fds;
    for (const Watched& w : mWatched)
        fds.push_back({w.fd, POLLIN, 0});
    int lastTick = getTimeMs();
    while (!stopRequested) {
        const int wait = tickMs - elapsedMs(getTimeMs(), lastTick);
        const int ready = poll(fds.data(), fds.size(), wait > 0 ? wait : 0);
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLERR))
                mWatched[i].onReadable();
        }
        if (elapsedMs(getTimeMs(), lastTick) >= tickMs) {
            lastTick = getTimeMs();
            for (const std::function<void()>& tick : mTickers)
                tick();
        }
    }
}

} // namespace standin
