// The order of one frame: the calc and draw chain priority of every task, in
// one place. Chains run in ascending priority; a new node goes before older
// nodes of equal priority. Per-side tasks register both sides' nodes at the
// same priority. Code names these; no other file writes a priority number.
#pragma once

// The calc chain.
enum CalcPriority : int {
    kCalcSupervisor = 1, // sound, music fades, input devices, texture streaming, scene change
    kCalcInput = 2,
    kCalcNetworkState = 3,
    kCalcNetworkSend = 4, // a lagging rival stops every later task for the frame
    kCalcLoading = 6,
    kCalcAscii = 7, // on-screen text expiry
    kCalcMenu = 9,  // options, key configuration, versus rules, ability-card menu
    kCalcTitle = 10,
    kCalcSprtUiLists = 13, // the sprite manager's UI lists (tick also while paused)
    kCalcPause = 14,
    kCalcHelp = 15,
    kCalcTrophy = 16,
    kCalcGame = 18, // the game task: result 3 freezes every later task of play
    kCalcCpu = 19,
    kCalcReplay = 20,
    kCalcBackground = 21,
    kCalcScreenEffect = 23,
    kCalcSmallScore = 24,
    kCalcAbility = 25,
    kCalcHitArea = 26,
    kCalcPlayer = 27,
    kCalcExtraAttack = 28,
    kCalcAura = 29,
    kCalcBomb = 31,
    kCalcGhost = 33,
    kCalcEnemy = 34,
    kCalcLaser = 35,
    kCalcBullet = 36,
    kCalcItem = 37,
    kCalcCard = 38,
    kCalcEffect = 39,
    kCalcFront = 40,         // head-up display and dialogue
    kCalcSprtGameLists = 41, // the sprite manager's game lists (stop while paused)
    kCalcStageClear = 42,
    kCalcEnding = 44,
};

// The draw chain. The render phases of the supervisor frame the rest: the
// playfields are drawn between kDrawPhasePlayfield and kDrawPhasePlayfieldEnd.
enum DrawPriority : int {
    kDrawPhaseClear = 1,
    kDrawGame = 2, // clears the sprite manager's per-frame counters
    kDrawBackground = 3,
    kDrawBackgroundOverlay = 6,
    kDrawCard = 12,
    kDrawPhasePlayfield = 14,
    kDrawPhasePlayfield2 = 15,
    kDrawItemsPrepare = 19, // items: prepares a draw layer, draws nothing
    kDrawEnemy = 23,
    kDrawPhase25 = 25,
    kDrawPhase26 = 26,
    kDrawCpu = 29, // selects its side's view
    kDrawPlayer = 30,
    kDrawAura = 31,
    kDrawItems = 35,
    kDrawExtraAttackField = 38,
    kDrawLaser = 39,
    kDrawBullet = 41,
    kDrawEffect = 42,
    kDrawBomb = 44,
    kDrawPhase47 = 47,
    kDrawPhasePlayfieldEnd = 48,
    kDrawSmallScore = 51,
    kDrawFrontOverlay = 52,
    kDrawNetworkStatus = 53,
    kDrawAbility = 55,
    kDrawFrontTexts = 57,
    kDrawAsciiPass1 = 59,
    kDrawPhaseBackBuffer = 64,
    kDrawPhase65 = 65,
    kDrawGhost = 68,
    kDrawExtraAttackScreen = 69,
    kDrawAsciiPass3 = 73,
    kDrawAsciiPass2 = 82,
    kDrawAsciiPass4 = 83,
    kDrawStageClear = 84,
    kDrawEnding = 85,
    kDrawLoading = 86,
    kDrawTitle = 87,
    kDrawHelp = 90,
    kDrawTrophy = 91,
    kDrawMenu = 92,
    kDrawPause = 93,
    kDrawFrameRate = 94,
    kDrawAsciiPass0 = 100,
    kDrawFadeEndOfRun = 101, // the full-screen fade at the end of a story run
    kDrawFadeTop = 103,      // full-screen fades of the menus, endings and demonstration play
    kDrawPhaseEnd = 104,
};

// The supervisor's ten render-phase draw hooks, in chain order.
inline constexpr int kRenderPhasePriorities[10] = {
    kDrawPhaseClear, kDrawPhasePlayfield,    kDrawPhasePlayfield2, kDrawPhase25, kDrawPhase26,
    kDrawPhase47,    kDrawPhasePlayfieldEnd, kDrawPhaseBackBuffer, kDrawPhase65, kDrawPhaseEnd};

// The sprite manager's 46 draw-layer passes, in chain order; the layer each
// pass draws is the sprite engine's business (its pass table has the same
// order).
inline constexpr int kSprtLayerPassPriorities[46] = {
    5,  7,  9,  10, 11, 13, 16, 18, 20, 21, 22, 24, 27, 28, 33, 34, 37, 40, 43, 46, 49, 50,  58,
    60, 61, 62, 63, 66, 67, 70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 96, 97, 98, 99, 101, 102};

// What the frame relies on.
static_assert(kCalcSupervisor < kCalcInput && kCalcInput < kCalcNetworkSend,
              "input is read after the supervisor and before the network sends it");
static_assert(kCalcNetworkSend < kCalcSprtUiLists && kCalcSprtUiLists < kCalcGame,
              "a lagging rival holds the game back; UI sprites tick before play");
static_assert(kCalcGame < kCalcCpu && kCalcCpu < kCalcReplay && kCalcReplay < kCalcPlayer,
              "the game task can freeze play; the CPU writes the input the replay "
              "recorder turns into the game word the player reads");
static_assert(kCalcAscii < kCalcGame, "texts printed by play live for the frame they are made");
static_assert(kCalcScreenEffect < kCalcPlayer, "shakes are set before the playfields move");
static_assert(kCalcPlayer < kCalcEnemy && kCalcEnemy < kCalcLaser && kCalcLaser < kCalcBullet &&
                  kCalcBullet < kCalcItem && kCalcItem < kCalcCard && kCalcCard < kCalcEffect,
              "player, then enemy scripts, then what they fired");
static_assert(kCalcEffect < kCalcFront && kCalcFront < kCalcSprtGameLists &&
                  kCalcSprtGameLists < kCalcStageClear,
              "game sprites tick after every task of play has steered them");

static_assert(kDrawPhaseClear < kDrawGame && kDrawGame < kDrawBackground,
              "the frame starts cleared, then the stage background");
static_assert(kDrawPhasePlayfield < kDrawEnemy && kDrawBomb < kDrawPhasePlayfieldEnd,
              "the playfields are drawn between their render phases");
static_assert(kDrawEnemy < kDrawPlayer && kDrawPlayer < kDrawLaser && kDrawLaser < kDrawBullet,
              "bullets over lasers over the player over enemies");
static_assert(kDrawPhasePlayfieldEnd < kDrawSmallScore && kDrawSmallScore < kDrawFrontOverlay,
              "the head-up display over the playfields");
static_assert(kDrawPhaseBackBuffer < kDrawGhost && kDrawFrameRate < kDrawAsciiPass0 &&
                  kDrawAsciiPass0 < kDrawPhaseEnd,
              "screen-wide work after the back buffer becomes the target");

namespace frameorder {
constexpr bool ascending(const int* p, int n)
{
    for (int i = 1; i < n; ++i)
        if (p[i - 1] >= p[i])
            return false;
    return true;
}
} // namespace frameorder
static_assert(frameorder::ascending(kRenderPhasePriorities, 10) &&
              frameorder::ascending(kSprtLayerPassPriorities, 46));
static_assert(kSprtLayerPassPriorities[0] > kDrawPhaseClear &&
                  kSprtLayerPassPriorities[45] < kDrawPhaseEnd,
              "every sprite layer is drawn inside the frame's render phases");
