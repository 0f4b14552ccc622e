// The play-state digest of the records no task owns: the generators, the
// game record and each side's button view. The tasks add their own through
// their hashState members.
#pragma once

#include "core/statehash.h"

#include <cstdint>

// Added in place of a kind whose object does not exist.
inline constexpr uint32_t kHashAbsent = 0xAB5E47u;

// The four generators (state and steps taken).
void hashGenerators(StateHash& h);
// The game flags and the whole game status record.
void hashGameRecord(StateHash& h);
// What a match carries from one round's build-up to the next: the
// background side, the carried game flags, the wins and the attack levels.
void hashRoundBuild(StateHash& h);
// The process-wide words of the enemy scripts: the enemy-id counter, the
// shared words and the wave values.
void hashEnemyGlobals(StateHash& h);
// The 16-bit view of the side's button record that play reads.
void hashSideView(StateHash& h, int side);
// The 16-bit views of the records the view step keeps: the four global
// button records, or while the online task exists its two, side 0's first
// (so that both machines of a match hash them alike).
void hashInputViews(StateHash& h);
// While the online task exists, the 16-bit views of the four global button
// records, which hold this machine's own devices: the view step keeps them
// too, but the other machine of the match has its own. Absent offline, where
// hashInputViews takes them.
void hashOwnInputViews(StateHash& h);
