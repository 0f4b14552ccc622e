// Pictures of the status pages on the real device with the demo data: page 1
// connected, page 2 alone and with a rival at each delay level, page 3 with
// the names on top and the rival gone. Each is drawn again with the status
// node off; what differs must be the page's texts, where the page puts them.
// The shots are written for a person to look at.
#include "online_support.h"

#include "core/frameorder.h"
#include "core/funcchain.h"
#include "core/grpfont.h"
#include "draw_device_support.h"
#include "game/base/ascii.h"
#include "screen_support.h"

#include <windows.h>

#include <memory>

using namespace onlinetest;

namespace {

class StatusPicture : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The message rows are GDI text.
        initFonts();
        ASSERT_TRUE(loadAnimNow(2, asciiFontFileName(scale())));
        text = AsciiInf::create();
        ASSERT_TRUE(text);
        text->enable();
        globals.keep(g_padStates);
        globals.set(g_makeNetworkLogic, &makeScripted);
        globals.set(
            g_networkPollSleep, +[] {});
        net = createNetwork();
        ASSERT_TRUE(net);
        frame();
        logic().regions({L"eu"});
        logic().toLobby();
        frame();
        ASSERT_EQ(net->state, kNetConnected);
        std::snprintf(net->playerName, sizeof net->playerName, "Alice");
        std::snprintf(net->editRoomName, sizeof net->editRoomName, "duel room");
        logic().getClient().getLocalPlayer().setName(L"Alice");
    }
    void TearDown() override
    {
        destroyNetwork();
        delete text;
        g_asciiInf = nullptr;
        g_scripted = nullptr;
        deleteFonts();
        ScreenTest::TearDown();
    }
    ScriptedLogic& logic() { return *g_scripted; }
    void frame() { runCalcChain(g_funcCtrl); }
    void joinAlone()
    {
        std::snprintf(net->roomName, sizeof net->roomName, "duel room");
        requestCreateRoom();
        frame();
        logic().toRoom(1, {1});
        frame();
        ASSERT_EQ(net->state, kNetJoinedRoom);
    }
    // The page as the player sees it (the rows rendered), and again with the
    // status node off.
    void shoot(const std::string& name, ImageArgb* on, ImageArgb* off)
    {
        for (int i = 0; i < 2; ++i) {
            frame();
            drawFrame(false);
        }
        frame();
        *on = drawFrame();
        saveShot(*on, name);
        net->drawNode->flags &= ~kNodeEnabled;
        frame();
        *off = drawFrame();
        net->drawNode->flags |= kNodeEnabled;
    }
    // The box of the pixels that differ between two pictures.
    static PixelBox differing(const ImageArgb& a, const ImageArgb& b)
    {
        PixelBox box;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (!nearColour(a.at(x, y), b.at(x, y), 40)) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    box.x1 = std::max(box.x1, x);
                    box.y1 = std::max(box.y1, y);
                }
        return box;
    }
    // Light pixels (a row's white text) inside a rectangle.
    static int lightPixels(const ImageArgb& img, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += nearColour(img.at(x, y), 0xffffff, 60);
        return n;
    }
    static int differ(const ImageArgb& a, const ImageArgb& b, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += !nearColour(a.at(x, y), b.at(x, y), 40);
        return n;
    }

    AsciiInf* text = nullptr;
    NetworkInf* net = nullptr;
    MirrorRival rival;
};

TEST_F(StatusPicture, Page1ConnectedShowsTheStateTheNamesAndItsRow)
{
    net->statusPage = 1;
    net->placeSprites(0.0f);
    ImageArgb on, off;
    shoot("online_page1_connected.png", &on, &off);
    const PixelBox d = differing(on, off);
    ASSERT_FALSE(d.empty());
    // The names from x 160, the status line ending at the bottom from x 320.
    EXPECT_GE(d.x0, 150);
    EXPECT_GT(differ(on, off, 160, 195, 480, 250), 100);
    EXPECT_GT(differ(on, off, 320, 455, 640, 480), 100);
    // Row 0 ("connected") stays without the node: it is a sprite of the task.
    EXPECT_GT(lightPixels(off, 0, 315, 640, 345), 50);
    EXPECT_EQ(lightPixels(off, 0, 345, 640, 470), 0);
}

TEST_F(StatusPicture, Page2AloneThenWithARivalAtEachDelayLevel)
{
    net->statusPage = 2;
    joinAlone();
    net->placeSprites(-300.0f);
    ImageArgb alone, off;
    shoot("online_page2_alone.png", &alone, &off);
    const PixelBox d = differing(alone, off);
    ASSERT_FALSE(d.empty());
    EXPECT_GE(d.y0, 185);
    EXPECT_LE(d.y1, 260);
    EXPECT_LT(std::abs(d.cx() - 320.0f), 40.0f);
    // Two rows at y 30 and 60 (moved 300 up).
    EXPECT_GT(lightPixels(off, 0, 15, 640, 75), 100);
    EXPECT_EQ(lightPixels(off, 0, 75, 640, 180), 0);

    logic().rivalJoins(2);
    rival.attach(&logic());
    ImageArgb levels[4];
    for (int level = 0; level < 4; ++level) {
        net->delayLevel = level;
        ImageArgb on;
        shoot("online_page2_rival_level" + std::to_string(level) + ".png", &on, &off);
        const PixelBox r = differing(on, off);
        ASSERT_FALSE(r.empty());
        EXPECT_LE(r.y1, 290) << level; // three lines down to y 264
        EXPECT_GT(differ(on, off, 0, 255, 640, 290), 50) << level;
        // Five rows now: the delay's two at y 120 and 150.
        EXPECT_GT(lightPixels(off, 0, 105, 640, 165), 100) << level;
        levels[level] = off;
    }
    for (int level = 1; level < 4; ++level)
        EXPECT_GT(differ(levels[level], levels[level - 1], 0, 105, 640, 165), 50) << level;
}

TEST_F(StatusPicture, Page3TheNamesOnTopAndTheRivalGone)
{
    joinAlone();
    logic().rivalJoins(2);
    rival.attach(&logic());
    net->statusPage = 3;
    net->placeSprites(-300.0f);
    ImageArgb on, off;
    shoot("online_page3_names.png", &on, &off);
    const PixelBox left = boxOf(on, 0xff8080, 40), right = boxOf(on, 0x8080ff, 40);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_LT(left.x1, 200);
    EXPECT_LT(left.y1, 30);
    EXPECT_GT(right.x0, 440);
    EXPECT_LE(right.x1, 634);
    EXPECT_LT(right.y1, 30);
    EXPECT_EQ(lightPixels(off, 0, 15, 640, 180), 0); // no row while both play

    logic().rivalLeaves(2);
    shoot("online_page3_rival_gone.png", &on, &off);
    EXPECT_GT(lightPixels(off, 0, 15, 640, 45), 50);
}

} // namespace
