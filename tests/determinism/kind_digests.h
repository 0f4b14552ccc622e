// The play state as one digest per kind of task (and side), taken after a
// calc pass: what the determinism check compares run against run and the
// recorded games compare against their recorded digests.
#pragma once

#include "core/statehash.h"
#include "game/match/statehash_game.h"

#include "game/player/ability.h"
#include "game/player/card.h"
#include "game/player/cpu.h"
#include "game/player/ghost.h"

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
// Whether both machines of an online match take the slot's digest alike: not
// the views of the records that hold each machine's own devices. Those are
// no part of a recorded game either (offline they are absent).
bool sharedByMachines(size_t slot);

using FrameDigest = std::vector<uint64_t>;
FrameDigest digestNow();
