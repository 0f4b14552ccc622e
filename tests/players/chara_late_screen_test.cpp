// Lintra to Kavrel in a versus game on the demo data: each one's aura while
// charging, its bomb and its skill, each found by drawing the frame again
// with the piece hidden and compared with the shape it stands for; Wendra's
// skill sprite between the players, and an enemy Kavrel's skill converts.
#include "chara_screen_support.h"

#include "core/geometry.h"
#include "game/chara/chara_ezmor.h"
#include "game/chara/chara_kavrel.h"
#include "game/chara/chara_lintra.h"
#include "game/chara/chara_ostrel.h"
#include "game/chara/chara_tarvil.h"
#include "game/chara/chara_wendra.h"
#include "game/enemy/enemy.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

#include <cstdio>
#include <vector>

namespace {

using Inside = std::function<bool(float x, float y)>;

struct Count {
    int in = 0, out = 0, area = 0;
};

// In screen pixels of the field at display scale 1: the piece's pixels in
// the shape, those outside its grown outline, and the shape's area.
Count countIn(const Pictures& p, const Inside& inside, const Inside& nearby)
{
    Count c;
    for (int y = 16; y < 464; ++y)
        for (int x = 16; x < 312; ++x) {
            // Tests the pixel's centre, so a shape's edge is judged the same way on all its sides.
            const float fx = x + 0.5f, fy = y + 0.5f;
            const bool in = inside(fx, fy);
            // The area includes shape pixels where the piece does not show, which is what lets in
            // be read as a share of it.
            c.area += in;
            if (!p.piece(x, y))
                continue;
            // Pixels between the two outlines count as neither, which leaves a tolerance band for
            // soft edges.
            if (in)
                ++c.in;
            else if (!nearby(fx, fy))
                ++c.out;
        }
    return c;
}

// Turns a position on side 0's field into screen pixels at display scale 1. The field's x runs
// from its middle, so the player at (-20, 300) is drawn at (144, 316).
Vec3Inf onScreen(const Vec3Inf& p)
{
    return Vec3Inf{p.x + 164.0f, p.y + 16.0f, 0};
}

// Makes a test for the union of several circles, each widened by grow, or narrowed if it is
// negative. The list is captured by value because the returned function outlives this call.
Inside circlesIn(std::vector<std::pair<Vec3Inf, float>> cs, float grow)
{
    return [=](float x, float y) {
        for (const auto& [c, r] : cs) {
            const Vec3Inf s = onScreen(c);
            if (std::hypot(x - s.x, y - s.y) <= r + grow)
                return true;
        }
        return false;
    };
}

// Passes when the piece fills three quarters of the shape and hardly shows beyond it. With an area
// of 400, at least 300 pixels must be the piece's, and with exactly 300 at most 25 may lie
// outside. The area check comes first, since an empty shape would meet the other two without
// proving anything.
void expectShape(const Pictures& p, const Inside& inside, const Inside& nearby,
                 const std::string& what)
{
    const Count c = countIn(p, inside, nearby);
    EXPECT_GT(c.area, 50) << what;
    EXPECT_GE(c.in, c.area * 3 / 4) << what << ": " << c.in << " of " << c.area;
    EXPECT_LE(c.out, c.in / 20 + 10) << what << ": " << c.out << " outside";
    std::printf("[chara] %s: %d of %d pixels of the shape, %d outside\n", what.c_str(), c.in,
                c.area, c.out);
}

void expectCircles(const Pictures& p, std::vector<std::pair<Vec3Inf, float>> cs,
                   const std::string& what)
{
    // Shrinks the circles by 1.5 pixels for what must be filled and grows them by 3 for what may
    // be touched, so the drawn edge is not judged.
    expectShape(p, circlesIn(cs, -1.5f), circlesIn(cs, 3.0f), what);
}

// Places the player with begin(), then takes aura and bomb one after the other. A failed ASSERT
// leaves only the helper it stands in, so callers have to look at HasFatalFailure() before they go
// on.
class LateOnScreen : public CharaOnScreen {
protected:
    void begin(int c)
    {
        start(c);
        if (HasFatalFailure())
            return;
        player().fixedPos[0] = -20 * kPlayerFixedOne;
        player().fixedPos[1] = 300 * kPlayerFixedOne;
        player().pos = Vec3Inf{-20.0f, 300.0f, 0.0f};
    }
    // Shows and hides a group of sprites as one piece, for figures made of several parts. It takes
    // pointers, so the game's own handles are switched and must stay alive during the call.
    Pictures hiding(std::vector<SprtID*> sprites, const std::string& shot)
    {
        drawFrame(false); // a sprite made since the last drawing shows from its second one
        return withAndWithout(
            [&](bool on) {
                for (SprtID* s : sprites)
                    on ? s->show() : s->hide();
            },
            shot);
    }
    void aura(int c);
    void bomb(int c);
    void piecesOf(int c);
};

// Charges for 35 frames and builds the expected outline from the aura's own radius, size or angle.
// No frame is played between taking the pictures and reading those values, so both describe the
// same moment.
void LateOnScreen::aura(int c)
{
    ASSERT_TRUE(play(35, kButtonCharge));
    AuraInf* a = sideTaskRow(0)->auraCtrl->aura;
    ASSERT_TRUE(a && a->sprite.get());
    std::vector<SprtID*> sprites{&a->sprite};
    const std::string shot = "chara" + std::to_string(c) + "_aura.png";
    const Vec3Inf at = a->motion.pos;
    if (c == 13) {
        // The aura is three equal circles; all three sprites are hidden together, or the two at
        // the sides would not count as the piece.
        auto* l = static_cast<AuraLintraInf*>(a);
        sprites.push_back(&l->optionSprites[0]);
        sprites.push_back(&l->optionSprites[1]);
        const Pictures p = hiding(sprites, shot);
        expectCircles(p,
                      {{at, l->radius}, {l->optionPos[0], l->radius}, {l->optionPos[1], l->radius}},
                      "Lintra's aura");
    } else if (c == 14) {
        auto* e = static_cast<AuraEzmorInf*>(a);
        const Pictures p = hiding(sprites, shot);
        const Vec3Inf s = onScreen(at);
        const float rot = e->rotation(), half = e->size / 2;
        // A point is in the ring when it is inside the larger octagon and outside the smaller. For
        // a size of 20 they measure 138 and 118; grow = -1 narrows the ring to 137 and 119, and
        // grow = 3 widens it to 141 and 115.
        auto band = [=](float grow) {
            return [=](float x, float y) {
                const Vec3Inf q{x, y, 0};
                return isPointInPolygon(8, q, s, 128 + half + grow, rot) &&
                       !isPointInPolygon(8, q, s, 128 - half - grow, rot);
            };
        };
        expectShape(p, band(-1.0f), band(3.0f), "Ezmor's ring");
    } else if (c == 15) {
        auto* t = static_cast<AuraTarvilInf*>(a);
        sprites.push_back(&t->headSprites[0]);
        sprites.push_back(&t->headSprites[1]);
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, t->radius}, {t->headPos[0], t->radius}, {t->headPos[1], t->radius}},
                      "Tarvil's aura");
    } else if (c == 16) {
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, static_cast<AuraWendraInf*>(a)->radius}}, "Wendra's aura");
    } else if (c == 17) {
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, static_cast<AuraOstrelInf*>(a)->radius}}, "Ostrel's aura");
    } else {
        auto* k = static_cast<AuraKavrelInf*>(a);
        const Pictures p = hiding(sprites, shot);
        const Vec3Inf s = onScreen(at);
        const float r = k->outer, q = k->inner, rot = k->starAngle();
        const Inside inside = [=](float x, float y) {
            // Both radii shrink by 1.5, which pulls in the points as well as the notches between
            // them.
            return isPointInStar(5, Vec3Inf{x, y, 0}, s, r - 1.5f, q - 1.5f, rot);
        };
        // The drawn star's fill shades off towards its points and spills a
        // little past its concave edges: outside means beyond its outer circle.
        const Inside nearby = [=](float x, float y) {
            return std::hypot(x - s.x, y - s.y) <= r + 3.0f;
        };
        expectShape(p, inside, nearby, "Kavrel's aura");
    }
    // Lets frames pass after the charge so that the bomb starts from a calmer state.
    ASSERT_TRUE(play(30));
}

// Sets off the bomb, compares its shape as aura() does, and returns once the bomb is no longer
// busy, so the skill can follow. The shapes come from the bomb object's own values.
void LateOnScreen::bomb(int c)
{
    getSideStatus(0)->bombs = 3;
    getSideStatus(0)->gaugeMax = 0; // the smallest shapes
    ASSERT_TRUE(play(1, kButtonBomb));
    BombBaseInf* b = sideTaskRow(0)->bomb->bomb;
    ASSERT_TRUE(b);
    // Ezmor's bomb is measured earlier than the others, after 20 frames instead of 40.
    ASSERT_TRUE(play(c == 14 ? 20 : 40));
    ASSERT_TRUE(b->sprites[0].get());
    std::vector<SprtID*> sprites{&b->sprites[0]};
    const std::string shot = "chara" + std::to_string(c) + "_bomb.png";
    const Vec3Inf at = b->motion.pos;
    if (c == 13) {
        auto* l = static_cast<BombLintraInf*>(b);
        sprites.push_back(&l->optionSprites[0]);
        sprites.push_back(&l->optionSprites[1]);
        const Pictures p = hiding(sprites, shot);
        expectCircles(p,
                      {{at, l->radius}, {l->optionPos[0], l->radius}, {l->optionPos[1], l->radius}},
                      "Lintra's circles");
    } else if (c == 14) {
        auto* e = static_cast<BombEzmorInf*>(b);
        const Pictures p = hiding(sprites, shot);
        const Vec3Inf s = onScreen(at);
        auto oct = [=](float grow) {
            // The octagon's length and angle are read through the pointer at each pixel. That
            // works because the game stands still while the pixels are counted.
            return [=](float x, float y) {
                return isPointInPolygon(8, Vec3Inf{x, y, 0}, s, e->length + grow, e->angle);
            };
        };
        // Wider margins than for the aura's ring: 2 pixels inwards and 4 outwards.
        expectShape(p, oct(-2.0f), oct(4.0f), "Ezmor's octagon");
    } else if (c == 15) {
        auto* t = static_cast<BombTarvilInf*>(b);
        sprites.push_back(&t->headSprites[0]);
        sprites.push_back(&t->headSprites[1]);
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, t->radius}, {t->headPos[0], t->radius}, {t->headPos[1], t->radius}},
                      "Tarvil's figure");
    } else if (c == 16) {
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, static_cast<BombWendraInf*>(b)->radius}}, "Wendra's circle");
    } else if (c == 17) {
        const Pictures p = hiding(sprites, shot);
        expectCircles(p, {{at, static_cast<BombOstrelInf*>(b)->radius}}, "Ostrel's circle");
    } else {
        auto* k = static_cast<BombKavrelInf*>(b);
        const Pictures p = hiding(sprites, shot);
        const Vec3Inf s = onScreen(at);
        const float r = k->outer, q = k->inner, rot = k->starAngle();
        const Inside inside = [=](float x, float y) {
            // The star shrinks by 2 here, against 1.5 for the aura; the outer limit is again a
            // plain circle, now with 4 pixels to spare.
            return isPointInStar(5, Vec3Inf{x, y, 0}, s, r - 2.0f, q - 2.0f, rot);
        };
        const Inside nearby = [=](float x, float y) {
            return std::hypot(x - s.x, y - s.y) <= r + 4.0f;
        };
        expectShape(p, inside, nearby, "Kavrel's star");
    }
    // Keeps the pad released and the players unharmed while it waits, and gives up after 700.
    // Without the wait the bomb could still be running when the skill is launched.
    ASSERT_TRUE(runUntil(
        [] {
            g_padState[0].current = 0;
            keepPlayersUnharmed();
            return !sideTaskRow(0)->bomb->busy;
        },
        700));
}

// Each one's aura and bomb; the skills of 13, 14, 15 and 17 fire their
// pattern from the player.
void LateOnScreen::piecesOf(int c)
{
    begin(c);
    if (HasFatalFailure())
        return;
    aura(c);
    if (HasFatalFailure())
        return;
    bomb(c);
    // Wendra (16) and Kavrel (18) stop here, as their skills do not fire that pattern and have
    // tests of their own below.
    if (HasFatalFailure() || c == 16 || c == 18)
        return;
    ExtraAttackCharaBaseInf& k = *sideTaskRow(0)->extraAttack->controller;
    ASSERT_EQ(k.launchSkill(), 0);
    ASSERT_TRUE(play(20));
    expectPatternShots(11, "chara" + std::to_string(c) + "_skill.png");
}

TEST_F(LateOnScreen, LintrasCircles)
{
    piecesOf(13);
}

TEST_F(LateOnScreen, EzmorsOctagonAndRing)
{
    piecesOf(14);
}

TEST_F(LateOnScreen, TarvilsFigure)
{
    piecesOf(15);
}

TEST_F(LateOnScreen, WendrasCircles)
{
    piecesOf(16);
}

TEST_F(LateOnScreen, OstrelsCircles)
{
    piecesOf(17);
}

TEST_F(LateOnScreen, KavrelsStars)
{
    piecesOf(18);
}

TEST_F(LateOnScreen, WendrasSkillSpriteFliesBetweenThePlayers)
{
    begin(16);
    if (HasFatalFailure())
        return;
    // The cast is valid because begin(16) started the game with Wendra on side 0.
    auto& k = static_cast<EXWendraInf&>(*sideTaskRow(0)->extraAttack->controller);
    ASSERT_EQ(k.launchSkill(), 0);
    ASSERT_TRUE(play(30));
    ASSERT_TRUE(k.skillSprite.get());
    // The timer is read before the pictures are taken, so that the point on the line belongs to
    // the frame being drawn.
    const int t = k.skillTimer.current;
    const Pictures p = hiding({&k.skillSprite}, "chara16_skill.png");
    const Vec3Inf at = k.skillLinePoint(t);
    // Scales the point without adding the field's offset, since the line is already given in
    // screen coordinates.
    const int x = static_cast<int>(at.x * g_displayScale),
              y = static_cast<int>(at.y * g_displayScale);
    const int around = differing(p, x - 20, y - 20, x + 20, y + 20);
    const int all = differing(p, 0, 0, p.with.width, p.with.height);
    EXPECT_GT(around, 100) << "at t / 60 of the line, frame " << t;
    // Nine tenths of all changed pixels must lie in the 40 x 40 box: of 500, at least 450. A
    // second copy drawn elsewhere would break this.
    EXPECT_GE(around, all * 9 / 10) << "and nowhere else";
    // The rival's field starts 312 pixels further right, hence 164 + 312 = 476 for its x; the y
    // offset is the same. The sprite has to be strictly between the two players.
    const Vec3Inf from = onScreen(player().pos), to{sideTaskRow(1)->player->pos.x + 476.0f,
                                                    sideTaskRow(1)->player->pos.y + 16.0f, 0};
    EXPECT_GT(at.x, from.x);
    EXPECT_LT(at.x, to.x);
    std::printf("[chara] Wendra's skill sprite at frame %d: %d pixels around (%d, %d) of %d\n", t,
                around, x, y, all);
    // Its enemy on the rival's field.
    int rivals = 0;
    // The enemy is recognised by its maximum life of 4000. The count must be exactly 1, so a
    // missing enemy and a doubled one both fail.
    for (ListLinkInf* l = sideTaskRow(1)->enemyCtrl->enemies.head.next; l; l = l->next)
        rivals += static_cast<EnemyInf*>(l->node)->maxLife == 4000;
    EXPECT_EQ(rivals, 1);
}

TEST_F(LateOnScreen, KavrelsSkillConvertsAnEnemyInItsCircle)
{
    begin(18);
    if (HasFatalFailure())
        return;
    EnemyCtrlInf* m = sideTaskRow(0)->enemyCtrl;
    EnemyParamInf b;
    b.clear();
    // The enemy starts 60 to the right of the player and 80 above, a distance of exactly 100.
    b.pos = Vec3Inf{player().pos.x + 60.0f, player().pos.y - 80.0f, 0};
    b.life = 1000;
    EnemyInf* spirit = m->createEnemy("ExAttack", &b);
    ASSERT_TRUE(spirit);
    // The flag is set by hand after creation, so the enemy counts as a spirit when the skill looks
    // at it.
    spirit->flags |= 1u << kEnemySpiritShift;
    auto& k = static_cast<EXKavrelInf&>(*sideTaskRow(0)->extraAttack->controller);
    ASSERT_EQ(k.launchSkill(), 0);
    ASSERT_TRUE(play(40));
    // The converted enemy is found by the script its main thread runs, not through the old
    // pointer, which may no longer be valid after 40 frames.
    const int ghostSub = m->resource->findSub("GhostPure2G");
    EnemyInf* made = nullptr;
    for (ListLinkInf* l = m->enemies.head.next; l; l = l->next)
        if (static_cast<EnemyInf*>(l->node)->mainThread.subIndex == ghostSub)
            made = static_cast<EnemyInf*>(l->node);
    ASSERT_TRUE(made) << "the spirit became GhostPure2G";
    // Collects the handles that have a live sprite. An empty list would leave nothing to hide and
    // make the two pictures equal, hence the ASSERT after the loop.
    std::vector<SprtID*> sprites;
    for (SprtID& s : made->sprites)
        if (s.get())
            sprites.push_back(&s);
    ASSERT_FALSE(sprites.empty());
    const Pictures p = hiding(sprites, "chara18_conversion.png");
    const Vec3Inf at = onScreen(made->motion.pos);
    // No scale is applied, as this fixture runs at display scale 1 like onScreen() itself.
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    EXPECT_GT(differing(p, x - 16, y - 16, x + 16, y + 16), 20) << "the converted enemy drawn";
    // The skill's circle.
    const Pictures q = hiding({&k.skillSprite}, "chara18_skill.png");
    // Measured against the controller's own centre and radius, so the circle seen is compared with
    // the values the skill keeps.
    expectCircles(q, {{k.skillCentre, k.radius}}, "Kavrel's skill circle");
}

} // namespace
