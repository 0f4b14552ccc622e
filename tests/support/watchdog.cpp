// Every test program carries this: a test that runs longer than
// VEMO_TEST_WATCHDOG_SECONDS (ctest sets it below the program's time-out, at
// most 570 s) names itself as HUNG on stderr and ends the program with code
// 124, instead of the whole program being killed silently at ctest's time-out.
// Passing tests see nothing of it: one test may take minutes on a busy machine.
// A long test that reports its work with testProgress() (each frame it runs)
// is given the time from its last report instead: the bound follows work
// done, so a slow machine that still plays is not taken for a hung one.
// The time before the first test, between two tests and after the last one
// (the program's end) is watched the same way, so the whole program is bound
// by the work it does, and ctest's own time-out only ends a runaway.

#include "watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The program's result once googletest has run every test (what
// RUN_ALL_TESTS returns: 1 if any repeat failed), for the end below.
int g_endCode = -1;
bool g_anyFailed = false;

#ifdef _WIN32
// The program's last step once its tests have run and every destructor and
// exit handler of its own has: it ends itself here instead of through the
// ordinary exit, whose unloading of the GL driver and its threads can take
// over half a second on a loaded machine, when Wine's server takes the
// process for hung and kills it (a program that passed every test then
// reports a failure).
void endQuickly()
{
    if (g_endCode < 0)
        return;
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(g_endCode));
}

// Registered before any other handler, so it runs after all of them.
__attribute__((constructor(101))) void registerEnd()
{
    std::atexit(endQuickly);
}
#endif

// The watch lives for the whole process: googletest frees its listeners at
// exit while the watching thread may still wait on this.
struct Watch {
    std::chrono::seconds limit{570};
    std::mutex lock;
    std::condition_variable changed;
    std::string name; // of what is watched: a test, or the time around tests
    std::chrono::steady_clock::time_point deadline;
    unsigned long long phase = 0;
    bool started = false;

    [[noreturn]] void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            const unsigned long long current = phase;
            const std::chrono::steady_clock::time_point until = deadline;
            if (changed.wait_until(hold, until,
                                   [&] { return phase != current || deadline != until; }))
                continue;
            // Straight to the stream and out: the hung test may hold anything.
            const std::string line = "\n" + name + " HUNG: still running after " +
                                     std::to_string(limit.count()) + " s\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(124);
        }
    }

    // Called with the lock held.
    void watch(std::string what)
    {
        name = std::move(what);
        deadline = std::chrono::steady_clock::now() + limit;
        ++phase;
        changed.notify_all();
    }
};

Watch& watch()
{
    static Watch* const w = new Watch;
    return *w;
}

class Watchdog : public testing::EmptyTestEventListener {
public:
    // From here on something is always watched: a program that hangs in its
    // set-up, between tests or in its end names where.
    void OnTestProgramStart(const testing::UnitTest&) override
    {
        Watch& w = watch();
        std::lock_guard<std::mutex> hold(w.lock);
        w.watch("(before the first test)");
        if (!w.started) {
            w.started = true;
            std::thread([&w] { w.run(); }).detach();
        }
    }
    void OnTestStart(const testing::TestInfo& info) override
    {
        Watch& w = watch();
        std::lock_guard<std::mutex> hold(w.lock);
        w.watch(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        Watch& w = watch();
        std::lock_guard<std::mutex> hold(w.lock);
        w.watch("(after " + std::string(info.test_suite_name()) + "." + info.name() + ")");
    }
    void OnTestIterationEnd(const testing::UnitTest& unit, int) override
    {
        g_anyFailed = g_anyFailed || !unit.Passed();
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        Watch& w = watch();
        std::lock_guard<std::mutex> hold(w.lock);
        w.watch("(the program's end, after its last test)");
        g_endCode = g_anyFailed || !unit.Passed() ? 1 : 0;
    }
};

std::chrono::seconds limitFromEnvironment()
{
    const char* text = std::getenv("VEMO_TEST_WATCHDOG_SECONDS");
    char* end = nullptr;
    const long seconds = text ? std::strtol(text, &end, 10) : 0;
    return std::chrono::seconds(text && *text && !*end && seconds > 0 ? seconds : 570);
}

// Registered before main: googletest keeps the listeners it is given.
[[maybe_unused]] const bool registered = [] {
    watch().limit = limitFromEnvironment();
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

} // namespace

void testProgress()
{
    Watch& w = watch();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(w.lock);
    // At most once a second: a frame loop calls this thousands of times.
    if (!w.name.empty() && now + w.limit - w.deadline >= std::chrono::seconds(1)) {
        w.deadline = now + w.limit;
        w.changed.notify_all();
    }
}
