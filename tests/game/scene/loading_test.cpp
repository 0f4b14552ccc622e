// The boot: the loading screen's loader on the demo data, with one member
// missing at a time, the picture and mark made by the main thread, and a quit
// asked for at every frame from boot to the title.
#include "screen_support.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/window.h"
#include "draw_device_support.h"
#include "watchdog.h"
#include "game/base/ascii.h"
#include "game/base/fps.h"
#include "game/match/front.h"
#include "game/scene/loading.h"
#include "game/scene/mother.h"
#include "game/base/render.h"
#include "game/player/ability.h"
#include "game/field/effect.h"
#include "game/front/title.h"
#include "game/base/score.h"
#include "game/base/status.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// "データが壊れています", "BGM の初期化", "文字の初期化に失敗しました"
const std::string kBroken = "\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2"
                            "\x82\xdc\x82\xb7";
const std::string kBgmLine = "BGM \x82\xcc\x8f\x89\x8a\xfa\x89\xbb";
const std::string kTextInit = "\x95\xb6\x8e\x9a\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8"
                              "\x94\x73";

// Bounds only a loader that hangs: on a busy machine loading takes long.
constexpr ULONGLONG kHangMs = 300000;

int countNodes(const funcChainInf& head)
{
    int n = 0;
    for (ListLinkInf* l = head.link.next; l; l = l->next)
        ++n;
    return n;
}

class Loading : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        calcNodes = countNodes(g_funcCtrl->calcHead);
        drawNodes = countNodes(g_funcCtrl->drawHead);
        newEnabledCalcNode(&MotherInf::update, kCalcSupervisor, &g_mother);
        reset();
    }
    void TearDown() override
    {
        quitTeardown();
        destroyTitle();
        g_mother.runFlags = 0;
        ScreenTest::TearDown();
    }
    // A fresh boot: scene words, run flags, log, surfaces.
    void reset() { resetForBoot(); }

    struct Run {
        int frames = 0;
        bool quit = false;
        bool title = false;
    };
    // Runs frames (calc, then draw) until the title has been current for
    // `extraTitleFrames` frames or the calc chain quits; `atFrame` runs
    // before each frame's calc. The loader takes as many frames as the
    // machine's load makes it; once it has finished, the title follows within
    // a few. The wall-time bound only ends a loader that hangs.
    Run run(const std::function<void(int)>& atFrame = {}, int extraTitleFrames = 0)
    {
        constexpr int kFramesAfterLoader = 600;
        Run r;
        const ULONGLONG t0 = GetTickCount64();
        int titleFrames = -1, afterLoader = 0;
        while (afterLoader < kFramesAfterLoader && GetTickCount64() - t0 < kHangMs) {
            ++r.frames;
            testProgress(); // the watchdog's bound follows frames played
            if (atFrame)
                atFrame(r.frames);
            if (runCalcChain(g_funcCtrl) == 0) {
                r.quit = true;
                return r;
            }
            lastFrame = drawFrame(keepFrames);
            if (g_mother.currentScene == kSceneTitle && titleFrames < 0)
                titleFrames = 0;
            if (titleFrames >= 0 && titleFrames++ >= extraTitleFrames) {
                r.title = true;
                return r;
            }
            // Frames past the title are the caller's (a quit may come later).
            if (titleFrames < 0 && g_loadingInf && !g_loadingInf->loader.running)
                ++afterLoader;
        }
        ADD_FAILURE() << "no title and no quit after " << r.frames << " frames, " << afterLoader
                      << " of them after the loader had finished";
        return r;
    }
    bool logged(const std::string& s) const
    {
        return g_logBuffer.text.find(s) != std::string::npos;
    }

    int calcNodes = 0, drawNodes = 0;
    bool keepFrames = false; // read every frame back into lastFrame
    ImageArgb lastFrame;
};

TEST_F(Loading, DemoDataBootsToTheTitle)
{
    const Run r = run();
    ASSERT_TRUE(r.title);
    EXPECT_EQ(g_logBuffer.error, 0) << g_logBuffer.text;
    ASSERT_TRUE(g_loadingInf);
    ASSERT_TRUE(g_asciiInf);
    EXPECT_TRUE(g_asciiInf->calcNode->flags & kNodeEnabled);
    EXPECT_TRUE(g_scoreInf);
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(g_sideTaskTable.rows[side].ability) << side;
        EXPECT_TRUE(g_sideTaskTable.rows[side].effect) << side;
        EXPECT_EQ(g_sideTaskTable.rows[side].status, getSideStatus(side));
        EXPECT_EQ(getSideStatus(side)->getCharacter(), side);
    }
    EXPECT_TRUE(g_sprtCtrl->group(61)); // ghost.anm
    EXPECT_TRUE(g_mother.textAnm);
    EXPECT_TRUE(g_mother.surfaces[kSurfaceA]);
    EXPECT_EQ(g_screenState, 1);
    g_frontPreloadThread.stop();
    EXPECT_EQ(g_frontPreloadDone, 1);
    EXPECT_EQ(g_frontPreloadResult, 0);
    // The picture stays until the loading screen has shown 180 frames (which
    // a slow loader may already have reached).
    if (g_loadingInf->frames < 179) {
        EXPECT_TRUE(g_loadingInf->pictureSprt.get());
    }
    // The title starts once the loading screen has shown 180 frames: it
    // hides the mark, takes the picture away and resets the ability cards.
    for (int i = 0; i < 2000 && (g_loadingInf->frames <= 180 || !g_titleInf ||
                                 g_titleInf->state == kTitleEntry);
         ++i) {
        runCalcChain(g_funcCtrl);
        drawFrame(false);
    }
    ASSERT_TRUE(g_titleInf);
    EXPECT_NE(g_titleInf->state, kTitleEntry);
    runCalcChain(g_funcCtrl);
    EXPECT_TRUE(g_asciiInf->loadingMark.value == 0) << "the title hides the mark";
    EXPECT_EQ(g_sideTaskTable.rows[1].ability->cardCount, 0);
    EXPECT_EQ(g_sprtCtrl->group(1), nullptr);
}

TEST_F(Loading, PictureAndMarkAreMadeByTheMainThreadsDraw)
{
    // Only the calc chain runs (it pumps the loader's textures) until the
    // loader has asked for both.
    const ULONGLONG t0 = GetTickCount64();
    runCalcChain(g_funcCtrl);
    ASSERT_TRUE(g_loadingInf);
    while (g_loadingInf->markState != 1 && GetTickCount64() - t0 < kHangMs)
        runCalcChain(g_funcCtrl);
    ASSERT_EQ(g_loadingInf->markState, 1);
    EXPECT_EQ(g_loadingInf->pictureState, 1);
    EXPECT_FALSE(g_loadingInf->pictureSprt.get());
    ASSERT_TRUE(g_asciiInf);
    EXPECT_FALSE(g_asciiInf->loadingMark.get());
    drawFrame();
    EXPECT_EQ(g_loadingInf->pictureState, 2);
    EXPECT_EQ(g_loadingInf->markState, 2);
    EXPECT_TRUE(g_loadingInf->pictureSprt.get());
    EXPECT_TRUE(g_asciiInf->loadingMark.get());
}

TEST_F(Loading, EachMissingMemberEndsAsItShould)
{
    struct Case {
        const char* missing;
        bool title;       // else the program quits
        bool error;       // a log box at exit
        std::string line; // logged
    };
    const Case cases[] = {
        {"sig.anm", false, true, "sig.anm"},   {"text.anm", false, true, "text.anm"},
        {"ascii.anm", false, true, kTextInit}, {"ghost.anm", true, false, kBroken},
        {"xqbgm.fmt", true, false, kBgmLine},  {"trophy.anm", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        reset();
        openDemoArchive(c.missing);
        bool sawTitle = false;
        const Run r =
            run([&](int) { sawTitle = sawTitle || g_mother.currentScene == kSceneTitle; });
        EXPECT_EQ(r.title || sawTitle, c.title);
        EXPECT_EQ(r.quit, !c.title);
        EXPECT_EQ(g_logBuffer.error != 0, c.error) << g_logBuffer.text;
        EXPECT_TRUE(logged(c.line)) << g_logBuffer.text;
        if (std::string(c.missing) == "ascii.anm") {
            EXPECT_TRUE(logged("ascii.anm")) << g_logBuffer.text;
        }
        if (std::string(c.missing) == "trophy.anm") {
            // The failed step skips the rest of the loading: no ghosts.
            EXPECT_EQ(g_sprtCtrl->group(61), nullptr);
        }
        quitTeardown();
        destroyTitle();
    }
}

TEST_F(Loading, AQuitAtEveryFrameFromBootToTitleEndsCleanly)
{
    const int toTitle = run().frames;
    ASSERT_GT(toTitle, 2);
    quitTeardown();
    destroyTitle();
    // Every frame; on a busy machine, where the loader takes many more
    // frames, sixty of them spread from the first to the last.
    const int step = toTitle <= 60 ? 1 : (toTitle + 59) / 60;
    std::vector<int> quitFrames;
    for (int k = 1; k < toTitle; k += step)
        quitFrames.push_back(k);
    quitFrames.push_back(toTitle);
    for (int k : quitFrames) {
        SCOPED_TRACE(testing::Message() << "quit at frame " << k);
        reset();
        // Loading takes a frame more or less from run to run: frames go on
        // past the title until the quit.
        const Run r = run(
            [&](int frame) {
                if (frame == k)
                    g_mother.runFlags |= kRunQuit; // the window was closed
            },
            toTitle + 10);
        ASSERT_TRUE(r.quit);
        EXPECT_EQ(g_loadingInf, nullptr);
        EXPECT_EQ(g_asciiInf, nullptr);
        EXPECT_EQ(g_scoreInf, nullptr);
        EXPECT_EQ(g_titleInf, nullptr);
        for (const SideTaskRow& row : g_sideTaskTable.rows) {
            EXPECT_EQ(row.ability, nullptr);
            EXPECT_EQ(row.effect, nullptr);
        }
        EXPECT_EQ(g_frontPreloadThread.handle, nullptr);
        EXPECT_EQ(g_mother.textAnm, nullptr);
        // Only the supervisor's and the sprite manager's nodes are left.
        EXPECT_EQ(countNodes(g_funcCtrl->calcHead), calcNodes + 1);
        EXPECT_EQ(countNodes(g_funcCtrl->drawHead), drawNodes);
        EXPECT_EQ(g_logBuffer.error, 0) << g_logBuffer.text;
    }
}

// The loading screen and the title as a person sees them, at each display
// scale: the last frame drawn while loading (picture and mark) and the title
// in the screen frame.
template <int W, int H> class LoadingAt : public Loading {
protected:
    int width() const override { return W; }
    int height() const override { return H; }
    float scale() const override { return W / 640.0f; }
    void shots()
    {
        createFPSInf();
        keepFrames = true;
        ImageArgb loading;
        const Run r = run([&](int) {
            if (g_mother.nextScene != kSceneTitle)
                loading = lastFrame;
        });
        ASSERT_TRUE(r.title);
        // The title's first frames: the mark has faded, the picture stays
        // until the loading screen has shown 180 frames.
        for (int i = 0; i < 20; ++i) {
            runCalcChain(g_funcCtrl);
            drawFrame(false);
        }
        runCalcChain(g_funcCtrl);
        const ImageArgb title = drawFrame();
        deleteFPSInf();
        const std::string size = std::to_string(W);
        saveShot(loading, "loading_" + size + ".png");
        saveShot(title, "title_" + size + ".png");
        // The picture (still fading in) shows while loading, the frame art
        // round the fields on the title.
        const float s = W / 640.0f;
        EXPECT_GT((loading.at(static_cast<int>(252 * s), static_cast<int>(200 * s)) >> 16) & 0xFF,
                  30u);
        EXPECT_GT(title.at(static_cast<int>(4 * s), static_cast<int>(300 * s)) & 0xFF, 100u);
    }
};

using Loading640 = LoadingAt<640, 480>;
using Loading960 = LoadingAt<960, 720>;
using Loading1280 = LoadingAt<1280, 960>;
TEST_F(Loading640, ScreensAt640)
{
    shots();
}
TEST_F(Loading960, ScreensAt960)
{
    shots();
}
TEST_F(Loading1280, ScreensAt1280)
{
    shots();
}

} // namespace
