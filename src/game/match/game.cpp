// The game task's build-up on the shared worker and its teardown.
#include "game/match/game.h"
#include "game/net/network.h"
#include "core/attach.h"

#include "core/device.h"
#include "core/frameorder.h"
#include "core/lock.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/field/effect.h"
#include "game/base/fps.h"
#include "game/match/front.h"
#include "game/base/gametables.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/base/scenes.h"
#include "game/base/render.h"
#include "game/field/smallscore.h"
#include "game/player/ability.h"
#include "game/player/aura.h"
#include "game/stage/background.h"
#include "game/player/bomb.h"
#include "game/field/bullet.h"
#include "game/player/card.h"
#include "game/player/cpu.h"
#include "game/player/extraattack.h"
#include "game/player/ghost.h"
#include "game/field/laser.h"
#include "game/base/pauselink.h"
#include "game/player/player.h"
#include "game/base/score.h"
#include "game/match/stageclear.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/base/ascii.h"

#include <cstdio>
#include <new>

// Builds a game on a worker thread and later takes it apart. The constructor publishes the object
// and registers its nodes disabled, createGameInf starts the worker, and build() sets up the
// status records before creating the tasks that read them, enabling the nodes as its last act or
// through fail(). The destructor first makes a running build give up, then deletes the tasks and
// unregisters the nodes. Flags in g_gameData.gameFlags link one game to the next: teardownScene
// sets some of them for the coming scene, and the next build reads them to decide which lives,
// rounds, enemy managers and music carry over.
GameInf* g_gameInf = nullptr;

// ---- what the rooms of play ask of the game task (game/base/matchlink.h) -------

bool gameExists()
{
    return g_gameInf != nullptr;
}

bool gameCalcEnabled()
{
    // The nodes are registered disabled, so this is false while the build-up runs and turns true
    // once build() or its failure path enables them. A true result therefore doesn't prove that
    // the build succeeded.
    return g_gameInf && g_gameInf->calcNode && (g_gameInf->calcNode->flags & kNodeEnabled);
}

bool gameIsReplay()
{
    return g_gameInf && g_gameInf->mode == kGameReplay;
}

int32_t gameMusic()
{
    // The result is -1 both when no game exists and when the game has not picked a music record,
    // as in a demo, where startMusic returns early.
    return g_gameInf ? g_gameInf->currentMusic : -1;
}

void setGameScriptWord(int32_t n)
{
    // Without a game the word is dropped, not kept for the next one; a new GameInf starts with
    // scriptWord at 0.
    if (g_gameInf)
        g_gameInf->scriptWord = n;
}

void startGameCutIn(int32_t frames)
{
    if (g_gameInf)
        g_gameInf->cutInFrames = frames;
}

void judgeGameRound()
{
    if (g_gameInf)
        g_gameInf->judgeRound();
}

namespace {

// The side whose character's world and theme a versus match uses; kept
// across the games of one match.
int g_vsBackgroundSide = 0;

constexpr int kTransitionScript = 141;

} // namespace

// --- Set-up of the status records -----------------------------------------------

GameSetupInf selectStageRow(GameDataInf& data)
{
    GameStatusInf& gs = data.status;
    GameSetupInf s{};
    s.stage = gs.getStage();
    s.difficulty = gs.getDifficulty();
    s.gameMode = gs.getGameMode();
    // Mode 2 takes the row of stage 0 whatever stage the status holds, so only the difficulty
    // picks its parameters. In the other modes both stage and difficulty count.
    s.row = gametables::stageRow(s.gameMode == 2 ? 0 : s.stage, s.difficulty);
    return s;
}

// Lays down the same starting values for both sides, several of them provisional. setUpSides,
// which must run after this, replaces the barrier values and sets the bombs again, and build()
// later raises power from 0 to 200.
void setUpSideDefaults(GameDataInf& data)
{
    for (int i = 0; i < 2; ++i) {
        SideStatusInf& s = data.status.sides[i];
        s.power = 0;
        s.powerMax = 400;
        s.powerStep = 100;
        s.gaugeLevel1 = 400;
        s.skillThreshold = 1000;
        s.exThreshold = 1700;
        s.bossThreshold = 2500;
        s.reserved108 = 3;
        s.setBombs(3);
        s.level = 0;
        clampStatusField(s.level, 0, clampStatusField(s.levelCap, 0, 200));
        s.lifePieces = 0;
        s.reserved92 = 0;
        s.bombPieces = 0;
        s.graze = 0;
        s.spiritContactGuard = 0;
        s.barrierA = 600;
        s.barrierB = 300;
        s.wolfBoost = s.otterBoost = s.eagleBoost = 0;
        s.wolfWeaken = s.otterWeaken = s.eagleWeaken = 0;
        s.wolfContactGuard = s.otterContactGuard = s.eagleContactGuard = 0;
        s.nearDamageBonus = 0;
        s.slowBulletFlag = s.bombPieceOnRelease = s.barrierClearFlag = 0;
        s.side = i;
    }
}

void setUpRules(GameDataInf& data)
{
    GameStatusInf& gs = data.status;
    gs.reserved2528 = 1000000;
    gs.reserved2532 = 1000000;
    gs.reserved2536 = 10000000;
    // Limit and remaining time start equal, both taken from the versus rules, so a game begins
    // with its full time.
    gs.timeLimit = gs.timeLeft = gametables::timeLimitOf(gs.vsRules);
    data.menuWord = 5;
    gs.roundsToWin = gametables::roundsToWinOf(gs.vsRules);
}

// Applies each side's own rules over the defaults. It reads the stage-cleared, continued and
// versus-continues flags, so it has to run before build() clears the first two near its end.
void setUpSides(GameDataInf& data, const GameSetupInf& setup)
{
    GameStatusInf& gs = data.status;
    const uint32_t flags = data.gameFlags;
    const bool story = setup.gameMode == 0;
    for (int i = 0; i < 2; ++i) {
        SideStatusInf& s = gs.sides[i];
        s.bombsCap = 7;
        s.setBombs(3);
        const int32_t lives = gametables::livesOf(gs.sideRules[i]);
        s.livesCap = lives;
        // A cleared stage hands side 0's lives on to the next one.
        const bool keep =
            story && i == 0 && (flags & kGameFlagStageCleared) && !(flags & kGameFlagContinued);
        // Lives are refilled except for side 0 of a story whose last stage was cleared without a
        // continue. Leaving such a stage with 2 lives means starting the next one with 2, while
        // livesCap is still taken afresh from the rules.
        if (!keep)
            s.lives = lives;
        const int barrier = gametables::barrierIndexOf(gs.sideRules[i]);
        s.barrierA = gametables::kBarrierA[barrier];
        s.barrierB = gametables::kBarrierB[barrier];
        clampStatusField(s.barrierA, 0, 60000);
        clampStatusField(s.barrierB, 0, 60000);
        // Rounds already won survive only while a versus match goes on; in every other case the
        // count starts from 0.
        if (!(flags & kGameFlagVsContinues))
            s.roundsWon = 0;
        s.misses = s.skillCount = s.exAttackCount = s.bossAttackCount = 0;
        s.level = 0;
        clampStatusField(s.level, 0, clampStatusField(s.levelCap, 0, 200));
        s.levelCap = 200;
        if (story) {
            s.exAttackLevel = i == 0 ? 0 : setup.row[gametables::kRowCpuExLevel];
            s.bossAttackLevel = i == 0 ? 0 : setup.row[gametables::kRowCpuBossLevel];
        } else if (!(flags & kGameFlagVsContinues)) {
            s.exAttackLevel = s.bossAttackLevel = gametables::vsAttackLevel(setup.difficulty);
        } else {
            // From the second game of a match on, both attack levels drop by two instead of
            // returning to the difficulty's value. A level read as 5 becomes 3; a level read as 1
            // becomes -1, which the clamp below lifts to 0.
            s.exAttackLevel = s.getExAttackLevel() - 2;
            s.bossAttackLevel = s.getBossAttackLevel() - 2;
        }
        clampStatusField(s.exAttackLevel, 0, 7);
        clampStatusField(s.bossAttackLevel, 0, 7);
        s.hitRadiusPercent = s.chargeRate = s.rateB = s.rateC = s.rateD = 100;
    }
}

int vsBackgroundSide()
{
    return g_vsBackgroundSide;
}

int chooseVsBackground(GameDataInf& data, RandInf& rand)
{
    GameStatusInf& gs = data.status;
    // The low bit of the draw gives side 0 or 1. When the match goes on nothing is drawn, so the
    // number of values taken from the generator differs between a first game and a later one.
    if (!(data.gameFlags & kGameFlagVsContinues))
        g_vsBackgroundSide = static_cast<int>(rand32(rand) & 1);
    const int side = g_vsBackgroundSide;
    gs.setBackground(gametables::characterWorld(gs.sides[side].getCharacter()));
    return side;
}

// Must follow setUpSides: in story mode it replaces side 1's level of 0 and cap of 200 with the
// stage row's values, and the reverse order would wipe them out again.
void setUpRanks(GameDataInf& data, const GameSetupInf& setup)
{
    GameStatusInf& gs = data.status;
    const int32_t* row = setup.row;
    // The maximum is stored and clamped before the rank, because it is the rank's upper bound.
    // With a row maximum of 120 and a start of 150, rankStart keeps 150 but rank begins at 120.
    gs.rankMax = row[gametables::kRowRankMax];
    clampStatusField(gs.rankMax, 0, 200);
    gs.rankStart = row[gametables::kRowRankStart];
    clampStatusField(gs.rankStart, 0, 200);
    gs.rank = row[gametables::kRowRankStart];
    clampStatusField(gs.rank, 0, gs.rankMax);
    gs.rankInterval = row[gametables::kRowRankInterval];
    // The lower bound is 1 and not 0, so a row entry of 0 still gives an interval of at least one.
    clampStatusField(gs.rankInterval, 1, 59940);
    if (setup.gameMode == 0) {
        SideStatusInf& cpu = gs.sides[1];
        cpu.level = row[gametables::kRowCpuLevel];
        clampStatusField(cpu.level, 0, clampStatusField(cpu.levelCap, 0, 200));
        cpu.levelCap = row[gametables::kRowCpuLevelCap];
        clampStatusField(cpu.levelCap, 0, 200);
    }
}

// --- Construction and the build-up ----------------------------------------------

GameInf::GameInf(int m)
{
    g_screenState = 0;
    // Direct3D drops the video memory copies of managed resources here and uploads them again when
    // they are next used, so the new game's textures don't compete with those of the last scene.
    if (g_mother.device)
        g_mother.device->EvictManagedResources();
    timerSet(frameTimer, 0);
    timerSet(roundTimer, 0);
    playFlags = kPlayBuilding;
    // Hands out a pointer into this object, which is why the destructor binds null before the
    // memory goes away.
    bindPlayFlags(&playFlags);
    // Published inside the constructor because the worker's routine receives no argument and finds
    // the game through this pointer. It has to be set before createGameInf starts the thread.
    g_gameInf = this;
    mode = m;
    // The build-up runs beside the main thread, whose screen shakes and
    // sprite scripts draw from the aux generator every frame: seeded on the
    // worker, the match would start from however many draws the main thread
    // made before the worker got there (a shake left by the last game's bomb
    // changed the background and the wave order). Seeded here, before the
    // worker starts, it starts from the state the scene change found.
    {
        LockGuard lock(kLockRandom);
        rand = RandInf{g_randAux.state, 0};
    }
    // Registered now and disabled: even a build-up that fails at its first
    // step enables them, and the first frame turns the failure into a quit.
    calcNode = newCalcNode(&GameInf::update, kCalcGame, this);
    drawNode = newDrawNode(&GameInf::draw, kDrawGame, this);
}

GameInf* createGameInf(int mode)
{
    // The old game's destructor stops the shared worker and clears g_gameInf. Run after the new
    // constructor instead, it would delete the new game, because g_gameInf would already point to
    // it.
    deleteGameInf();
    GameInf* g = new (std::nothrow) GameInf(mode);
    // When the allocation fails no thread is started and the caller gets null.
    if (g) {
        // Here, on the main thread, and not on the building thread: what
        // attaches here must see it in the same frame on every machine, and
        // the building thread starts whenever the system schedules it.
        matchBuildStarts();
        startWorkerThread(&gameInitThread);
    }
    return g;
}

// Attachment point: the start of the build-up, when only the mode and the
// building flag are set.
void matchBuildStarts()
{
    VEMO_ATTACH_PAD();
}

[[gnu::noinline]] unsigned __stdcall gameInitThread(void*)
{
    GameInf* g = g_gameInf;
    return g && g->build() == 0 ? 0 : static_cast<unsigned>(-1);
}

bool GameInf::quitRequested() const
{
    return cancelBuild.load() || (g_mother.runFlags & (kRunQuit | kRunQuit2)) != 0;
}

// Common exit of every failed build step. Tasks already created stay where they are for the
// destructor to delete, and the -1 lets build() return this call's result directly.
int GameInf::fail()
{
    playFlags |= kPlayBuildFailed;
    enable();
    return -1;
}

// A sprite file still making its textures: the main thread finishes it first.
bool GameInf::waitForSprites()
{
    for (;;) {
        bool loading = false;
        for (int slot = 0; g_sprtCtrl && slot < SprtCtrlInf::kGroupSlots; ++slot) {
            const SprtGroupInf* g = g_sprtCtrl->group(slot);
            // A file counts as loading only while it has textures pending and has not failed;
            // without the second test a broken file would hold the build here until a quit.
            loading = loading || (g && g->pending.load() > 0 && !g->failed.load());
        }
        if (!loading)
            return true;
        if (quitRequested())
            return false;
        Sleep(1);
    }
}

// Polls side 0's ability task only. A missing or unloaded task fails the build at once, and a quit
// request is tested before readiness, so it wins even when the task has just become ready.
bool GameInf::waitForAbility()
{
    for (;;) {
        const AbilityInf* a = sideTaskRow(0)->ability;
        if (!a || !a->loaded || quitRequested())
            return false;
        if (a->ready)
            return true;
        Sleep(1);
    }
}

// Waits in two stages: first for pending sound loads, which can include the theme startMusic has
// just requested, then for the effects of both sides. An effect task that is missing or has failed
// ends the build, and both loops give up on a quit request.
bool GameInf::waitForMusicAndEffects()
{
    while (g_soundCtrl.hasPendingLoad()) {
        if (quitRequested())
            return false;
        Sleep(16);
    }
    for (;;) {
        bool ready = true;
        for (int s = 0; s < 2; ++s) {
            const EffectInf* e = sideTaskRow(s)->effect;
            if (!e || e->hasFailed())
                return false;
            ready = ready && e->isLoaded();
        }
        if (ready)
            return true;
        if (quitRequested())
            return false;
        Sleep(1);
    }
}

// Returns -1 at the first task that cannot be made, leaving the earlier ones in their side's row
// for teardownSide and the destructor to release.
int GameInf::buildSides()
{
    const uint32_t flags = g_gameData.gameFlags;
    const bool keepManagers = (flags & (kGameFlagFollowOn | kGameFlagContinued)) != 0;
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        if (!BulletInf::create(s) || !ItemInf::create(s) || !LaserInf::create(s) ||
            !SmallScoreInf::create(s))
            return -1;
        if (AbilityInf* a = row->ability) {
            a->cardsOnRemove();
            a->cardsOnEventA();
        }
        // Must agree with the destructor, which leaves the enemy managers alive under the same two
        // flags. A surviving manager is reset for reuse; a side without one gets a new manager
        // even in a follow-on game.
        if (keepManagers && row->enemyCtrl) {
            EnemyCtrlInf* m = row->enemyCtrl;
            m->flags &= ~1u;
            m->resetList();
        } else {
            // Each side plays against the script of the rival's character.
            const int rival = row == sideTaskRow(0) ? 1 : 0;
            char name[16];
            // The number is padded to two digits: if side 1 plays character 3, side 0's manager is
            // made from "pl03.ecl".
            std::snprintf(name, sizeof name, "pl%.2d.ecl",
                          gametables::boundCharacter(getSideStatus(rival)->getCharacter()));
            if (!EnemyCtrlInf::create(s, name))
                return -1;
        }
        if (!BombInf::create(s) || !CardInf::create(s))
            return -1;
    }
    return 0;
}

void GameInf::startMusic()
{
    GameDataInf& data = g_gameData;
    const uint32_t flags = data.gameFlags;
    if (flags & kGameFlagDemo)
        return;
    // Music is kept only when the 40 flag is set and the 20 flag is clear; with both set the
    // comparison fails and the music stops. A versus match that goes on skips the stop as well.
    const bool keepMusic = (flags & (kGameFlagMusic20 | kGameFlagMusic40)) == kGameFlagMusic40;
    if (!keepMusic && !(flags & kGameFlagVsContinues))
        stopBgm();
    if (data.status.getGameMode() == 2) {
        // Relies on chooseVsBackground having run earlier in build(), so that the theme belongs to
        // the same character as the world.
        const int side = g_vsBackgroundSide;
        currentMusic = gametables::characterTheme(data.status.sides[side].getCharacter());
        loadBgm(gametables::music(currentMusic).baseName);
    }
}

// Runs on the worker while the main thread keeps drawing. The order matters throughout: status
// records come before the tasks, `rand` is seeded before its first draw, and the carry-over flags
// are cleared only after their last reader. Each failure leaves through fail(), so the nodes end
// up enabled either way.
int GameInf::build()
{
    GameDataInf& data = g_gameData;
    GameStatusInf& gs = data.status;
    if (g_fpsInf)
        g_fpsInf->resetClock();
    netFrame = 0;
    NetworkInf* net = gs.isOnlineVersus() ? g_networkInf : nullptr;
    if (net) {
        LockGuard lock(kLockNetwork);
        net->gameFrame = nullptr;
        net->setSyncStep(3);
        net->syncCountdown = NetworkInf::kSyncFrames;
        // Must come before the seed is read on the next statement; otherwise the match generator
        // would start from a value the exchange had not yet replaced.
        applyNetworkSeeds();
        // The exchanged aux seed, read from the seed generator: the main
        // thread's draws move only the other one it was stored in.
        rand = RandInf{g_randAuxSeed.state, 0};
    }
    if (net) {
        // No exchange while the match is built: the frame loop resumes it.
        LockGuard lock(kLockNetwork);
        net->exchangeSuspended = 1;
    }
    ++netFrame;
    playFlags |= kPlayBuilding;
    if (!waitForSprites())
        return fail();
    if (isNextStage())
        Sleep(60);
    requestFrameSprtInterrupt(0, 2, true);
    setGameSpeed(1.0f);
    playFlags &= ~(kPlayFrozenByStageEnd | kPlayEndOfRun | kPlayRoundEndShown);
    gs.bgmFrames = gs.bgmFrames2 = 0;
    if (!waitForAbility())
        return fail();

    for (int s = 0; s < 2; ++s)
        sideTaskRow(s)->status = getSideStatus(s);
    const GameSetupInf setup = selectStageRow(data);
    gs.missTotal = 0;
    gs.reserved2524 = 0;
    setUpSideDefaults(data);
    setUpRules(data);
    setUpSides(data, setup);
    // The enemy scripts' process-wide words go on only within a match (its
    // next round, the story's next stage or a continue).
    const uint32_t goesOn = setup.gameMode == 2 ? uint32_t{kGameFlagVsContinues}
                                                : kGameFlagStageCleared | kGameFlagContinued;
    if (!(data.gameFlags & goesOn))
        resetEnemyGlobals();
    // Takes its draw before the random bytes further down do. Moving either one, or adding a draw
    // between them, changes the background and every byte that follows for a given seed.
    if (setup.gameMode == 2)
        chooseVsBackground(data, rand);
    gs.world = gametables::boundWorld(gs.world);

    if (!FrontInf::create())
        return fail();
    const int chara = gs.sides[0].getCharacter();
    // A replay passes by this and the play count below, so watching one does not alter the
    // player's records.
    if (mode == kGamePlay)
        markStageStarted(chara, setup.difficulty, gs.stage);
    data.hiScore = getTopScore(chara, setup.difficulty);
    data.hiScoreContinues = getTopExtra(chara, setup.difficulty);
    // The continued flag is set by the retry branch of teardownScene after it has raised the
    // count. Without the flag, as when a retry stays on the starting stage, the count goes back to
    // 0.
    if (!(data.gameFlags & kGameFlagContinued))
        gs.continues = 0;
    gs.sides[0].score = 0;
    gs.practiceSpell = -1;
    setUpRanks(data, setup);

    // The player logs why it could not be made; a game without one of its
    // sides cannot be played, so the build-up ends through the failure path.
    if (!PlayerInf::create(0) || !PlayerInf::create(1))
        return fail();
    data.gameFlags &= ~kGameFlagHiScore;
    gs.sides[0].power = gs.sides[1].power = 200;
    if (mode == kGamePlay)
        countPlay(chara);
    config = g_mother.config;

    if (createReplay() != 0)
        return fail();
    char stage[16];
    // World files count from 1 and the status from 0, so world 0 loads "world01.std".
    std::snprintf(stage, sizeof stage, "world%.2d.std", gametables::boundWorld(gs.world) + 1);
    if (!BackGroundInf::create(stage))
        return fail();
    if (createPause() != 0 || buildSides() != 0 || !GhostCtrlInf::create())
        return fail();
    saveScoreFiles();
    startMusic();
    if (g_fpsInf)
        g_fpsInf->resetGameTotals();
    timerSet(frameTimer, 0);
    // Each entry keeps the low eight bits of one draw, a value from 0 to 255.
    for (int32_t& b : gs.randomBytes)
        b = static_cast<int32_t>(rand32(rand) & 0xFF);
    if (!waitForMusicAndEffects())
        return fail();
    musicDelay = 60;
    playFlags &= ~kPlayBuilding;
    // These two describe how this game was entered and have been used by now: for lives, enemy
    // globals, continues and managers. Left set, they would make the next game look like a
    // continuation too. The versus-continues and follow-on flags are not touched here.
    data.gameFlags &= ~(kGameFlagStageCleared | kGameFlagContinued);
    g_screenEffectsStop = 0;
    clearPhaseHooks();
    for (int sprite : {0, 2, 4})
        requestFrameSprtInterrupt(sprite, 2, false);
    if (mode == kGamePlay)
        startPlayClock();
    // Comes after the building flag is cleared, because from here the main thread may call update
    // and draw at any frame and has to find every task in place.
    enable();
    if (g_fpsInf)
        g_fpsInf->resetClock();
    return 0;
}

// --- Teardown -------------------------------------------------------------------

void deleteGameInf()
{
    g_screenState = 0;
    // The destructor clears g_gameInf itself, so a second call deletes null and does nothing.
    delete g_gameInf;
}

// Sets the carry-over flags and settles the cards for the scene that comes next. The destructor
// calls it before it deletes anything, since the choice to keep the enemy managers, the music and
// the clear colour all depend on these flags.
void GameInf::teardownScene(int next)
{
    auto forAbility = [](auto f) {
        for (int s = 0; s < 2; ++s)
            if (AbilityInf* a = sideTaskRow(s)->ability)
                f(*a);
    };
    GameDataInf& data = g_gameData;
    switch (next) {
    case kSceneNewStory:
    case kSceneNewReplay:
    case kSceneNextVersus:
        forAbility([](AbilityInf& a) { a.dropUnkeptCards(); });
        if (g_asciiInf)
            g_asciiInf->showLoadingMark(nullptr);
        if (next == kSceneNextVersus)
            data.gameFlags |= kGameFlagVsContinues;
        data.gameFlags |= kGameFlagFollowOn;
        break;
    case kSceneTitle:
    case kSceneTitleCards:
        if (g_asciiInf)
            g_asciiInf->showLoadingMark(nullptr);
        forAbility([](AbilityInf& a) { a.releaseSprites(); });
        break;
    case kSceneRetry: {
        if (g_asciiInf)
            g_asciiInf->showLoadingMark(nullptr);
        GameStatusInf& gs = data.status;
        clampStatusField(gs.startStage, 0, 999);
        // A retry counts as a continue only when play had moved beyond the starting stage. The
        // count stops at 9: 8 becomes 9, and 9 stays 9.
        if (gs.startStage != gs.stage) {
            gs.continues = gs.getContinues() + 1 > 9 ? 9 : gs.getContinues() + 1;
            data.gameFlags |= kGameFlagContinued;
        }
        data.gameFlags |= kGameFlagFollowOn;
        break;
    }
    case kSceneAltExit:
        if (AbilityInf* a = sideTaskRow(0)->ability)
            a->releaseSprites();
        break;
    default:
        break;
    }
}

// Attachment point: in the middle of the teardown, right after a side's
// player is gone and its slot cleared.
void playerDropped()
{
    VEMO_ATTACH_PAD();
}

namespace {

void dropPlayer(SideTaskRow* row)
{
    delete row->player;
    row->player = nullptr;
    playerDropped();
}

} // namespace

// Every row pointer is set to null straight after its delete, because the rows outlive the game
// and other tasks look each other up through them. Deleting a pointer that is already null does
// nothing, so a half-built side can pass through here.
void GameInf::teardownSide(int s)
{
    SideTaskRow* row = sideTaskRow(s);
    delete row->auraCtrl;
    row->auraCtrl = nullptr;
    delete row->hitCtrl;
    row->hitCtrl = nullptr;
    delete row->cpu;
    row->cpu = nullptr;
    delete row->extraAttack;
    row->extraAttack = nullptr;
    dropPlayer(row);
    g_padState[s].systemOnly = 0;
    delete row->bullet;
    row->bullet = nullptr;
    delete row->item;
    row->item = nullptr;
    delete row->laser;
    row->laser = nullptr;
    deleteSmallScore(s);
}

GameInf::~GameInf()
{
    // A build-up still running ends first: its waits give up.
    cancelBuild = 1;
    // Nothing may be deleted before this call, because the worker could still be creating tasks or
    // writing to this object. The cancel flag set above only shortens the polling waits; a build
    // step already under way runs on to its end.
    stopWorkerThread();
    if (NetworkInf* net = g_networkInf) {
        applyNetworkSeeds();
        LockGuard lock(kLockNetwork);
        net->exchangeSuspended = 1;
        net->gameFrame = nullptr;
    }
    // Both running generators are restarted from their seed generators, so the draws made during
    // this game don't decide the state the next scene begins with.
    g_randGame.state = rand16(g_randGameSeed);
    g_randAux.state = rand16(g_randAuxSeed);
    GameDataInf& data = g_gameData;
    if (!(data.gameFlags & kGameFlagStageCleared) && g_mother.textAnm) {
        SprtID t;
        static_cast<SprtGroupInf*>(g_mother.textAnm)
            ->createSprt(&t, kTransitionScript, nullptr, 0.0f, -1, 0, nullptr);
        // The sprite's id is stored outside the game, so the transition can outlast this object. A
        // cleared stage makes none.
        g_mother.transitionSprt = t.value;
    }
    if (g_scoreInf)
        saveScoreFiles();
    setGameSpeed(1.0f);
    clearPhaseHooks();
    teardownScene(g_mother.nextScene);

    deleteReplay();
    delete g_backGroundInf;
    destroyPause();
    delete g_frontInf;
    for (int s = 0; s < 2; ++s)
        teardownSide(s);
    // Read after teardownScene, which may just have set the follow-on or continued flag; read any
    // earlier, it would destroy managers that the next game expects to reuse.
    const bool keepManagers = (data.gameFlags & (kGameFlagFollowOn | kGameFlagContinued)) != 0;
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        if (!keepManagers)
            EnemyCtrlInf::destroySide(s);
        else if (row->enemyCtrl)
            row->enemyCtrl->clearAll();
        if (row->effect)
            row->effect->clearAll();
    }
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        delete row->bomb;
        row->bomb = nullptr;
        delete row->card;
        row->card = nullptr;
    }
    delete g_ghostCtrl;
    // The nodes hold a pointer to this object as their owner, so they must leave the chain before
    // the destructor ends.
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = drawNode = nullptr;
    if (g_gameInf == this)
        g_gameInf = nullptr;
    bindPlayFlags(nullptr);
    const uint32_t flags = data.gameFlags;
    // Music plays on into the next game of a match or the next stage, and a demo leaves it alone.
    // Otherwise it stops and the stream name is emptied.
    if (!(flags & (kGameFlagVsContinues | kGameFlagStageCleared | kGameFlagDemo))) {
        stopBgm();
        g_soundCtrl.streamName[0] = 0;
    }
    g_soundCtrl.pauseSoundEffects();
    // The value is in alpha-red-green-blue order: opaque black when play ends, and fully
    // transparent black when another game follows.
    g_mother.clearColor = (flags & kGameFlagFollowOn) ? 0 : 0xff000000;
    deleteStageClear();
}
