// A game of two CPU sides as the title's charge button starts it, drawn and
// read back: both players move, fire and, cornered, bomb.
#include "match_support.h"

#include "core/pad.h"
#include "core/random.h"
#include "core/sprite/sprtinf.h"
#include "game/player/bomb.h"
#include "game/player/cpu.h"
#include "game/enemy/enemy.h"
#include "game/match/game.h"
#include "game/player/player.h"
#include "game/front/title.h"
#include "game_start.h"
#include "game/base/status.h"

#include "draw_device_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Where a field point of a side lands in the 640 x 480 picture.
int fieldX(int side, float x)
{
    return static_cast<int>(x + (side ? 476.0f : 164.0f));
}
int fieldY(float y)
{
    return static_cast<int>(y + 16.0f);
}

class CpuMatch : public MatchTest {
protected:
    // The picture drawn twice, the second time with `hide` in effect: the
    // pixels of a side's field that differ, and their bounding box.
    struct Change {
        int count = 0;
        std::vector<uint8_t> changed; // per pixel of the picture
        int width = 0;
        int countIn(int x0, int y0, int x1, int y1) const
        {
            int n = 0;
            for (int y = std::max(y0, 0); y < y1 && y < 480; ++y)
                for (int x = std::max(x0, 0); x < x1 && x < width; ++x)
                    n += changed[static_cast<size_t>(y) * width + x];
            return n;
        }
    };
    Change changeOf(const ImageArgb& full, int side, const std::function<void(bool)>& hide)
    {
        hide(true);
        const ImageArgb bare = drawFrame();
        hide(false);
        Change c;
        c.width = full.width;
        c.changed.assign(full.pixels.size(), 0);
        const int x0 = side ? 328 : 16;
        for (int y = 16; y < 464; ++y)
            for (int x = x0; x < x0 + 296; ++x)
                if (full.at(x, y) != bare.at(x, y)) {
                    ++c.count;
                    c.changed[static_cast<size_t>(y) * full.width + x] = 1;
                }
        return c;
    }
    static void hidePlayers(bool on)
    {
        for (int s = 0; s < 2; ++s) {
            funcChainInf* n = sideTaskRow(s)->player->drawNode;
            n->flags = on ? n->flags & ~kNodeEnabled : n->flags | kNodeEnabled;
        }
    }
    static void hideShots(bool on)
    {
        for (int s = 0; s < 2; ++s)
            for (ShotDataInf& shot : sideTaskRow(s)->player->shots.shots)
                if (SprtInf* sp = shot.state != 0 ? shot.sprite.get() : nullptr)
                    sp->visible = on ? 0 : 1;
    }
    static void hideBombs(bool on)
    {
        for (int s = 0; s < 2; ++s)
            if (BombBaseInf* b = sideTaskRow(s)->bomb->bomb)
                for (SprtID& id : b->sprites)
                    if (SprtInf* sp = id.get())
                        sp->visible = on ? 0 : 1;
    }
};

TEST_F(CpuMatch, BothSidesMoveShootAndBombWhenCornered)
{
    g_randGame = RandInf{0x1111, 0};
    g_randAux = RandInf{0x2222, 0};
    g_randGameSeed = RandInf{0x3333, 0};
    g_randAuxSeed = RandInf{0x4444, 0};
    prepareCpuVersusGame();
    dealAllCardClasses();
    GameStatusInf& gs = *getGameStatus();
    gs.sides[0].setCharacter(2);
    gs.sides[1].setCharacter(5);
    ASSERT_TRUE(startGame());
    ASSERT_TRUE(sideTaskRow(0)->cpu && sideTaskRow(1)->cpu);
    ASSERT_TRUE(runUntil([] { return g_gameInf->frameTimer.current >= 400; }, 800));
    // A wide body on side 1's player leaves it no safe move: it bombs.
    PlayerInf& p1 = *sideTaskRow(1)->player;
    EnemyParamInf block;
    block.clear();
    block.pos = p1.pos;
    EnemyInf* wall = sideTaskRow(1)->enemyCtrl->createEnemy("", &block);
    ASSERT_TRUE(wall);
    wall->motion.pos = wall->prevMotion.pos = p1.pos;
    wall->contactSize = Vec2Inf{80, 80};
    wall->flags |= kEnemyUpdated; // the body stays put for the frame
    ASSERT_TRUE(frame());
    EXPECT_EQ(sideTaskRow(1)->cpu->word, kButtonBomb);
    wall->flags |= kEnemyKilled;
    ASSERT_TRUE(runUntil([] { return sideTaskRow(1)->bomb->bomb != nullptr; }, 5));
    EXPECT_EQ(sideTaskRow(1)->bomb->busy, 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(frame(true));

    struct Shot {
        ImageArgb img;
        Change players[2], shots[2], bomb;
        Vec3Inf pos[2];
    } shots[2];
    for (Shot& s : shots) {
        if (&s == &shots[1]) {
            for (int i = 0; i < 60; ++i)
                ASSERT_TRUE(frame(true));
        }
        s.img = drawFrame();
        // The bomb's flash covers its player: bodies are looked for without it.
        hideBombs(true);
        const ImageArgb noBomb = drawFrame();
        for (int side = 0; side < 2; ++side) {
            s.pos[side] = sideTaskRow(side)->player->pos;
            s.players[side] = changeOf(noBomb, side, hidePlayers);
        }
        hideBombs(false);
        for (int side = 0; side < 2; ++side)
            s.shots[side] = changeOf(s.img, side, hideShots);
        s.bomb = changeOf(s.img, 1, hideBombs);
    }
    saveShot(shots[0].img, "cpu_match_a.png");
    saveShot(shots[1].img, "cpu_match_b.png");
    for (int side = 0; side < 2; ++side) {
        // Each body is drawn where its player stands, and it has moved.
        for (const Shot& s : shots) {
            const int cx = fieldX(side, s.pos[side].x), cy = fieldY(s.pos[side].y);
            EXPECT_GT(s.players[side].countIn(cx - 20, cy - 20, cx + 20, cy + 20), 30) << side;
        }
        const float dx = shots[1].pos[side].x - shots[0].pos[side].x;
        const float dy = shots[1].pos[side].y - shots[0].pos[side].y;
        EXPECT_GT(dx * dx + dy * dy, 16.0f) << side;
        // Shots in the air above each player.
        for (const Shot& s : shots) {
            const int top = fieldY(s.pos[side].y) - 16;
            EXPECT_GT(s.shots[side].countIn(side ? 328 : 16, 16, side ? 624 : 312, top), 40)
                << side;
        }
    }
    EXPECT_GT(shots[0].bomb.count, 200) << "the bomb shows";
}

} // namespace
