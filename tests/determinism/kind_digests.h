// The play state as one digest per kind of task (and side), taken after a
// calc pass: what the determinism check compares run against run and the
// recorded games compare against their recorded digests.
#pragma once

#include "core/statehash.h"
#include "game/match/statehash_game.h"

// The kinds built by their own work take their real headers once they exist;
// until then their stand-ins add a marker only.
#if __has_include("game/player/cpu.h")
#include "game/player/cpu.h"
constexpr bool kCpuStandIn = false;
#else
#include "game/standin/standin_cpu.h"
constexpr bool kCpuStandIn = true;
#endif
#if __has_include("game/player/ghost.h")
#include "game/player/ghost.h"
#else
#include "game/standin/standin_ghost.h"
#endif
#if __has_include("game/player/card.h")
#include "game/player/card.h"
#else
#include "game/standin/standin_card.h"
#endif
#if __has_include("game/player/ability.h")
#include "game/player/ability.h"
#else
#include "game/standin/standin_ability.h"
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Added for a kind whose task exists but adds nothing of its own yet.
constexpr uint32_t kHashNotBuilt = 0x57A4D1u;

template <typename T> constexpr bool hashesItself()
{
    return requires(const T* x, StateHash& s)
    {
        x->hashState(s);
    };
}

template <typename T> void hashTask(StateHash& h, const T* t)
{
    if (!t)
        h.add(kHashAbsent);
    else if constexpr (hashesItself<T>())
        t->hashState(h);
    else
        h.add(kHashNotBuilt);
}

struct SlotInf {
    int kind;
    int side;
};

// Every kind without a side, then each side's kinds.
const std::vector<SlotInf>& slots();
std::string slotName(size_t i);
// The slot of a kind and side (or of a kind without a side); slots().size()
// when there is none.
size_t slotOf(const char* kind, int side);

using FrameDigest = std::vector<uint64_t>;
FrameDigest digestNow();
