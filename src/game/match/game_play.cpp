// The game task frame by frame: the online wait, the round start, the end of
// a story run and of demonstration play, the score roll-up, the generators,
// cut-ins, the music after a pause, the versus time limit and the judging of
// a round.
#include "game/match/game.h"

#include "core/device.h"
#include "core/frameorder.h"
#include "core/lock.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/ascii.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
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
#include "game/net/network.h"
#include "game/base/pauselink.h"
#include "game/player/player.h"
#include "game/base/score.h"
#include "game/match/stageclear.h"
#include "game/base/status.h"

namespace {

constexpr uint64_t kMaxRollStep = 578910;
constexpr uint32_t kDemoButtons = 0x8010f;
constexpr uint32_t kConfirmButtons = kButtonShot | kButtonEnter;
constexpr int kDemoFadeFrame = 3540;
constexpr int kDemoEndFrame = 3600;
// The story music is not restarted after a pause from this event on.
constexpr int kMusicKeptEvent = 43;
// The ability-card files, whose sprites go at every round start.
constexpr int kCardFileSlots[2] = {58, 59};

int titleScene()
{
    return (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneTitle;
}

void endTransitionSprt()
{
    interruptSprt(g_mother.transitionSprt, 1);
}

void enableTask(TaskInf* t)
{
    if (t)
        t->enable();
}

bool musicKept(uint32_t gameFlags)
{
    return (gameFlags & (kGameFlagMusic20 | kGameFlagMusic40)) == kGameFlagMusic40;
}

// Sprites made by the build-up draw from the generators on every frame it
// takes, and a busy machine takes more of them. The states are reseeded each
// play frame, but the draw counts would carry the build-up's length into the
// first frame's digest: play counts its draws from its own first frame.
void forgetBuildUpDraws()
{
    LockGuard lock(kLockRandom);
    for (RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
        r->calls = 0;
}

void advanceGenerators()
{
    g_randGame.state = rand16(g_randGameSeed);
    g_randAux.state = rand16(g_randAuxSeed);
}

} // namespace

void rollShownScore(uint64_t target, uint64_t& shown, uint64_t& step)
{
    if (shown == target)
        return;
    // A shown score above the target (a new game's score starts lower)
    // snaps to it rather than wrapping the unsigned distance.
    if (shown > target) {
        shown = target;
        step = 0;
        return;
    }
    const uint64_t left = target - shown;
    uint64_t d = left / 32;
    if (d < 1)
        d = 1;
    if (d > kMaxRollStep)
        d = kMaxRollStep;
    if (step < d)
        step = d;
    if (step > left)
        step = left;
    shown += step;
    if (shown == target)
        step = 0;
}

void startPlayClock()
{
    if (g_gameInf && g_gameInf->mode == kGamePlay)
        g_gameData.playClockStart = getClockSeconds();
}

void addPlayTime()
{
    const int next = g_mother.nextScene;
    if (!g_gameInf || g_gameInf->mode != kGamePlay || next == -1 || next == kSceneQuit)
        return;
    const double now = getClockSeconds();
    const double elapsed = now - g_gameData.playClockStart;
    // Booked in hundredths of a second, kept in frames.
    if (elapsed >= 0.0) {
        const uint64_t hundredths = static_cast<uint64_t>(elapsed * 100.0);
        addPlayFrames(getSideStatus(0)->getCharacter(), hundredths * 60 / 100);
    }
    g_gameData.playClockStart = now;
}

int GameInf::draw(void*)
{
    if (g_sprtCtrl)
        g_sprtCtrl->stats = SprtDrawStatsInf{};
    return kChainNext;
}

void GameInf::judgeRound()
{
    if (playFlags & kPlayRoundOver)
        return;
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        if (row->enemyCtrl)
            row->enemyCtrl->killAllEnemies();
        if (row->bullet)
            row->bullet->cancelAll(0);
        if (row->laser)
            row->laser->cancelAll(1);
    }
    GameStatusInf& gs = g_gameData.status;
    SideStatusInf& a = gs.sides[0];
    SideStatusInf& b = gs.sides[1];
    const int l0 = a.getLives(), l1 = b.getLives();
    int winner = -1;
    if (l0 <= 0 || l1 <= 0) {
        if (l0 <= 0 && l1 <= 0) {
            playFlags |= kPlayFlawless | kPlayByJudgement;
        } else {
            winner = l0 <= 0 ? 1 : 0;
            if (winner)
                playFlags |= kPlaySide1Won;
            else
                playFlags &= ~kPlaySide1Won;
            const bool flawless = clampStatusField(gs.sides[winner].misses, 0, 999) == 0;
            playFlags &= ~(kPlayFlawless | kPlayByJudgement);
            if (flawless)
                playFlags |= kPlayFlawless;
        }
    } else {
        playFlags |= kPlayByJudgement;
        playFlags &= ~kPlayFlawless;
        const int m0 = clampStatusField(a.misses, 0, 999), m1 = clampStatusField(b.misses, 0, 999);
        const int x0 =
            clampStatusField(a.exAttackCount, 0, 999) + clampStatusField(a.bossAttackCount, 0, 999);
        const int x1 =
            clampStatusField(b.exAttackCount, 0, 999) + clampStatusField(b.bossAttackCount, 0, 999);
        const int g0 = a.getGaugeMax(), g1 = b.getGaugeMax();
        if (m0 != m1)
            winner = m0 < m1 ? 0 : 1;
        else if (x0 != x1)
            winner = x0 > x1 ? 0 : 1;
        else if (g0 != g1)
            winner = g0 > g1 ? 0 : 1;
        if (winner < 0)
            playFlags |= kPlayFlawless | kPlayByJudgement;
        else if (winner)
            playFlags |= kPlaySide1Won;
        else
            playFlags &= ~kPlaySide1Won;
    }
    if (winner >= 0) {
        SideStatusInf& w = gs.sides[winner];
        w.roundsWon = w.getWins() + 1 > 9 ? 9 : w.getWins() + 1;
    }
    timerSet(roundTimer, 0);
    playFlags |= kPlayRoundOver;
}

int GameInf::beginPlay()
{
    playFlags |= kPlayRoundStarted;
    if (playFlags & kPlayBuildFailed) {
        stopWorkerThread();
        g_mother.nextScene = (g_mother.runFlags & kRunAltExit) ? kSceneAltExit : kSceneQuit;
        return 1;
    }
    enableTask(g_backGroundInf);
    // No previous stage's background is kept: the stage-to-stage transition
    // never starts.
    playFlags &= ~kPlayStageTransition;
    if (g_sprtCtrl)
        for (int slot : kCardFileSlots)
            if (SprtGroupInf* g = g_sprtCtrl->group(slot))
                g_sprtCtrl->deleteSprtsOfGroup(g);
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        if (row->bullet)
            row->bullet->reset();
        if (row->player)
            row->player->resetState();
        if (row->item)
            row->item->reset();
        if (row->enemyCtrl)
            row->enemyCtrl->clearAll();
        if (row->laser)
            row->laser->deleteAllLasers();
    }
    GameStatusInf& gs = g_gameData.status;
    gs.bgmFrames = gs.bgmFrames2 = 0;
    enableReplay();
    for (int s = 0; s < 2; ++s) {
        if (EnemyCtrlInf* m = sideTaskRow(s)->enemyCtrl) {
            EnemyParamInf p;
            p.clear();
            setSprtSide(s);
            m->createEnemy("main", &p);
        }
    }
    enableTask(g_frontInf);
    enablePause();
    for (int s = 0; s < 2; ++s) {
        SideTaskRow* row = sideTaskRow(s);
        TaskInf* const order[] = {row->hitCtrl,    row->player, row->auraCtrl, row->bullet,
                                  row->enemyCtrl,  row->item,   row->laser,    row->bomb,
                                  row->smallScore, row->card,   row->effect,   row->extraAttack};
        for (TaskInf* t : order)
            enableTask(t);
        if (row->ability)
            row->ability->rebuildIcons();
        enableTask(row->cpu);
    }
    enableTask(g_ghostCtrl);
    const uint32_t flags = g_gameData.gameFlags;
    const bool versus = gs.getGameMode() == 2;
    const bool play = versus ? !(flags & kGameFlagVsContinues) : (flags & kGameFlagFollowOn) != 0;
    if (!(flags & kGameFlagDemo) && !musicKept(flags) && play && currentMusic >= 0)
        playBgm(0, gametables::music(currentMusic).musicRoom);
    g_gameData.gameFlags &= ~(kGameFlagFollowOn | kGameFlagVsContinues);
    if (g_asciiInf)
        g_asciiInf->hideLoadingMark();
    endTransitionSprt();
    return 0;
}

// While the rival has not reached the first frame: 1 holds the game.
int GameInf::onlineWait()
{
    NetworkInf* net = g_networkInf;
    if (!net)
        return 0;
    if (!(playFlags & kPlayOnlineSynced)) {
        {
            LockGuard lock(kLockNetwork);
            net->exchangeSuspended = 0;
            net->gameFrame = &netFrame;
        }
        if (waitNetworkSyncStep(4))
            return 1;
        playFlags |= kPlayOnlineSynced;
        LockGuard lock(kLockNetwork);
        net->syncCountdown = NetworkInf::kSyncFrames;
        // Each machine passes the hand-shake on a frame of its own: play
        // starts on the next one, whose words are exchanged for it.
        net->startPlay();
        return 1;
    }
    if (isRivalInRoom())
        return 0;
    // The rival left: play stops; confirm returns to the title.
    setLocalPadStates();
    ++net->rivalGoneFrames;
    const PadStateInf* menu = g_padStates[2];
    if (net->rivalGoneFrames >= 120 && menu && (menu->pressed & kConfirmButtons)) {
        if (g_asciiInf)
            g_asciiInf->hideLoadingMark();
        endTransitionSprt();
        g_mother.nextScene = titleScene();
    }
    return 1;
}

int GameInf::endOfRun()
{
    if (playFlags & kPlayPauseMenu)
        return 1;
    ++endFrame;
    if (mode == kGameReplay) {
        if (endFrame == 120)
            openSidePause(0);
        return 0;
    }
    if (endFrame == 180)
        ScreenInf::create(kScreenFadeInFull, 60, 0, 0, 0, kDrawFadeEndOfRun, 2);
    if (endFrame >= 240) {
        for (int s = 0; s < 2; ++s) {
            if (AbilityInf* a = sideTaskRow(s)->ability) {
                a->hideSprites();
                a->resetCards(1, nullptr);
            }
        }
        if (g_mother.runFlags & kRunAltExit)
            g_mother.nextScene = kSceneAltExit;
        else
            g_mother.nextScene =
                g_gameData.status.getDifficulty() == 4 ? kSceneTitleCards : kSceneEnding;
    }
    return 0;
}

void GameInf::demoPlay()
{
    const PadStateInf* p1 = g_padStates[0];
    if ((p1 && (p1->current & kDemoButtons)) ||
        (playFlags & (uint32_t{kPlayPauseMenu} | kPlayFrozen)))
        g_mother.nextScene = titleScene();
    if (frameTimer.current == kDemoFadeFrame)
        ScreenInf::create(kScreenFadeInFull, 60, 0, 0, 0, kDrawFadeTop, 2);
    if (frameTimer.current == kDemoEndFrame)
        g_mother.nextScene = titleScene();
}

void GameInf::rollScore()
{
    FrontInf* f = g_frontInf;
    if (!f)
        return;
    GameDataInf& data = g_gameData;
    rollShownScore(data.status.sides[0].score, f->shownScore, f->rollStep);
    if (data.hiScore < f->shownScore) {
        data.hiScore = f->shownScore;
        data.hiScoreContinues = data.status.getContinues();
        data.gameFlags |= kGameFlagHiScore;
    }
}

// The music after a pause: stopped at once, played again after the delay
// from where the stage had got to. Non-zero holds the game for the frame.
int GameInf::musicRestart()
{
    GameStatusInf& gs = g_gameData.status;
    const bool ownMusic = clampGameCounter(g_gameData) < kMusicKeptEvent;
    if (musicWait == 0) {
        if (ownMusic)
            stopBgm();
        endTransitionSprt();
    }
    ++musicWait;
    if (musicWait < musicDelay)
        return musicWait > 1 ? 1 : 0;
    if (ownMusic) {
        // The build-up loads the game's music into slot 0.
        playBgm(0, currentMusic >= 0 ? gametables::music(currentMusic).musicRoom : 0);
        while (g_soundCtrl.update() != 0) {
        }
        clampStatusField(gs.bgmFrames, 0, 999999999);
        if (clampGameCounter(g_gameData) < kMusicKeptEvent)
            if (CStreamingSound* s = g_soundCtrl.currentStream())
                s->SeekTime(gs.bgmFrames / 60.0);
    }
    playFlags &= ~kPlayMusicRestart;
    musicWait = 0;
    return 0;
}

void GameInf::countTime()
{
    if (playFlags & kPlayRoundOver)
        return;
    GameStatusInf& gs = g_gameData.status;
    if (gs.getTimeLimit() <= 0)
        return;
    --gs.timeLeft;
    if (gs.getTimeLeft() <= 0)
        judgeRound();
}

int GameInf::update(void* owner)
{
    GameInf* g = static_cast<GameInf*>(owner);
    // A failed build-up quits at the first frame, online or not.
    if (g->playFlags & kPlayBuildFailed)
        return g->beginPlay();
    GameDataInf& data = g_gameData;
    GameStatusInf& gs = data.status;
    if (gs.getGameMode() == 2 && gs.vsMode == 3 && g->onlineWait())
        return kChainNext;
    ++g->netFrame;
    if (g_networkInf && g->netFrame < 10)
        applyNetworkSeeds();
    if (g_mother.runFlags & kRunQuit) {
        // The runner frees the node; the destructor must not remove it again.
        g->calcNode = nullptr;
        return kChainRemove;
    }
    // While the pause or continue menu is open every later task of play
    // stands still; the menus run before the game task.
    if ((g->playFlags & kPlayEndOfRun) && g->endOfRun())
        return kChainStop;
    if (g_stageClearInf && g_stageClearInf->showing && !(g->playFlags & kPlayPauseMenu))
        return kChainNext;
    if (g->frameTimer.current == 0 && g->beginPlay() != 0)
        return kChainNext;
    if (g->frameTimer.current == 5)
        g_screenState = 2;
    if (g->playFlags & kPlayBuilding) {
        g->playFlags |= kPlayBuildFrame;
        return kChainNext;
    }
    if (g->frameTimer.current == 0)
        forgetBuildUpDraws();
    if (data.gameFlags & kGameFlagDemo)
        g->demoPlay();
    g->rollScore();
    if (g->playFlags & kPlayRoundOver)
        timerTick(g->roundTimer);
    if (g->playFlags & kPlayPauseMenu)
        return kChainStop;
    advanceGenerators();
    for (int s = 0; s < 2; ++s)
        if (ExtraAttackInf* x = sideTaskRow(s)->extraAttack; x && x->controller)
            x->controller->drawBanner();
    if (g->playFlags & kPlayCutIn) {
        if (--g->cutInFrames > 0)
            return kChainNext;
        g->playFlags &= ~kPlayCutIn;
        for (int s = 0; s < 2; ++s)
            if (ExtraAttackInf* x = sideTaskRow(s)->extraAttack; x && x->controller)
                x->controller->cutInShown = 0;
    }
    if (g->playFlags & kPlayFrozen)
        return kChainStop;
    if ((g->playFlags & kPlayMusicRestart) && g->musicRestart())
        return kChainStop;
    g->countTime();
    for (int sprite : {0, 2, 3, 4})
        stepFrameSprt(sprite);
    clampStatusField(gs.bgmFrames, 0, 999999999);
    clampStatusField(gs.bgmFrames2, 0, 999999999);
    for (int s = 0; s < 2; ++s)
        if (PlayerInf* p = sideTaskRow(s)->player)
            p->damageCap = p->shotDamageCap;
    if (g_screenEffectsStop > 0)
        --g_screenEffectsStop;
    timerTick(g->frameTimer);
    return kChainNext;
}
