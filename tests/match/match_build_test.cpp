// A game's build-up and teardown on the demo data: the tasks of play in their
// slots with their chain nodes, disabled until the build-up's last step and
// enabled at the round start; the teardown by the next scene; a failure at
// every allocation of the build-up and a close in every wait of it.
#include "match_support.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/ascii.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/match/front.h"
#include "game/match/game.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/scene/mother.h"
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
#include "game/front/pause.h"
#include "game/player/player.h"
#include "game/player/playermsg.h"
#include "game/front/replay.h"
#include "game/base/score.h"
#include "game/front/title.h"
#include "game/base/status.h"

#include "debug_heap.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Allocation failures on demand: the k-th nothrow allocation of the shared
// worker (the build-up's thread) fails while a test arms it.
namespace {
std::atomic<int> g_failAt{-1};
std::atomic<int> g_workerAllocs{0};

bool onWorker()
{
    return g_mother.sharedWorker.id != 0 && GetCurrentThreadId() == g_mother.sharedWorker.id;
}
} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (onWorker() && g_failAt.load() >= 0 && g_workerAllocs.fetch_add(1) == g_failAt.load())
        return nullptr;
    // The same heap as every other new of the program.
    return debugHeapAllocate(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
}

namespace {

struct Task {
    const char* name;
    const TaskInf* task;
    int calc, draw; // priorities, -1 none
};

// Every task of play with its nodes' priorities.
std::vector<Task> playTasks()
{
    std::vector<Task> t = {
        {"game", g_gameInf, kCalcGame, kDrawGame},
        {"front", g_frontInf, kCalcFront, kDrawFrontTexts},
        {"replay", g_replayInf, kCalcReplay, -1},
        {"background", g_backGroundInf, kCalcBackground, kDrawBackground},
        {"pause", g_pauseInf, kCalcPause, kDrawPause},
        {"ghosts", g_ghostCtrl, kCalcGhost, kDrawGhost},
    };
    for (int s = 0; s < 2; ++s) {
        const SideTaskRow& r = *sideTaskRow(s);
        const std::vector<Task> side = {
            {"bullets", r.bullet, kCalcBullet, kDrawBullet},
            {"player", r.player, kCalcPlayer, kDrawPlayer},
            {"enemies", r.enemyCtrl, kCalcEnemy, kDrawEnemy},
            {"items", r.item, kCalcItem, kDrawItems},
            {"cards", r.card, kCalcCard, kDrawCard},
            {"lasers", r.laser, kCalcLaser, kDrawLaser},
            {"aura", r.auraCtrl, kCalcAura, kDrawAura},
            {"bombs", r.bomb, kCalcBomb, kDrawBomb},
            {"pop-ups", r.smallScore, kCalcSmallScore, kDrawSmallScore},
            {"effects", r.effect, kCalcEffect, kDrawEffect},
            {"hit areas", r.hitCtrl, kCalcHitArea, -1},
            {"extra attacks", r.extraAttack, kCalcExtraAttack, kDrawExtraAttackField},
        };
        t.insert(t.end(), side.begin(), side.end());
    }
    return t;
}

bool enabled(const funcChainInf* n)
{
    return n && (n->flags & kNodeEnabled);
}

class MatchBuild : public MatchTest {
protected:
    // Runs until the build-up ended (success or failure), without play.
    bool buildOnly(int scene = kSceneGame)
    {
        g_mother.nextScene = scene;
        // A failed build-up enables the game's nodes before its job returns:
        // the game's first frame may already have asked to quit.
        return runUntil([] { return g_gameInf && (!g_mother.sharedWorker.running || quitAsked()); },
                        3000);
    }
    static bool quitAsked()
    {
        return g_mother.nextScene == kSceneQuit || g_mother.nextScene == kSceneAltExit;
    }
    // The game's first frame after a failed build-up (unless it already ran)
    // asks for `scene`.
    bool firstFrameAsks(int scene)
    {
        if (!quitAsked() && !frame())
            return false;
        return g_mother.nextScene == scene;
    }
    void backToTitle()
    {
        g_mother.nextScene = kSceneTitle;
        frame();
        ASSERT_EQ(g_mother.currentScene, kSceneTitle);
        ASSERT_EQ(g_gameInf, nullptr);
    }
};

TEST_F(MatchBuild, TasksTakeTheirSlotsAndNodesAndStartAtTheRoundStart)
{
    prepareVersus(3, 7);
    getSideStatus(0)->controlType = 1;
    ASSERT_TRUE(buildOnly()) << g_logBuffer.text;
    ASSERT_TRUE(g_gameInf);
    EXPECT_EQ(g_gameInf->playFlags & (kPlayBuilding | kPlayBuildFailed), 0u);
    EXPECT_EQ(g_logBuffer.error, 0) << g_logBuffer.text;
    for (int s = 0; s < 2; ++s) {
        const SideTaskRow& r = *sideTaskRow(s);
        EXPECT_EQ(r.status, getSideStatus(s));
        EXPECT_TRUE(r.cpu) << s; // both sides are the CPU's here
        EXPECT_EQ(r.player->side, s);
        EXPECT_EQ(r.smallScore->side, s);
    }
    // Each side plays against the script of the rival's character.
    EXPECT_STREQ(sideTaskRow(0)->enemyCtrl->loadedNames[0], "pl07.ecl");
    EXPECT_STREQ(sideTaskRow(1)->enemyCtrl->loadedNames[0], "pl03.ecl");

    // Built: only the game task itself and the tasks enabled at once (bombs,
    // effects) run; every other node of play waits for the round start.
    const std::vector<Task> tasks = playTasks();
    for (const Task& t : tasks) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(t.task);
        const bool on = t.task == g_gameInf || std::string(t.name) == "bombs" ||
                        std::string(t.name) == "effects";
        const auto nodes = nodesOf(t.task);
        int calcs = 0, draws = 0;
        for (const NodeInf& n : nodes) {
            (n.calc ? calcs : draws) += 1;
            const int want = n.calc ? t.calc : t.draw;
            if (n.node == t.task->calcNode || n.node == t.task->drawNode) {
                EXPECT_EQ(n.node->priority, want);
            }
            EXPECT_EQ(enabled(n.node), on) << n.node->priority;
        }
        EXPECT_EQ(calcs > 0, t.calc >= 0);
        EXPECT_EQ(draws > 0, t.draw >= 0);
    }
    // Per-side nodes of one priority: side 1's, made later, run first.
    auto before = [](const funcChainInf* a, const funcChainInf* b) {
        for (ListLinkInf* l = a->link.next; l; l = l->next)
            if (l == &b->link)
                return true;
        return false;
    };
    EXPECT_TRUE(before(sideTaskRow(1)->bullet->calcNode, sideTaskRow(0)->bullet->calcNode));
    EXPECT_TRUE(before(sideTaskRow(1)->player->calcNode, sideTaskRow(0)->player->calcNode));
    EXPECT_TRUE(before(g_gameInf->calcNode, sideTaskRow(0)->player->calcNode));

    // The first frame starts the round and switches every task on.
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_gameInf->frameTimer.current, 1);
    EXPECT_TRUE(g_gameInf->playFlags & kPlayRoundStarted);
    for (const Task& t : tasks) {
        SCOPED_TRACE(t.name);
        for (const NodeInf& n : nodesOf(t.task)) {
            EXPECT_TRUE(enabled(n.node)) << n.node->priority;
        }
    }
    for (int s = 0; s < 2; ++s) {
        const SideTaskRow& r = *sideTaskRow(s);
        EXPECT_TRUE(enabled(r.cpu->calcNode));
        EXPECT_EQ(r.player->trail[kPlayerTrailLength - 1][1], r.player->fixedPos[1])
            << "the round reset fills the trail";
        EXPECT_TRUE(r.ability->calcNode->flags & kNodeEnabled) << "play began: icons rebuilt";
        EXPECT_TRUE(r.ability->iconSprites[0].get());
        // The versus hands: cards 0-19 and 20-38 (the empty card 39 left
        // when play began), with 12 and 6 card options beside the players.
        EXPECT_EQ(r.ability->cardCount, s ? 19 : 20);
        EXPECT_EQ(r.ability->firstCard()->id, 20 * s);
        int options = 0;
        for (const PlayerOptionInf& o : r.player->cardOptions)
            options += o.active == 2;
        EXPECT_EQ(options, s ? 6 : 12);
        // "main" runs on both sides.
        EXPECT_GT(r.enemyCtrl->enemyCount + (r.enemyCtrl->enemies.head.next ? 1 : 0), 0);
    }
    ASSERT_TRUE(g_replayInf && g_replayInf->calcNode);
    EXPECT_TRUE(g_replayInf->calcNode->flags & kNodeEnabled);
}

// The worker builds the match while the main thread runs on: a screen shake
// left by the last game's bomb draws from the aux generator every frame, and
// must not change what the match draws (its background and wave order).
TEST_F(MatchBuild, AShakeRunningThroughTheSceneChangeLeavesTheMatchsDrawsAlone)
{
    struct Drawn {
        std::vector<int32_t> bytes;
        int world = -1;
        uint16_t rand = 0;
    };
    Drawn drawn[2];
    for (int shake = 0; shake < 2; ++shake) {
        SCOPED_TRACE(shake ? "with a shake" : "without");
        prepareVersus(10, 11);
        g_randAux = RandInf{0x5678, 0};
        if (shake)
            ScreenInf::create(kScreenShake, 10, 6, 6, 0, kDrawFadeTop, 2);
        ASSERT_TRUE(buildOnly()) << g_logBuffer.text;
        ASSERT_TRUE(g_gameInf);
        const GameStatusInf& gs = *getGameStatus();
        drawn[shake] = {{std::begin(gs.randomBytes), std::end(gs.randomBytes)},
                        gs.world,
                        g_gameInf->rand.state};
        backToTitle();
    }
    EXPECT_EQ(drawn[1].bytes, drawn[0].bytes);
    EXPECT_EQ(drawn[1].world, drawn[0].world);
    EXPECT_EQ(drawn[1].rand, drawn[0].rand);
}

TEST_F(MatchBuild, TeardownByTheNextScene)
{
    struct Case {
        const char* name;
        int scene;
        int startStage, stage;
        uint32_t flagsAfter; // gameFlags bits 0x1, 0x2 and 0x10 after the teardown
        bool loadingMark, nextGame;
        int drops, releases, continuesAfter;
    } cases[] = {
        {"new story run", kSceneNewStory, 0, 0, kGameFlagFollowOn, true, true, 1, 0, 0},
        {"new run, replay", kSceneNewReplay, 0, 0, kGameFlagFollowOn, true, true, 1, 0, 0},
        {"next versus game", kSceneNextVersus, 0, 0, kGameFlagFollowOn | kGameFlagVsContinues, true,
         true, 1, 0, 0},
        {"title", kSceneTitle, 0, 0, 0, true, false, 0, 1, 0},
        {"title through the cards", kSceneTitleCards, 0, 0, 0, true, false, 0, 1, 0},
        {"retry on the start stage", kSceneRetry, 2, 2, kGameFlagFollowOn, true, true, 0, 0, 0},
        {"retry from a later stage", kSceneRetry, 0, 3, kGameFlagFollowOn | kGameFlagContinued,
         true, true, 0, 0, 1},
        {"alternative exit", kSceneAltExit, 0, 0, 0, false, false, 0, 1, 0},
        {"ending", kSceneEnding, 0, 0, 0, false, false, 0, 0, 0},
    };
    const uint32_t watched = kGameFlagFollowOn | kGameFlagVsContinues | kGameFlagContinued;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareVersus();
        ASSERT_TRUE(startGame());
        GameStatusInf& gs = *getGameStatus();
        gs.startStage = c.startStage;
        gs.stage = c.stage;
        gs.continues = 0;
        AbilityInf* a0 = sideTaskRow(0)->ability;
        // One card that is not kept: a drop takes it out of the hand.
        ASSERT_GT(a0->addCard(kAbilityEmptyCard, 0), 0);
        a0->tail->flags &= ~kAbilityCardKept;
        const int held = a0->cardCount;
        ASSERT_TRUE(a0->iconSprites[0].value);
        EnemyCtrlInf* managers[2] = {sideTaskRow(0)->enemyCtrl, sideTaskRow(1)->enemyCtrl};
        g_gameData.gameFlags &= ~watched;
        // The supervisor deletes the game with the next scene requested; the
        // next game's build-up then waits for the ability cards, before it
        // reads anything the teardown left.
        a0->ready = 0;
        g_mother.nextScene = c.scene;
        deleteGameInf();
        EXPECT_EQ(g_gameData.gameFlags & watched, c.flagsAfter);
        EXPECT_EQ(gs.continues, c.continuesAfter);
        EXPECT_EQ(g_asciiInf->loadingMark.value != 0, c.loadingMark);
        EXPECT_EQ(a0->cardCount, held - c.drops);
        EXPECT_EQ(a0->iconSprites[0].value == 0, c.releases == 1) << "released icons";
        EXPECT_EQ(g_gameInf, nullptr);
        EXPECT_EQ(g_frontInf, nullptr);
        EXPECT_EQ(g_backGroundInf, nullptr);
        EXPECT_EQ(g_pauseInf, nullptr);
        EXPECT_EQ(g_ghostCtrl, nullptr);
        const bool kept = (c.flagsAfter & (kGameFlagFollowOn | kGameFlagContinued)) != 0;
        for (int s = 0; s < 2; ++s) {
            const SideTaskRow& r = *sideTaskRow(s);
            for (const void* slot :
                 {static_cast<const void*>(r.bullet), static_cast<const void*>(r.player),
                  static_cast<const void*>(r.item), static_cast<const void*>(r.card),
                  static_cast<const void*>(r.laser), static_cast<const void*>(r.auraCtrl),
                  static_cast<const void*>(r.bomb), static_cast<const void*>(r.smallScore),
                  static_cast<const void*>(r.hitCtrl), static_cast<const void*>(r.cpu),
                  static_cast<const void*>(r.extraAttack)}) {
                EXPECT_EQ(slot, nullptr) << s;
            }
            EXPECT_EQ(r.enemyCtrl, kept ? managers[s] : nullptr) << s;
            if (kept) {
                EXPECT_EQ(r.enemyCtrl->enemies.head.next, nullptr);
            }
            EXPECT_TRUE(r.effect) << s; // effects live to the end of the run
            EXPECT_EQ(r.status, getSideStatus(s));
        }
        ASSERT_TRUE(frame());
        EXPECT_EQ(g_gameInf != nullptr, c.nextGame);
        a0->ready = 1;
        if (c.nextGame) {
            ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current > 0; }, 3000));
            // The round start ends the loading mark and the follow-on bits.
            EXPECT_EQ(g_asciiInf->loadingMark.value, 0u);
            EXPECT_EQ(g_gameData.gameFlags & (kGameFlagFollowOn | kGameFlagVsContinues), 0u);
            EXPECT_EQ(g_gameData.gameFlags & kGameFlagContinued, 0u);
            EXPECT_EQ(gs.continues, c.continuesAfter);
            if (kept) {
                EXPECT_EQ(sideTaskRow(0)->enemyCtrl, managers[0]);
            }
        }
        g_mother.nextScene = kSceneTitle;
        ASSERT_TRUE(frame());
        ASSERT_EQ(g_mother.currentScene, kSceneTitle);
        ASSERT_EQ(g_gameInf, nullptr);
    }
}

TEST_F(MatchBuild, AFailedAllocationAnywhereInTheBuildUpQuitsAtTheFirstFrame)
{
    // The build-up's allocations, none failing.
    prepareVersus();
    g_workerAllocs = 0;
    g_failAt = 1 << 30;
    ASSERT_TRUE(buildOnly());
    g_failAt = -1;
    const int total = g_workerAllocs.load();
    ASSERT_EQ(g_gameInf->playFlags & kPlayBuildFailed, 0u);
    backToTitle();
    // Front, two players, replay, background, pause, seven tasks a side and
    // the ghosts are made there, beside what they make themselves.
    ASSERT_GE(total, 21);
    int failed = 0;
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total);
        prepareVersus();
        g_workerAllocs = 0;
        g_failAt = k;
        const bool alt = (k % 2) != 0;
        if (alt)
            g_mother.runFlags |= kRunAltExit;
        ASSERT_TRUE(buildOnly());
        g_failAt = -1;
        ASSERT_TRUE(g_gameInf);
        if (g_gameInf->playFlags & kPlayBuildFailed) {
            ++failed;
            // The nodes are on; the first frame asks for the quit scene, or
            // the alternative exit with its run flag.
            EXPECT_TRUE(enabled(g_gameInf->calcNode));
            EXPECT_TRUE(enabled(g_gameInf->drawNode));
            EXPECT_TRUE(firstFrameAsks(alt ? kSceneAltExit : kSceneQuit));
        } else {
            // A part that can go without (a chain node, a script store) is
            // left out and the game plays.
            ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current > 2; }, 50));
        }
        g_mother.runFlags &= ~kRunAltExit;
        backToTitle();
    }
    EXPECT_GE(failed, 21);
}

TEST_F(MatchBuild, APlayerThatCannotBeMadeEndsTheBuildUpWithItsMessage)
{
    struct Case {
        const char* missing; // the member the data lacks
        int characters[2];
    };
    // Character 9's shot table or its second sprite file is gone, on either
    // side.
    const Case cases[] = {
        {"pl09.sht", {4, 9}},
        {"pl09.sht", {9, 4}},
        {"pl09f.anm", {9, 9}},
    };
    globals.atEnd([] { openDemoArchive(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.missing << " " << c.characters[0] << " vs " << c.characters[1]);
        openDemoArchive(c.missing);
        for (int slot : {9, 10, 11, 12})
            g_sprtCtrl->unloadAnim(slot);
        g_logBuffer.text.clear();
        prepareVersus(c.characters[0], c.characters[1]);
        ASSERT_TRUE(buildOnly());
        ASSERT_TRUE(g_gameInf);
        EXPECT_NE(g_gameInf->playFlags & kPlayBuildFailed, 0u);
        EXPECT_NE(g_logBuffer.text.find(kMsgPlayerDataMissing), std::string::npos)
            << g_logBuffer.text;
        EXPECT_TRUE(firstFrameAsks(kSceneQuit));
        backToTitle();
    }
}

TEST_F(MatchBuild, ACloseInEachWaitQuitsOnceTheBuildUpEnds)
{
    struct Case {
        const char* name;
        bool versus; // versus games wait for their music to load
        std::function<void(bool)> block;
    };
    const Case cases[] = {
        {"a sprite file still loading", false,
         [](bool on) { g_sprtCtrl->group(21)->pending = on ? 1 : 0; }},
        {"the ability cards", false,
         [](bool on) { static_cast<AbilityInf*>(sideTaskRow(0)->ability)->ready = on ? 0 : 1; }},
        {"the display's preload", false, [](bool on) { g_frontPreloadDone = on ? 0 : 1; }},
        {"the music", true, [](bool) {}},
        {"the effects", false, [](bool on) { sideTaskRow(1)->effect->loaded = on ? 0 : 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.versus)
            prepareVersus();
        else
            prepareStory();
        // Made as the supervisor makes it, with no frame run meanwhile (the
        // main thread would load the music). Blocked after the title is gone:
        // its end makes the textures of any sprite file still waiting for them
        // while its loader stops, which would lift a sprite block.
        destroyTitle();
        c.block(true);
        createGameInf(kGamePlay);
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(g_mother.sharedWorker.running) << i;
            Sleep(1);
        }
        g_mother.runFlags |= kRunQuit; // the window was closed
        const DWORD t0 = GetTickCount();
        while (g_mother.sharedWorker.running && GetTickCount() - t0 < 10000)
            SwitchToThread();
        ASSERT_FALSE(g_mother.sharedWorker.running);
        EXPECT_TRUE(g_gameInf->playFlags & kPlayBuildFailed);
        c.block(false);
        // The supervisor now sees the worker done and quits.
        g_mother.currentScene = kSceneGame;
        ASSERT_FALSE(frame());
        EXPECT_EQ(g_gameInf, nullptr);
        ASSERT_TRUE(bootToTitle());
    }
}

TEST_F(MatchBuild, AMissingOrFailedNeighbourFailsTheBuildUp)
{
    struct Case {
        const char* name;
        std::function<void(bool)> spoil;
    };
    AbilityInf* ability = sideTaskRow(0)->ability;
    const Case cases[] = {
        {"no ability task", [&](bool on) { sideTaskRow(0)->ability = on ? nullptr : ability; }},
        {"ability files failed", [&](bool on) { ability->loaded = on ? 0 : 1; }},
        {"an effect file failed", [](bool on) { sideTaskRow(0)->effect->failed = on ? 1 : 0; }},
        {"no display file",
         [](bool on) {
             // Gone from the data, not only from its slot.
             openDemoArchive(on ? "front.anm" : "");
             if (on)
                 g_sprtCtrl->unloadAnim(FrontInf::kSlot);
             else
                 loadAnimNow(FrontInf::kSlot, "front.anm");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareStory();
        c.spoil(true);
        ASSERT_TRUE(buildOnly());
        EXPECT_TRUE(g_gameInf->playFlags & kPlayBuildFailed);
        c.spoil(false);
        EXPECT_TRUE(firstFrameAsks(kSceneQuit));
        backToTitle();
    }
    EXPECT_EQ(g_logBuffer.error, 1) << "the missing display file is shown at exit";
}

} // namespace
