// Both players of a two-player versus game on screen, steered by keys sent
// to the foreground window the way a user's keyboard would: their bodies,
// their options, the shots they fire and the focus mark while the slow key is
// down, and the shot's sound in the sound sink.
#include "match_support.h"
#include "players_support.h"
#include "screen_support.h"

#include "core/input.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "core/window.h"
#include "demo/demo_players.h"
#include "draw_device_support.h"
#include "game/match/game.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "test_support.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr int kCharacters[2] = {0, 1};
constexpr uint32_t kFocusMark = 0xFF60FF; // the effect file's cross

void sendKey(WORD key, bool down)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

class PlayersOnScreen : public SoundMatchTest {
protected:
    void TearDown() override
    {
        // Keys left down would reach whatever window comes next.
        for (WORD k : {WORD{'Z'}, WORD{VK_SHIFT}, WORD{VK_DOWN}, WORD{VK_LEFT}})
            sendKey(k, false);
        pump();
        delete g_inputTask;
        SoundMatchTest::TearDown();
    }

    // The window's messages: the key state the input task reads follows them.
    static void pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    bool play(int n, bool draw = false)
    {
        for (int i = 0; i < n; ++i) {
            pump();
            if (!frame(draw))
                return false;
        }
        return true;
    }
    // Sends the keys down (or up), then runs frames until both players'
    // views hold (or lack) the buttons; a key the system did not deliver is
    // sent again now and then.
    bool pressKeys(std::initializer_list<WORD> keys, uint32_t buttons, bool down)
    {
        for (int i = 0; i < 300; ++i) {
            if (i % 30 == 0)
                for (WORD k : keys)
                    sendKey(k, down);
            if (!play(1))
                return false;
            bool all = true;
            for (int s = 0; s < 2; ++s)
                all = all && ((g_padStates[s]->altCurrent & buttons) == buttons) == down;
            if (all)
                return true;
        }
        return false;
    }
    static PlayerInf& player(int s) { return *sideTaskRow(s)->player; }
    static int bodyX(int s)
    {
        return static_cast<int>(std::lround(player(s).pos.x)) + (s ? 476 : 164);
    }
    static int bodyY(int s) { return static_cast<int>(std::lround(player(s).pos.y)) + 16; }
};

TEST_F(PlayersOnScreen, KeysMoveBothPlayersToShootAndFocus)
{
    // Two players on one keyboard: the game's start gives player 1 its left
    // half and player 2 its right half, each with its own shot and slow
    // keys (Z and Shift; Down and Left).
    ConfigInf& config = globals.keep(g_mother.config);
    const KeyBindInf binds = KeyBindInf::defaults();
    static_assert(sizeof binds == sizeof config.keys[0]);
    std::memcpy(&config.keys[0], &binds, sizeof binds);
    std::memcpy(&config.keys[1], &binds, sizeof binds);
    config.inputDevice[0] = 0;
    config.inputDevice[1] = 1;
    HWND window = g_mainWindow.hwnd;
    ASSERT_TRUE(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    pump();
    ASSERT_EQ(GetForegroundWindow(), window);
    globals.set(g_mainWindow.appActive, 1);
    ASSERT_TRUE(InputInf::create());

    prepareVersus(kCharacters[0], kCharacters[1]);
    getGameStatus()->sides[1].controlType = 0; // two players, no CPU
    g_padState[1].systemOnly = 0;
    ASSERT_TRUE(startGame());
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(sideTaskRow(s)->player);
    // Past the entrance and its invincibility (whose colours would tint the
    // bodies); two options each.
    ASSERT_TRUE(runUntil(
        [] {
            for (int s = 0; s < 2; ++s)
                if (player(s).state != kPlayerNormal || player(s).invincibleTimer.current > 0 ||
                    player(s).playTimer.current < 4)
                    return false;
            return true;
        },
        600));
    for (int s = 0; s < 2; ++s)
        getSideStatus(s)->power = 200;
    ASSERT_TRUE(play(40));
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(player(s).focused, 0) << s;
        EXPECT_EQ(player(s).shots.countLive(), 0) << s;
    }
    const ImageArgb before = drawFrame();
    saveShot(before, "players_idle.png");
    // Each option: a white square where it stands.
    auto optionWhite = [](const ImageArgb& pic, int s, int i) {
        const PlayerOptionInf& o = player(s).options[i];
        const int x = o.current[0] / kPlayerFixedOne + (s ? 476 : 164);
        const int y = o.current[1] / kPlayerFixedOne + 16;
        return countColour(pic, x - 8, y - 8, x + 8, y + 8, 0xFFFFFF);
    };
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(player(s).options[i].active, 2) << s << " " << i;
            EXPECT_GT(optionWhite(before, s, i), 120) << s << " " << i;
        }

    // From here the sound system plays the shot sound alone: before the
    // first shot, once what was playing has left the mixer, the sink is
    // silent.
    ASSERT_TRUE(g_soundCtrl.soundManager) << "no sound device";
    ASSERT_TRUE(g_soundCtrl.channels[kDemoShotSound].buffer);
    OnlySound onlyShots(kDemoShotSound);
    const long long quietFrom = sinkSilence();
    ASSERT_GE(quietFrom, 0) << "the sink never fell silent";
    ASSERT_TRUE(play(30));
    sinkGrowth(0.25);
    const float quietPeak = sinkPeakFrom(quietFrom);

    ASSERT_TRUE(pressKeys({'Z', VK_SHIFT, VK_DOWN, VK_LEFT}, kButtonShot | kButtonSlow, true))
        << "the keys never reached the game";
    const long long shotFrom = sinkBytes();
    ASSERT_TRUE(play(24));
    ImageArgb img;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(play(1));
        img = drawFrame();
    }
    saveShot(img, "players_shooting_focused.png");
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(player(s).focused, 1) << s;
        EXPECT_GT(player(s).shots.countLive(), 0) << s;
        EXPECT_TRUE(player(s).focusSprite.get()) << s;
    }

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const int x = bodyX(s), y = bodyY(s);
        const uint32_t body = demoPlayerColour(kCharacters[s]) & 0xFFFFFF;
        // The body: 16 x 24 in the character's colour, centred on the player.
        EXPECT_GT(countColour(img, x - 10, y - 14, x + 10, y + 14, body), 150);
        EXPECT_GT(countColour(before, x - 10, y - 14, x + 10, y + 14, body), 300);
        // The focus mark over it while slow, none before.
        EXPECT_GT(countColour(img, x - 16, y - 16, x + 16, y + 16, kFocusMark), 20);
        EXPECT_EQ(countColour(before, x - 16, y - 16, x + 16, y + 16, kFocusMark), 0);
        // Shots above the player in the lighter body colour; hardly any of
        // it before (the field's backdrop has a little).
        const uint32_t shot = (body | 0x808080) & 0xFFFFFF;
        const int shotPixels = countColour(img, x - 40, 16, x + 40, y - 16, shot, 12);
        EXPECT_GT(shotPixels, 300);
        EXPECT_LT(countColour(before, x - 40, 16, x + 40, y - 16, shot, 12), shotPixels / 10);
        // The options, moved in by the focus; the focused shots start on
        // them and hide part of them.
        for (int i = 0; i < 2; ++i)
            EXPECT_GT(optionWhite(img, s, i), 30) << i;
    }

    // The shot sound reaches the sink.
    const float shotPeak = sinkPeakWithin(shotFrom, 0.05f);
    std::printf("sink peaks: %.3f before the shots, %.3f with them\n", quietPeak, shotPeak);
    EXPECT_LT(quietPeak, 0.01f);
    EXPECT_GT(shotPeak, 0.05f);

    // Letting go of the slow key ends the mark.
    ASSERT_TRUE(pressKeys({VK_SHIFT, VK_LEFT}, kButtonSlow, false));
    ASSERT_TRUE(play(12));
    const ImageArgb after = drawFrame();
    saveShot(after, "players_shooting.png");
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(player(s).focused, 0) << s;
        EXPECT_EQ(countColour(after, bodyX(s) - 16, bodyY(s) - 16, bodyX(s) + 16, bodyY(s) + 16,
                              kFocusMark),
                  0)
            << s;
    }
}

} // namespace
