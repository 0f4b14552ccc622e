#pragma once
// A small poll loop: sockets that are readable get their handler called, and
// every few milliseconds each ticker runs (resends, time-outs). It runs until
// stop() or a termination signal.

#include <functional>
#include <vector>

namespace standin {

class EventLoop {
public:
    void watch(int fd, std::function<void()> onReadable);
    void addTicker(std::function<void()> tick);
    // Ends run() at its next turn; safe to call from a signal handler.
    static void stop();
    // Makes SIGTERM and SIGINT call stop(), and ignores SIGPIPE.
    static void stopOnSignals();
    void run(int tickMs = 5);

private:
    struct Watched {
        int fd;
        std::function<void()> onReadable;
    };
    std::vector<Watched> mWatched;
    std::vector<std::function<void()>> mTickers;
};

} // namespace standin
