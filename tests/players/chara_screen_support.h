// The characters' pieces on screen: a frame drawn with a piece, without it
// and with it again, the pixels that belong to the piece, and a versus game
// on the demo data with both sides steered by the test.
#pragma once

#include "match_support.h"
#include "players_support.h"
#include "screen_support.h"
#include "skill_shots.h"

#include "core/pad.h"
#include "core/window.h"
#include "draw_device_support.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// A frame drawn with a piece, without it, and with it again: some of the
// display animates as it draws, so only pixels the two drawings with the
// piece agree on count.
struct Pictures {
    ImageArgb with, without, again;
    bool piece(int x, int y) const
    {
        const uint32_t a = with.at(x, y) & 0xFFFFFFu;
        return a == (again.at(x, y) & 0xFFFFFFu) && a != (without.at(x, y) & 0xFFFFFFu);
    }
};

// Pixels of the piece in [x0, x1) x [y0, y1).
inline int differing(const Pictures& p, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, p.with.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.with.width); ++x)
            n += p.piece(x, y);
    return n;
}

// Differing pixels whose distance from (cx, cy) lies in [r0, r1), and those
// outside that band in the box around it.
struct BandCount {
    int in = 0, out = 0;
};
inline BandCount differingInBand(const Pictures& p, float cx, float cy, float r0, float r1)
{
    BandCount c;
    const int pad = static_cast<int>(r1) + 12;
    for (int y = std::max(0, static_cast<int>(cy) - pad);
         y < std::min(p.with.height, static_cast<int>(cy) + pad); ++y)
        for (int x = std::max(0, static_cast<int>(cx) - pad);
             x < std::min(p.with.width, static_cast<int>(cx) + pad); ++x) {
            if (!p.piece(x, y))
                continue;
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            (d >= r0 && d < r1 ? c.in : c.out) += 1;
        }
    return c;
}

class CharaOnScreen : public MatchTest {
protected:
    void start(int character)
    {
        prepareVersus(character, (character + 1) % 3);
        getGameStatus()->sides[1].controlType = 0; // both sides steered here
        g_padState[1].systemOnly = 0;
        ASSERT_TRUE(startGame());
        ASSERT_TRUE(runUntil(
            [] {
                const PlayerInf* p = sideTaskRow(0)->player;
                return p && p->state == kPlayerNormal && p->playTimer.current >= 4;
            },
            600));
        for (int s = 0; s < 2; ++s) {
            SideStatusInf& st = *getSideStatus(s);
            st.gaugeMax = 2500;
            st.gaugeLevel1 = 200;
            st.skillThreshold = 500;
            st.exThreshold = 1000;
            st.bossThreshold = 1500;
            st.chargeRate = 100;
            st.rateB = 100;
            st.rateC = 100;
        }
    }
    void TearDown() override
    {
        g_padState[0].current = g_padState[1].current = 0;
        MatchTest::TearDown();
    }
    bool play(int n, uint32_t buttons0 = 0)
    {
        for (int i = 0; i < n; ++i) {
            g_padState[0].current = buttons0;
            g_padState[1].current = 0;
            keepPlayersUnharmed();
            if (!frame())
                return false;
        }
        return true;
    }
    // The frame drawn, then drawn again with a piece hidden (and shown
    // again): the pictures with and without it.
    Pictures withAndWithout(const std::function<void(bool)>& show, const std::string& shot)
    {
        Pictures p;
        hideScreenCopies();
        p.with = drawFrame();
        show(false);
        p.without = drawFrame();
        show(true);
        p.again = drawFrame();
        saveShot(p.with, shot);
        return p;
    }
    // A skill seen in the shots of its pattern: drawn with and without them.
    void expectPatternShots(int pattern, const std::string& shot)
    {
        const std::vector<ShotDataInf*> shots = shotsOfPattern(player(), pattern);
        ASSERT_FALSE(shots.empty()) << "pattern " << pattern << " in the air";
        drawFrame(false); // a sprite made since the last drawing shows from its second one
        const Pictures p = withAndWithout(
            [&](bool on) {
                for (ShotDataInf* s : shots)
                    on ? s->sprite.show() : s->sprite.hide();
            },
            shot);
        expectShotsDrawn(
            piecePixelsNear(shots, kShotReach, [&](int x, int y) { return p.piece(x, y); }),
            shots.size(), pattern, shot);
    }
    void pieces(int c);
    static PlayerInf& player() { return *sideTaskRow(0)->player; }
    static float screenX(float x) { return (x + 164.0f) * g_displayScale; }
    static float screenY(float y) { return (y + 16.0f) * g_displayScale; }
};

} // namespace
