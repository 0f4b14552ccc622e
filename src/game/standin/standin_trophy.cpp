/*
 * Loads the trophy sprite file and records unlock requests: g_trophyCalls takes each one, while an
 * id is booked and queued as a pop-up once.
 */
#include "game/standin/standin_trophy.h"

#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/gamemsg.h"

namespace {
constexpr int kTrophySlot = 55;
} // namespace

int loadTrophyData()
{
    SprtGroupInf* g = preloadAnim(kTrophySlot, "trophy.anm");
    if (!g || !g->ready()) {
        logPrintf(kMsgTrophyFileMissing);
        return -1;
    }
    return 0;
}

void deleteTrophyPopups() {}

uint8_t g_trophyBooked[kTrophies] = {};
std::vector<int> g_trophyCalls;
std::vector<int> g_trophyPopups;

void unlockTrophy(int id)
{
    g_trophyCalls.push_back(id);
    // The call is already recorded, so repeated and out-of-range ids still show in g_trophyCalls.
    if (id < 0 || id >= kTrophies || g_trophyBooked[id])
        return;
    g_trophyBooked[id] = 1;
    g_trophyPopups.push_back(id);
}
