/*
 * Loads the trophy sprites into their slot and logs a failure.
 */
#include "game/standin_trophy.h"

#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "game/gamemsg.h"

namespace {
constexpr int kTrophySlot = 55;
} // namespace

int loadTrophyData()
{
    SprtGroupInf* g = preloadAnim(kTrophySlot, "trophy.anm");
    // A group that exists but is not ready fails too.
    if (!g || !g->ready()) {
        logPrintf(kMsgTrophyFileMissing);
        return -1;
    }
    return 0;
}

void deleteTrophyPopups() {}
