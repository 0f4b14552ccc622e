// The manual and the unlock notices with the sprite manager of a real device
// and the demo files: paging through the pictures, an empty page for a
// picture that is missing or damaged, and a missing sprite file that closes
// the task instead of leaving its opener waiting.
#include "core/funcchain.h"
#include "core/grpfont.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/sprite/sprtgroup.h"
#include "demo/demo_pages.h"
#include "draw_device_support.h"
#include "game/base/pauselink.h"
#include "game/base/scenes.h"
#include "game/base/score.h"
#include "game/base/status.h"
#include "game/front/help.h"
#include "game/front/notice.h"
#include "game/front/pause.h"
#include "game/front/title.h"
#include "game/net/network.h"
#include "loop_counts.h"
#include "sprite_support.h"
#include "writers/imagewriter.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class HelpTest : public DeviceScene {
protected:
    void SetUp() override
    {
        savedChains = g_funcCtrl;
        g_funcCtrl = chains.get();
        DeviceScene::SetUp();
        initFonts();
        globals.set(g_helpInf, nullptr);
        globals.set(g_noticeInf, nullptr);
        globals.set(g_networkInf, nullptr);
        globals.keep(g_padState);
        for (int i = 0; i < 4; ++i)
            globals.set(g_padStates[i], &g_padState[i]);
        std::map<std::string, std::vector<uint8_t>> files = {{"help.anm", demoHelpAnm()},
                                                             {"notice.anm", demoNoticeAnm()}};
        for (int n = 1; n <= 13; ++n)
            files["help_" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".png"] =
                demoHelpPage(n);
        putDataFiles(files);
    }
    void TearDown() override
    {
        delete g_helpInf;
        delete g_noticeInf;
        deleteFonts();
        globals.restore();
        DeviceScene::TearDown();
        g_funcCtrl = savedChains;
    }
    // Makes the textures the worker waits for until `done` holds.
    template <typename F> bool pumpUntil(F done, int limit = 5000)
    {
        for (int i = 0; i < limit && !done(); ++i) {
            postloadAnim();
            Sleep(1);
        }
        return done();
    }
    void helpFrame(uint32_t pressed = 0)
    {
        for (PadStateInf* p : g_padStates)
            p->pressed = p->current = p->repeatFast = 0;
        g_padStates[0]->pressed = g_padStates[0]->current = pressed;
        g_helpInf->frame();
    }
    // From the list onto a shown page.
    void showPage(int page)
    {
        HelpInf* h = g_helpInf;
        for (int i = 0; i < 25; ++i)
            helpFrame();
        for (int i = 1; i < page; ++i)
            helpFrame(kButtonDown);
        helpFrame(kButtonShot);
        ASSERT_EQ(h->subState, HelpInf::kLoading);
        waitForPicture();
    }
    void waitForPicture()
    {
        HelpInf* h = g_helpInf;
        ASSERT_TRUE(pumpUntil([h] { return h->pictureReady.load() != 0; }));
        helpFrame(); // ready
        helpFrame(); // shown
        ASSERT_EQ(h->subState, HelpInf::kShowing);
    }
    // The page texture's pixel in the top bar, where each page has its colour.
    uint32_t pagePixel()
    {
        SprtGroupTexInf* t = g_helpInf->pageTexture();
        if (!t || !t->texture)
            return 0xDEADBEEF;
        D3DLOCKED_RECT lr;
        if (FAILED(t->texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(lr.pBits) + 12 * lr.Pitch + 128 * 4, 4);
        t->texture->UnlockRect(0);
        return p;
    }

    std::unique_ptr<FuncCtrlInf> chains = std::make_unique<FuncCtrlInf>();
    FuncCtrlInf* savedChains = nullptr;
};

TEST_F(HelpTest, PagesTurnOnlyWithinOneToThirteen)
{
    HelpInf* h = HelpInf::create();
    ASSERT_TRUE(pumpUntil([h] { return h->calcNode && (h->calcNode->flags & kNodeEnabled); }));
    ASSERT_NO_FATAL_FAILURE(showPage(3));
    EXPECT_STREQ(h->fileName, "help_03.png");
    EXPECT_TRUE(samePixel(pagePixel(), demoHelpPageColour(3)));
    ASSERT_TRUE(h->page.get());
    struct Case {
        int from;
        uint32_t key;
        int to; // -1: the page stays
    } cases[] = {{2, kButtonDown, 3},
                 {3, kButtonUp, 2},
                 {0, kButtonUp, -1},
                 {12, kButtonDown, -1},
                 {11, kButtonDown, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        h->pageCursor.cursor = c.from;
        for (int i = 0; i < 20; ++i)
            helpFrame();
        helpFrame(c.key);
        if (c.to < 0) {
            EXPECT_EQ(h->subState, HelpInf::kShowing);
            continue;
        }
        ASSERT_EQ(h->subState, HelpInf::kTurning);
        for (int i = 0; i < 21 && h->subState == HelpInf::kTurning; ++i)
            helpFrame();
        ASSERT_NO_FATAL_FAILURE(waitForPicture());
        EXPECT_EQ(h->pageCursor.cursor, c.to);
        EXPECT_TRUE(samePixel(pagePixel(), demoHelpPageColour(c.to + 1)));
    }
    // Only the buttons of 0x80107 leave the page; then cancel closes.
    for (int i = 0; i < 20; ++i)
        helpFrame();
    helpFrame(kButtonLeft);
    EXPECT_EQ(h->subState, HelpInf::kShowing);
    helpFrame(kButtonPause);
    EXPECT_EQ(h->subState, HelpInf::kChoose);
    for (int i = 0; i < 20; ++i)
        helpFrame();
    helpFrame(kButtonCharge);
    for (int i = 0; i < 31; ++i)
        helpFrame();
    EXPECT_EQ(h->closed.load(), 1);
}

TEST_F(HelpTest, AMissingOrDamagedPictureShowsAnEmptyPage)
{
    HelpInf* h = HelpInf::create();
    ASSERT_TRUE(pumpUntil([h] { return h->calcNode && (h->calcNode->flags & kNodeEnabled); }));
    ASSERT_NO_FATAL_FAILURE(showPage(2));
    ASSERT_TRUE(samePixel(pagePixel(), demoHelpPageColour(2)));
    // The same page with its file unreadable: the texture is emptied, not left
    // showing the page before.
    putDataFiles({{"help_02.png", {0x6a, 0x75, 0x6e, 0x6b}}});
    for (int i = 0; i < 20; ++i)
        helpFrame();
    helpFrame(kButtonPause);
    ASSERT_EQ(h->subState, HelpInf::kChoose);
    for (int i = 0; i < 21; ++i)
        helpFrame();
    helpFrame(kButtonShot);
    ASSERT_NO_FATAL_FAILURE(waitForPicture());
    EXPECT_EQ(pagePixel() >> 24, 0u);
    // A picture cut at every 64th byte, then 1,000 mutations: an empty or a
    // drawn page, never a crash.
    // A strip in page 5's colour over the page's top (pictures are not
    // scaled): each damaged copy decodes quickly.
    const std::vector<uint8_t> png =
        encodePng(ImageArgb(256, 16, 0xFF000000u | demoHelpPageColour(5)));
    SprtGroupTexInf* tex = h->pageTexture();
    ASSERT_TRUE(tex);
    for (size_t n = 0; n < png.size(); n += 64) {
        loadHelpPicture(tex, png.data(), n);
        const uint32_t p = pagePixel();
        EXPECT_TRUE(p >> 24 == 0 || samePixel(p, demoHelpPageColour(5))) << n;
    }
    uint32_t seed = 77;
    for (int i = 0; i < loopCount(1000); ++i) {
        std::vector<uint8_t> bad = png;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = (seed >> 8) % (i % 2 ? 64 : bad.size());
            bad[at] = static_cast<uint8_t>(seed >> 3);
        }
        loadHelpPicture(tex, bad.data(), bad.size());
    }
    EXPECT_TRUE(loadHelpPicture(tex, png.data(), png.size()));
    EXPECT_NE(pagePixel() >> 24, 0u);
    EXPECT_TRUE(samePixel(pagePixel(), demoHelpPageColour(5))) << std::hex << pagePixel();
}

TEST_F(HelpTest, WithoutItsSpriteFileTheManualClosesAndTheTitleGoesOn)
{
    putDataFiles({{"help.anm", {0x6a, 0x75, 0x6e, 0x6b}}});
    globals.keep(g_gameData);
    globals.set(g_mother.nextScene, kSceneTitle);
    auto score = std::make_unique<ScoreInf>();
    globals.set(g_scoreInf, score.get());
    auto title = std::make_unique<TitleInf>();
    title->mainCursor.push();
    title->setState(kTitleManual);
    title->frame();
    ASSERT_TRUE(g_helpInf);
    HelpInf* h = g_helpInf;
    ASSERT_TRUE(pumpUntil([h] { return h->closed.load() != 0; }));
    EXPECT_FALSE(h->calcNode->flags & kNodeEnabled);
    title->frame();
    EXPECT_EQ(g_helpInf, nullptr);
    EXPECT_EQ(title->state, kTitleMainMenu);
}

// The same from the pause menu: its manual mode ends once the task has
// closed, and the menu comes back instead of waiting for ever.
TEST_F(HelpTest, WithoutItsSpriteFileThePauseMenuComesBackFromTheManual)
{
    putDataFiles({{"help.anm", {0x6a, 0x75, 0x6e, 0x6b}}});
    globals.keep(g_gameData);
    uint32_t flags = kPlayRoundStarted;
    bindPlayFlags(&flags);
    ASSERT_EQ(createPause(), 0);
    PauseInf* pause = g_pauseInf;
    pause->setKind(PauseInf::kPause);
    pause->setMode(PauseInf::kManual);
    for (int t = 0; t < 30 && !g_helpInf; ++t)
        pause->frame();
    ASSERT_TRUE(g_helpInf);
    HelpInf* h = g_helpInf;
    ASSERT_TRUE(pumpUntil([h] { return h->closed.load() != 0; }));
    pause->frame();
    EXPECT_EQ(g_helpInf, nullptr);
    EXPECT_EQ(pause->mode, PauseInf::kRebuild);
    pause->frame();
    EXPECT_EQ(pause->mode, PauseInf::kMain);
    destroyPause();
    bindPlayFlags(nullptr);
}

TEST_F(HelpTest, ANoticeShowsItsTwoLinesAndClosesOnlyAfterTwentyFrames)
{
    NoticeInf* n = NoticeInf::create(1);
    ASSERT_TRUE(pumpUntil([n] { return n->calcNode && (n->calcNode->flags & kNodeEnabled); }));
    n->frame();
    n->frame();
    ASSERT_EQ(n->subState, 4);
    for (int line : {4, 5}) {
        SprtInf* s = n->sprites[line].get();
        ASSERT_TRUE(s) << line;
        EXPECT_EQ(s->drawable, 1) << line;
    }
    for (int k = 0; k < 20; ++k)
        runCalcChain(g_funcCtrl);
    const ImageArgb shot = renderFrame(0xFF000000u, [] { drawAllLayers(); });
    saveShot(shot, "notice_story.png");
    int lit[2] = {0, 0};
    for (int line = 0; line < 2; ++line)
        for (int y = 206 + 42 * line; y < 232 + 42 * line; ++y)
            for (int x = 120; x < 520; ++x)
                if (((shot.at(x, y) >> 8) & 0xFF) > 0x90)
                    ++lit[line];
    EXPECT_GT(lit[0], 100) << "line 1";
    EXPECT_GT(lit[1], 100) << "line 2";
    // Confirm counts only from the 20th frame of the notice.
    n->timer.current = 5;
    g_padStates[2]->pressed = kButtonShot;
    n->frame();
    EXPECT_EQ(n->phase, NoticeInf::kShowing);
    n->timer.current = 20;
    n->frame();
    EXPECT_EQ(n->phase, NoticeInf::kClosing);
    g_padStates[2]->pressed = 0;
    for (int k = 0; k < 31; ++k)
        n->frame();
    EXPECT_EQ(n->finished.load(), 1);
}

TEST_F(HelpTest, WithoutItsSpriteFileANoticeFinishesAtOnce)
{
    putDataFiles({{"notice.anm", {0x6a, 0x75, 0x6e, 0x6b}}});
    NoticeInf* n = NoticeInf::create(23);
    ASSERT_TRUE(pumpUntil([n] { return n->finished.load() != 0; }));
    EXPECT_FALSE(n->calcNode->flags & kNodeEnabled);
}

} // namespace
