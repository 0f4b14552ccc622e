#pragma once
// The one millisecond clock of the transport. Every time the peers read
// (round trips, time-outs, pings, statistics) comes from getTimeMs, so a test
// can drive time itself.

namespace Corvane::Nimbra::Internal {

typedef int (*MillisecondClock)();

// Milliseconds on a free-running 32-bit clock.
int getTimeMs();

// Replaces the clock (null: the system's monotonic clock again) and returns
// the one in use before. Threads may read the clock meanwhile.
MillisecondClock setMillisecondClock(MillisecondClock clock);

// Milliseconds from then to now on a clock that may wrap.
inline int elapsedMs(int now, int then)
{
    return int(unsigned(now) - unsigned(then));
}

// A time plus milliseconds on the wrapping clock.
inline int wrappingSum(int time, int ms)
{
    return int(unsigned(time) + unsigned(ms));
}

} // namespace Corvane::Nimbra::Internal
