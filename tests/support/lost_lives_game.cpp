// The shipped game with one change for the walks of the continue menu: a
// few seconds into each story game, once no dialogue runs, the player is
// left without lives and the round is judged, as when the last life goes.
// Everything else (the window, the keys, the menus) is the game's own; the
// shipped tests start it in place of vemo.exe.
#include "core/engine.h"
#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/playflags.h"
#include "game/base/matchlink.h"
#include "game/base/status.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/scene/mother.h"

#include <windows.h>

namespace {

// Four seconds of play at the game's speed: long enough for a walk to see
// the stage playing.
constexpr int kLossFrame = 240;

GameLink g_link;

// Runs with the tasks of play, so it stands still while play is frozen.
int leaveWithoutLives(void*)
{
    GameInf* game = g_gameInf;
    if (!game || getGameStatus()->getGameMode() != 0 || isGameBuilding() || isRoundOver() ||
        (g_frontInf && g_frontInf->hasMsg()) || game->frameTimer.current < kLossFrame)
        return kChainNext;
    SideStatusInf* player = getSideStatus(0);
    if (player && player->getLives() > 0) {
        player->setLives(0);
        hudRefreshLives(0);
        judgeGameRound();
    }
    return kChainNext;
}

int start()
{
    const int result = gameLink().start();
    if (result == 0 && !newEnabledCalcNode(&leaveWithoutLives, kCalcPlayer, nullptr))
        return -1;
    return result;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    g_link = gameLink();
    g_link.start = &start;
    return engineRun(instance, g_link);
}
