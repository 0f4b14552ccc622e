/*
 * Reaches the flags word through one atomically published pointer, so that while nothing is bound
 * reads give 0 and changes are dropped; the word's storage belongs to whoever binds it.
 */
#include "core/playflags.h"

#include <atomic>

namespace {

// Loader threads tick sprites too, so the binding is published atomically.
std::atomic<uint32_t*> s_word{nullptr};

} // namespace

void bindPlayFlags(uint32_t* word)
{
    s_word.store(word);
}

bool isGameRunning()
{
    return s_word.load(std::memory_order_relaxed) != nullptr;
}

uint32_t playFlags()
{
    const uint32_t* w = s_word.load(std::memory_order_relaxed);
    return w ? *w : 0;
}

void setPlayFlags(uint32_t mask)
{
    if (uint32_t* w = s_word.load(std::memory_order_relaxed))
        *w |= mask;
}

void clearPlayFlags(uint32_t mask)
{
    if (uint32_t* w = s_word.load(std::memory_order_relaxed))
        *w &= ~mask;
}
