// The counts of the tests' long loops (damaged-input campaigns, long runs of
// frames) come through here, so that a slower machine can run them shorter:
// the environment setting VEMO_TEST_LOOPS is a percentage of the full count
// (default 100, at least 1).
#pragma once

#include <cstdlib>

inline int loopCount(int full)
{
    static const long long percent = [] {
        const char* p = std::getenv("VEMO_TEST_LOOPS");
        const long long v = p ? std::atoll(p) : 100;
        return v < 1 ? 1 : v;
    }();
    const long long n = full * percent / 100;
    return n < 1 ? 1 : static_cast<int>(n);
}
