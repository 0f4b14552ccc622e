/*
 * Serves millisecond time through a replaceable function pointer, kept in an atomic so that a swap
 * on one thread is never seen half done on another.
 */
#include "Nimbra/Internal/Clock.h"

#include <atomic>
#include <chrono>

namespace Corvane::Nimbra::Internal {

namespace {

int systemClock()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Wraps like any 32-bit millisecond counter; users only take differences.
    return int(std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::atomic<MillisecondClock> clockSource{&systemClock};

} // namespace

int getTimeMs()
{
    return clockSource.load(std::memory_order_acquire)();
}

// Null puts the steady clock back. The previous source is returned so that the caller can restore
// it.
MillisecondClock setMillisecondClock(MillisecondClock clock)
{
    return clockSource.exchange(clock ? clock : &systemClock, std::memory_order_acq_rel);
}

} // namespace Corvane::Nimbra::Internal
