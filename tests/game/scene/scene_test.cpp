// The scene supervisor without a device: the scene-change table with the
// tasks each change makes and deletes, the start-up seeding and the quit
// request held back by a running loading job.
#include "core/random.h"
#include "core/timer.h"
#include "core/log.h"
#include "game/base/fps.h"
#include "game/scene/loading.h"
#include "game/scene/mother.h"
#include "game/match/game.h"
#include "game/base/titlelink.h"
#include "game/front/ending.h"
#include "game/front/title.h"
#include "game/base/status.h"

#include "demo/demo_ending.h"
#include "kept_globals.h"
#include "sprite_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Waits while a thread still works; false when it has not finished after a
// time no load takes (a hang).
template <class Working> bool waitWhile(Working working)
{
    const ULONGLONG t0 = GetTickCount64();
    while (working() && GetTickCount64() - t0 < 300000)
        SwitchToThread();
    return !working();
}

class SceneTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        g_funcCtrl = new FuncCtrlInf();
        globals.set(g_mother.currentScene, -2);
        globals.set(g_mother.nextScene, kSceneBoot);
        globals.set(g_mother.runFlags, kRunCtor80 | kRunCtor400);
        globals.set(g_mother.newRun, 0);
        globals.keep(g_mother.previousScene);
        globals.keep(g_gameData);
        globals.keep(g_sideTaskTable);
        for (RandInf* r : {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed})
            globals.keep(*r);
        globals.keep(g_gameSpeed);
        globals.set(g_titleEntryMode, 0);
    }
    void TearDown() override
    {
        quitTeardown();
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
    }

    int request(int scene)
    {
        g_mother.nextScene = scene;
        const int r = MotherInf::update(&g_mother);
        settleTitle();
        return r;
    }

    // A title made here finds no sprite manager: its loader logs the missing
    // file and asks for the quit scene, which is taken back once it has ended.
    void settleTitle()
    {
        if (!g_titleInf || !g_titleInf->loader.running)
            return;
        EXPECT_TRUE(waitWhile([] { return g_titleInf->loader.running.load() != 0; }));
        g_mother.nextScene = g_mother.currentScene;
        g_logBuffer.error = 0;
        clearLogText();
    }

    // Boot makes the loading screen, whose loader finds no sprite manager
    // here and asks for the quit scene; the tables below are about the scene
    // words, so that request is taken back once the loader has ended.
    int boot()
    {
        const int r = request(kSceneBoot);
        EXPECT_TRUE(waitWhile([] { return g_loadingInf && g_loadingInf->loader.running; }))
            << "the loader has not finished";
        g_mother.nextScene = g_mother.currentScene;
        g_logBuffer.error = 0;
        clearLogText();
        return r;
    }
};

// The ending files in the data: the demo ones, or each one damaged.
void putEndingFiles(bool good)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (int i = 0; i < demoending::kFiles; ++i) {
        char name[16];
        endingFileName(i, name);
        files[name] = good ? demoEndingFile(i) : std::vector<uint8_t>{1, 2, 3};
    }
    putDataFiles(files);
}

} // namespace

TEST_F(SceneTest, ChangeTable)
{
    GameStatusInf& gs = *getGameStatus();
    gs.startStage = 3;
    putEndingFiles(true);

    EXPECT_EQ(boot(), 1);
    EXPECT_EQ(g_mother.currentScene, kSceneLoading);
    EXPECT_NE(g_mother.loadingInf, nullptr);
    EXPECT_EQ(g_sideTaskTable.rows[0].status, getSideStatus(0));
    EXPECT_EQ(g_sideTaskTable.rows[1].status, getSideStatus(1));

    // Each step: the request, then the scene, the tasks and newRun after it.
    // Task columns: 0 none, 1 kept from before, 2 made anew.
    struct Step {
        int scene;
        int result, current;
        int title, titleMode, game, gameMode, ending, newRun, stageFromStart;
    };
    const Step steps[] = {
        {kSceneTitle, 1, 4, 2, 0, 0, -1, 0, 0, 0},
        {kSceneTitle, 1, 4, 1, 0, 0, -1, 0, 0, 0},      // already current: nothing
        {kSceneTitleCards, 1, 4, 1, 0, 0, -1, 0, 0, 0}, // from the title: nothing
        {kSceneGame, 1, 7, 0, -1, 2, kGamePlay, 0, 1, 0},
        {kSceneNextStage, 1, 7, 0, -1, 2, kGamePlay, 0, 0, 0},
        {kSceneNewStory, 1, 7, 0, -1, 2, kGamePlay, 0, 1, 1},
        {kSceneEnding, 1, 15, 0, -1, 0, -1, 2, 1, 0},
        {kSceneTitle, 1, 4, 2, 0, 0, -1, 0, 1, 0},
        {kSceneReplayFromTitle, 1, 7, 0, -1, 2, kGameReplay, 0, 1, 0},
        {kSceneNextStage, 1, 7, 0, -1, 2, kGameReplay, 0, 0, 0},
        {kSceneTitleCards, 1, 4, 2, 5, 0, -1, 0, 0, 0},
        {5, 1, 5, 1, 5, 0, -1, 0, 0, 0},
        {kSceneRetry, 1, 7, 1, 5, 2, kGamePlay, 0, 1, 0},
        {kSceneNextVersus, 1, 7, 1, 5, 2, kGamePlay, 0, 1, 1},
        {kSceneNewReplay, 1, 7, 1, 5, 2, kGameReplay, 0, 1, 1},
        {kSceneNewRun2, 1, 7, 1, 5, 2, kGamePlay, 0, 1, 1},
        {30, 1, 30, 1, 5, 1, kGamePlay, 0, 1, 0}, // no action, becomes current
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "scene " << s.scene);
        const TitleInf* titleBefore = g_titleInf;
        // A game made anew starts its end-of-run counter at 0.
        if (g_gameInf)
            g_gameInf->endFrame = -7;
        gs.stage = 0;
        EXPECT_EQ(request(s.scene), s.result);
        EXPECT_EQ(g_mother.currentScene, s.current);
        if (s.title == 0)
            EXPECT_EQ(g_titleInf, nullptr);
        else if (s.title == 1)
            EXPECT_EQ(g_titleInf, titleBefore);
        else
            EXPECT_NE(g_titleInf, nullptr);
        if (s.game == 0) {
            EXPECT_EQ(g_gameInf, nullptr);
        } else {
            ASSERT_NE(g_gameInf, nullptr);
            EXPECT_EQ(g_gameInf->endFrame, s.game == 1 ? -7 : 0);
        }
        // Each ending is made anew on entering the scene.
        EXPECT_EQ(g_endingInf != nullptr, s.ending != 0);
        if (s.titleMode >= 0 && g_titleInf) {
            EXPECT_EQ(g_titleEntryMode, s.titleMode);
        }
        if (s.gameMode >= 0 && g_gameInf) {
            EXPECT_EQ(g_gameInf->mode, s.gameMode);
        }
        EXPECT_EQ(g_mother.newRun, s.newRun);
        EXPECT_EQ(gs.stage, s.stageFromStart ? 3 : 0);
    }

    // Quit: everything goes, the scene stays, the chain is told to quit.
    g_gameData.gameFlags = kGameFlagFollowOn | kGameFlagVsContinues | kGameFlagDemo;
    createTitle();
    settleTitle();
    EXPECT_EQ(request(kSceneQuit), 4);
    EXPECT_EQ(g_mother.currentScene, 30);
    EXPECT_EQ(g_titleInf, nullptr);
    EXPECT_EQ(g_gameInf, nullptr);
    EXPECT_EQ(g_mother.loadingInf, nullptr);
    EXPECT_NE(g_mother.runFlags & kRunQuit, 0u);
    EXPECT_EQ(g_gameData.gameFlags, static_cast<uint32_t>(kGameFlagDemo));

    // While the quit request stands, every frame asks for the quit scene.
    EXPECT_EQ(request(kSceneRestart), 4);
    g_mother.runFlags &= ~kRunQuit;
    EXPECT_EQ(request(kSceneRestart), 5);
}

TEST_F(SceneTest, StartupSeedsTheFourGenerators)
{
    g_randGame.calls = g_randAux.calls = 0;
    setGameSpeed(0.5f);
    ASSERT_EQ(MotherInf::startup(&g_mother), 0);
    const uint16_t t = static_cast<uint16_t>(g_mother.startTime);
    EXPECT_EQ(g_randGame.state, t);
    EXPECT_EQ(g_randAux.state, t);
    EXPECT_EQ(g_randGameSeed.state, static_cast<uint16_t>(t >> 1));
    EXPECT_EQ(g_randAuxSeed.state, static_cast<uint16_t>(t / 3));
    EXPECT_EQ(g_gameSpeed, 1.0f);
    EXPECT_NE(g_fpsInf, nullptr);
    EXPECT_EQ(g_mother.clearColor, 0xff000000u);
    shutdownMother();
    EXPECT_EQ(g_fpsInf, nullptr);
}

namespace {
HANDLE g_release = nullptr;
HANDLE g_entered = nullptr;
unsigned __stdcall blockingJob(void*)
{
    SetEvent(g_entered);
    WaitForSingleObject(g_release, INFINITE);
    return 0;
}
} // namespace

TEST_F(SceneTest, QuitWaitsForTheLoadingJobToFinish)
{
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(boot(), 1);
    ASSERT_EQ(request(kSceneTitle), 1);
    startWorkerThread(&blockingJob);
    ASSERT_EQ(WaitForSingleObject(g_entered, 10000), WAIT_OBJECT_0);

    g_mother.runFlags |= kRunQuit; // the window was closed
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(MotherInf::update(&g_mother), 1);
        EXPECT_EQ(g_mother.currentScene, kSceneTitle);
    }
    SetEvent(g_release);
    // The job is marked finished after its last step; poll for it.
    ASSERT_TRUE(waitWhile([] { return g_mother.sharedWorker.running.load() != 0; }))
        << "the loading job has not finished";
    EXPECT_EQ(MotherInf::update(&g_mother), 4);
    stopWorkerThread();
    CloseHandle(g_release);
    CloseHandle(g_entered);
}

TEST_F(SceneTest, AnEndingThatCannotPlayLeavesForTheTitle)
{
    EXPECT_EQ(boot(), 1);
    putEndingFiles(false);
    EXPECT_EQ(request(kSceneEnding), 1);
    EXPECT_EQ(g_mother.currentScene, kSceneEnding);
    EXPECT_EQ(g_endingInf, nullptr);
    EXPECT_EQ(g_mother.nextScene, kSceneTitle);
    EXPECT_EQ(g_logBuffer.error, 1) << "the damaged file is logged";
    EXPECT_EQ(MotherInf::update(&g_mother), 1);
    EXPECT_EQ(g_mother.currentScene, kSceneTitle);
    EXPECT_NE(g_titleInf, nullptr);
    g_logBuffer.error = 0;
    putEndingFiles(true);
}
