// The shaped characters Brenzo to Gorvash in a versus game on the demo
// data: each one's aura while charging, its bomb and its skill, each found
// by drawing the frame again with the piece hidden and compared with the
// shape the piece stands for; and a bullet that Brenzo's skill sends back to
// the rival as type 6.
#include "match_support.h"
#include "players_support.h"
#include "screen_support.h"
#include "skill_shots.h"

#include "core/geometry.h"
#include "core/pad.h"
#include "core/window.h"
#include "draw_device_support.h"
#include "game/base/status.h"
#include "game/chara/chara_brenzo.h"
#include "game/chara/chara_farnok.h"
#include "game/chara/chara_gorvash.h"
#include "game/chara/chara_quillet.h"
#include "game/chara/chara_vespry.h"
#include "game/field/bullet.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"
#include "game/player/ghost.h"
#include "game/player/player.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A frame drawn with a piece, without it, and with it again: only pixels
// the two drawings with the piece agree on count.
struct Pictures {
    ImageArgb with, without, again;
    bool piece(int x, int y) const
    {
        // The mask drops the top byte, so alpha plays no part. A pixel where the piece happens to
        // match the colour behind it does not count, which is one reason the checks ask for less
        // than the full area.
        const uint32_t a = with.at(x, y) & 0xFFFFFFu;
        return a == (again.at(x, y) & 0xFFFFFFu) && a != (without.at(x, y) & 0xFFFFFFu);
    }
};

// A shape in screen pixels: inside, and its box.
struct ScreenShape {
    // The builders below shrink this outline a little and grow the one in nearby, so a pixel
    // between the two counts neither for nor against the piece. That leaves room for blended or
    // rounded edges.
    std::function<bool(float x, float y)> inside;
    std::function<bool(float x, float y)> nearby; // inside, grown by a margin
    // x1 and y1 are exclusive. The box must enclose the grown outline, because countShape looks at
    // no pixel beyond it; stray pixels further away go uncounted.
    int x0, y0, x1, y1;
};

// area counts the shape's pixels whether or not the piece was drawn there, so in can reach area at
// most.
struct ShapeCount {
    int in = 0, out = 0, area = 0;
};

// The piece's pixels inside the shape (within the field), those outside
// its grown outline, and the shape's area within the field.
ShapeCount countShape(const Pictures& p, const ScreenShape& s)
{
    ShapeCount c;
    // Shapes may hang over the edge of the field, 16 to 312 across and 16 to 464 down. Clipping
    // area and in by the same limits keeps their ratio fair for a shape that is partly outside.
    for (int y = std::max(s.y0, 16); y < std::min(s.y1, 464); ++y)
        for (int x = std::max(s.x0, 16); x < std::min(s.x1, 312); ++x) {
            // Pixels are tested at their centres: pixel 144 is judged at 144.5.
            const float fx = x + 0.5f, fy = y + 0.5f;
            const bool in = s.inside(fx, fy);
            c.area += in;
            if (!p.piece(x, y))
                continue;
            if (in)
                ++c.in;
            else if (!s.nearby(fx, fy))
                ++c.out;
        }
    return c;
}

// Field to screen at display scale 1: x = 0 falls on 164, midway between 16 and 312, and y = 0 on
// the top edge at 16. The player's place (-20, 300) becomes (144, 316). g_displayScale is not
// applied, so this helper and the fixed limits in countShape do not suit a scaled window.
float sx(float x)
{
    return x + 164.0f;
}
float sy(float y)
{
    return y + 16.0f;
}

// The union of several circles, given as centre and radius in field units. The list is copied into
// the test, so the shape may outlive the caller's argument.
ScreenShape circles(std::vector<std::pair<Vec3Inf, float>> cs)
{
    ScreenShape s;
    auto test = [cs](float x, float y, float grow) {
        for (const auto& [c, r] : cs) {
            const float dx = x - sx(c.x), dy = y - sy(c.y);
            if (dx * dx + dy * dy <= (r + grow) * (r + grow))
                return true;
        }
        return false;
    };
    // With a radius of 30, pixels up to 28.5 from the centre must mostly be covered, and those
    // beyond 33 count as outside.
    s.inside = [test](float x, float y) { return test(x, y, -1.5f); };
    s.nearby = [test](float x, float y) { return test(x, y, 3.0f); };
    // The box starts inside out so that the first circle sets all four sides. With an empty list
    // it stays that way, countShape visits nothing and expectShape fails on the area.
    s.x0 = s.y0 = 100000;
    s.x1 = s.y1 = -100000;
    for (const auto& [c, r] : cs) {
        s.x0 = std::min(s.x0, static_cast<int>(sx(c.x) - r - 8));
        s.y0 = std::min(s.y0, static_cast<int>(sy(c.y) - r - 8));
        s.x1 = std::max(s.x1, static_cast<int>(sx(c.x) + r + 8));
        s.y1 = std::max(s.y1, static_cast<int>(sy(c.y) + r + 8));
    }
    return s;
}

// A rectangle `length` along angle and `width` across.
ScreenShape bar(const Vec3Inf& c, float angle, float length, float width)
{
    ScreenShape s;
    const Vec3Inf at{sx(c.x), sy(c.y), 0};
    s.inside = [=](float x, float y) {
        // length and width are full sizes, so taking 3 off moves each side in by 1.5 pixels;
        // adding 6 below moves each side out by 3, the same margins as for circles.
        return isPointInRect(at, length - 3, width - 3, angle, Vec3Inf{x, y, 0});
    };
    s.nearby = [=](float x, float y) {
        return isPointInRect(at, length + 6, width + 6, angle, Vec3Inf{x, y, 0});
    };
    // Half the length is used in both directions, so the box needs no turning with the angle. This
    // relies on the bar being much longer than wide: at the 4 to 1 used here, a corner lies only
    // about 0.515 lengths from the centre, which the extra 8 pixels absorb for bars of this size.
    const int pad = static_cast<int>(length / 2 + 8);
    s.x0 = static_cast<int>(at.x) - pad;
    s.x1 = static_cast<int>(at.x) + pad;
    s.y0 = static_cast<int>(at.y) - pad;
    s.y1 = static_cast<int>(at.y) + pad;
    return s;
}

// A hexagon of circumradius r with a corner along angle.
ScreenShape hexagon(const Vec3Inf& c, float r, float angle)
{
    ScreenShape s;
    const Vec3Inf at{sx(c.x), sy(c.y), 0};
    // The margins change the circumradius, so the flat sides move a little less than the corners:
    // 2 off the radius brings a side in by about 1.7.
    s.inside = [=](float x, float y) {
        return isPointInPolygon(6, Vec3Inf{x, y, 0}, at, r - 2, angle);
    };
    s.nearby = [=](float x, float y) {
        return isPointInPolygon(6, Vec3Inf{x, y, 0}, at, r + 4, angle);
    };
    s.x0 = static_cast<int>(at.x - r - 8);
    s.x1 = static_cast<int>(at.x + r + 8);
    s.y0 = static_cast<int>(at.y - r - 8);
    s.y1 = static_cast<int>(at.y + r + 8);
    return s;
}

// across and length are half-axes, measured from the centre, unlike the full sizes that bar takes.
// The box uses the larger of them on both axes and so holds at any tilt.
ScreenShape ellipse(const Vec3Inf& c, float across, float length, float angle)
{
    ScreenShape s;
    const Vec3Inf at{sx(c.x), sy(c.y), 0};
    s.inside = [=](float x, float y) {
        return isPointInEllipse(Vec3Inf{x, y, 0}, at, across - 2, length - 2, angle);
    };
    s.nearby = [=](float x, float y) {
        return isPointInEllipse(Vec3Inf{x, y, 0}, at, across + 4, length + 4, angle);
    };
    const float r = std::max(across, length);
    s.x0 = static_cast<int>(at.x - r - 8);
    s.x1 = static_cast<int>(at.x + r + 8);
    s.y0 = static_cast<int>(at.y - r - 8);
    s.y1 = static_cast<int>(at.y + r + 8);
    return s;
}

// The piece covers most of its shape and hardly anything beside it.
void expectShape(const Pictures& p, const ScreenShape& s, const std::string& what)
{
    const ShapeCount c = countShape(p, s);
    // Without this check a shape wholly off the field would pass: with an area of 0, the next line
    // would ask only for 0 >= 0.
    EXPECT_GT(c.area, 50) << what;
    EXPECT_GE(c.in, c.area * 3 / 4) << what << ": " << c.in << " of " << c.area;
    // The allowance grows with the piece, plus 10 so that small pieces are not failed by a few
    // stray pixels. For an area of 2000, at least 1500 pixels must be covered, and with 1500
    // covered up to 85 may lie outside.
    EXPECT_LE(c.out, c.in / 20 + 10) << what << ": " << c.out << " outside";
    std::printf("[chara] %s: %d of %d pixels of the shape, %d outside\n", what.c_str(), c.in,
                c.area, c.out);
}

// Plays a match with side 0's character under test and compares its pieces with shapes built from
// the live objects' own fields. start comes first, since the other steps read side 0's objects
// from the running game; aura, bomb and skill then follow in the same match.
class ShapesOnScreen : public MatchTest {
protected:
    void start(int character)
    {
        // The rival is the next character in the range 8 to 12, with 12 wrapping round to 8.
        prepareVersus(character, character == 12 ? 8 : character + 1);
        getGameStatus()->sides[1].controlType = 0; // both sides steered here
        g_padState[1].systemOnly = 0;
        ASSERT_TRUE(startGame());
        // The row's player may still be null during the first frames, so the test checks the
        // pointer before reading the state.
        ASSERT_TRUE(runUntil(
            [] {
                const PlayerInf* p = sideTaskRow(0)->player;
                return p && p->state == kPlayerNormal && p->playTimer.current >= 4;
            },
            600));
        // Written after the wait, so these numbers replace whatever the match start stored, and
        // both sides get the same ones whichever characters play.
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
        // The position is held both in fixed point and as floats. Both are set so that they agree
        // when the next frame reads them.
        player().fixedPos[0] = -20 * kPlayerFixedOne;
        player().fixedPos[1] = 300 * kPlayerFixedOne;
        player().pos = Vec3Inf{-20.0f, 300.0f, 0.0f};
    }
    void TearDown() override
    {
        // The pad state is global, so a button left held would carry over into the next test.
        g_padState[0].current = g_padState[1].current = 0;
        MatchTest::TearDown();
    }
    // Holds the buttons for all n frames and stops with false at the first frame that fails. A
    // press is play(1, button) followed by a call without buttons, which releases it. The pads are
    // written again before each frame.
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
    // Hides all the sprites together, so the difference shows the piece as a whole, and leaves
    // them shown. Only drawing happens here, no game frame, so callers may read the piece's
    // position and size afterwards and still match the pictures. The pointers must stay valid
    // throughout.
    Pictures withAndWithout(std::vector<SprtID*> sprites, const std::string& shot)
    {
        Pictures p;
        hideScreenCopies();
        // A sprite made since the last drawing shows from its second one.
        drawFrame(false);
        p.with = drawFrame();
        for (SprtID* s : sprites)
            s->hide();
        p.without = drawFrame();
        for (SprtID* s : sprites)
            s->show();
        p.again = drawFrame();
        saveShot(p.with, shot);
        return p;
    }
    void aura(int c);
    void bomb(int c);
    void skill(int c);
    void pieces(int c);
    static PlayerInf& player() { return *sideTaskRow(0)->player; }
};

void ShapesOnScreen::aura(int c)
{
    ASSERT_TRUE(play(25, kButtonCharge));
    AuraInf* a = sideTaskRow(0)->auraCtrl->aura;
    ASSERT_TRUE(a && a->sprite.get());
    std::vector<SprtID*> sprites{&a->sprite};
    // This aura is three circles over several sprites. One left out would appear in the picture
    // without the piece too, and its circle would count as uncovered.
    if (c == 9)
        for (SprtID& s : static_cast<AuraQuilletInf*>(a)->more)
            sprites.push_back(&s);
    const Pictures p = withAndWithout(sprites, "chara" + std::to_string(c) + "_aura.png");
    const Vec3Inf at = a->motion.pos;
    switch (c) {
    case 8: {
        const float v = static_cast<AuraBrenzoInf*>(a)->size;
        // The size field is the bar's width; its length is four times that.
        expectShape(p, bar(at, a->motion.angle, 4 * v, v), "Brenzo's aura");
        break;
    }
    case 9: {
        auto* q = static_cast<AuraQuilletInf*>(a);
        expectShape(p,
                    circles({{q->centres[0], q->size},
                             {q->centres[1], 0.6f * q->size},
                             {q->centres[2], 0.6f * q->size}}),
                    "Quillet's aura");
        break;
    }
    case 10: {
        auto* f = static_cast<AuraFarnokInf*>(a);
        expectShape(p, hexagon(at, f->size, f->rotation()), "Farnok's aura");
        break;
    }
    case 11: {
        auto* v = static_cast<AuraVespryInf*>(a);
        expectShape(p, ellipse(at, v->across, v->length, v->tilt), "Vespry's aura");
        break;
    }
    // Reached with 12 only. The casts in this switch are unchecked, so c must be the character
    // that start was given.
    default:
        expectShape(p, circles({{at, static_cast<AuraGorvashInf*>(a)->radius}}), "Gorvash's aura");
    }
    // Releases the charge button and lets 30 frames pass before the bomb is tried.
    ASSERT_TRUE(play(30));
}

void ShapesOnScreen::bomb(int c)
{
    getSideStatus(0)->bombs = 3;
    getSideStatus(0)->gaugeMax = 0; // the smallest shapes: most of them on the field
    // The button is down for a single frame, and the bomb object must exist straight after it.
    ASSERT_TRUE(play(1, kButtonBomb));
    BombBaseInf* b = sideTaskRow(0)->bomb->bomb;
    ASSERT_TRUE(b);
    // The bar is pictured after 12 frames, the other bombs after 40.
    ASSERT_TRUE(play(c == 8 ? 12 : 40));
    ASSERT_TRUE(b->sprites[0].get());
    std::vector<SprtID*> sprites{&b->sprites[0]};
    // Three sprites for three circles: sprites[0] and these two, hidden together.
    if (c == 9) {
        sprites.push_back(&static_cast<BombQuilletInf*>(b)->third);
        sprites.push_back(&static_cast<BombQuilletInf*>(b)->fourth);
    }
    const Pictures p = withAndWithout(sprites, "chara" + std::to_string(c) + "_bomb.png");
    const Vec3Inf at = b->motion.pos;
    switch (c) {
    case 8: {
        const float s = static_cast<BombBrenzoInf*>(b)->size;
        expectShape(p, bar(at, b->motion.angle, 4 * s, s), "Brenzo's bar");
        break;
    }
    case 9: {
        auto* q = static_cast<BombQuilletInf*>(b);
        expectShape(p,
                    circles({{q->centres[0], q->radius},
                             {q->centres[1], q->radius},
                             {q->centres[2], q->radius}}),
                    "Quillet's circles");
        break;
    }
    case 10: {
        auto* f = static_cast<BombFarnokInf*>(b);
        expectShape(p, hexagon(at, f->radius, f->heading), "Farnok's hexagon");
        break;
    }
    case 11: {
        auto* v = static_cast<BombVespryInf*>(b);
        expectShape(p, ellipse(at, v->across, v->length, v->tilt), "Vespry's ellipse");
        break;
    }
    default:
        expectShape(p, circles({{at, static_cast<BombGorvashInf*>(b)->radius}}),
                    "Gorvash's circle");
    }
    // Waits for the bomb to finish so that it does not mix with the skill's pictures. The
    // condition releases the pad and protects the players itself, because these frames do not go
    // through play.
    ASSERT_TRUE(runUntil(
        [] {
            g_padState[0].current = 0;
            keepPlayersUnharmed();
            return !sideTaskRow(0)->bomb->busy;
        },
        600));
}

void ShapesOnScreen::skill(int c)
{
    ExtraAttackCharaBaseInf& k = *sideTaskRow(0)->extraAttack->controller;
    getSideStatus(0)->bombs = 1;
    // The skill is launched on the controller directly, not through the pad; 0 is the result that
    // lets the test go on.
    ASSERT_EQ(k.launchSkill(), 0);
    const std::string shot = "chara" + std::to_string(c) + "_skill.png";
    switch (c) {
    case 8: {
        auto& b = static_cast<EXBrenzoInf&>(k);
        ASSERT_TRUE(play(40));
        const float r = b.skillRadius.currentValue;
        const Pictures p = withAndWithout({&b.skillSprite}, shot);
        // The ring: an outline of radius r.
        const Vec3Inf c{sx(b.motion.pos.x), sy(b.motion.pos.y), 0};
        // Tests the distance to the centre against r on both sides. For a radius of 50, inside is
        // 48 to 52 and nearby is 45 to 55, so pixels in the middle of the ring count as outside.
        // The c used here is the ring's centre, which hides the parameter c.
        auto band = [=](float x, float y, float half) {
            const float d = std::hypot(x - c.x, y - c.y);
            return d >= r - half && d <= r + half;
        };
        ScreenShape s;
        s.inside = [=](float x, float y) { return band(x, y, 2.0f); };
        s.nearby = [=](float x, float y) { return band(x, y, 5.0f); };
        s.x0 = static_cast<int>(c.x - r - 8);
        s.x1 = static_cast<int>(c.x + r + 8);
        s.y0 = static_cast<int>(c.y - r - 8);
        s.y1 = static_cast<int>(c.y + r + 8);
        const ShapeCount n = countShape(p, s);
        // A thin outline does not fill the band, so expectShape's three quarters would be too
        // strict. The band of 4 pixels holds about 25 r pixels, of which 3 r must be covered: 150
        // of some 1,257 at radius 50.
        EXPECT_GE(n.in, 3 * static_cast<int>(r)) << "ring of radius " << r;
        EXPECT_LE(n.out, n.in / 10) << "ring of radius " << r;
        std::printf("[chara] Brenzo's skill ring at %.1f: %d pixels on it, %d outside\n", r, n.in,
                    n.out);
        break;
    }
    case 9: {
        auto& q = static_cast<EXQuilletInf&>(k);
        ASSERT_TRUE(play(4));
        const Pictures p = withAndWithout({&q.skillSprite}, shot);
        SprtInf* s = q.skillSprite.get();
        ASSERT_TRUE(s);
        // The sprite's own scale serves as the radius in pixels, so this checks the drawn size
        // against the sprite and not against a separate field of the skill.
        expectShape(p, circles({{player().pos, s->scale.x}}), "Quillet's burst");
        break;
    }
    case 10: {
        auto& f = static_cast<EXFarnokInf&>(k);
        ASSERT_TRUE(play(30));
        SprtInf* s = f.skillSprite.get();
        ASSERT_TRUE(s);
        const Pictures p = withAndWithout({&f.skillSprite}, shot);
        // Centred on the skill's target point, not on the player, with the sprite's scale as
        // circumradius and one corner along angle 0.
        expectShape(p, hexagon(f.targetPoint, s->scale.x, 0.0f), "Farnok's skill hexagon");
        break;
    }
    case 11: {
        // The skill fires pattern 11: its fan goes up from the player.
        ASSERT_TRUE(play(20));
        EXPECT_EQ(static_cast<EXVespryInf&>(k).skillState, 11);
        // The list holds pointers to live shots. No game frame runs between here and the count
        // below, so they still match the pictures.
        const std::vector<ShotDataInf*> shots = shotsOfPattern(player(), 11);
        ASSERT_FALSE(shots.empty());
        std::vector<SprtID*> sprites;
        for (ShotDataInf* s : shots)
            sprites.push_back(&s->sprite);
        const Pictures p = withAndWithout(sprites, shot);
        // A fan has no single outline to compare with, so the piece's pixels are counted near each
        // shot instead.
        expectShotsDrawn(
            piecePixelsNear(shots, kShotReach, [&](int x, int y) { return p.piece(x, y); }),
            shots.size(), 11, shot);
        break;
    }
    default: {
        auto& g = static_cast<EXGorvashInf&>(k);
        ASSERT_TRUE(play(6));
        SprtInf* s = g.burstSprite.get();
        ASSERT_TRUE(s);
        const Pictures p = withAndWithout({&g.burstSprite}, shot);
        // As with the other bursts, the radius comes from the sprite's scale; the centre is the
        // skill's target point.
        expectShape(p, circles({{g.targetPoint, s->scale.x}}), "Gorvash's burst");
    }
    }
}

// A failed ASSERT leaves only the function it stands in, so the failure is checked after each
// step. Otherwise the next step would go on with objects that may not exist.
void ShapesOnScreen::pieces(int c)
{
    start(c);
    if (HasFatalFailure())
        return;
    aura(c);
    if (HasFatalFailure())
        return;
    bomb(c);
    if (HasFatalFailure())
        return;
    skill(c);
}

TEST_F(ShapesOnScreen, BrenzosBarsAndSkillRing)
{
    pieces(8);
}

TEST_F(ShapesOnScreen, QuilletsCirclesAndBurst)
{
    pieces(9);
}

TEST_F(ShapesOnScreen, FarnoksHexagons)
{
    pieces(10);
}

TEST_F(ShapesOnScreen, VesprysEllipsesAndFan)
{
    pieces(11);
}

TEST_F(ShapesOnScreen, GorvashsCirclesAndBurst)
{
    pieces(12);
}

// Follows one bullet through three places: shot into side 0's pool, then found as a type 6 entry
// in the ghost controller's bulletAttacks, then as a type 6 bullet in side 1's active list.
TEST_F(ShapesOnScreen, BrenzosSkillSendsABulletBackAsType6)
{
    start(8);
    if (HasFatalFailure())
        return;
    BulletInf* pool = sideTaskRow(0)->bullet;
    ASSERT_TRUE(pool && g_ghostCtrl);
    BulletShooter e;
    e.clear();
    // 30 to the right of the player and 30 above, as y grows downwards: (10, 270), about 42 away.
    // Both speeds are zero, so the bullet is not sent off across the field before the skill acts.
    e.x = player().pos.x + 30.0f;
    e.y = player().pos.y - 30.0f;
    e.speed1 = e.speed2 = 0.0f;
    e.aimMode = 1;
    e.flags = 0x3;
    pool->shoot(&e);
    ASSERT_EQ(sideTaskRow(0)->extraAttack->controller->launchSkill(), 0);
    bool sent = false;
    // Looks after each single frame, up to 30, so that an entry which stays in the list only
    // briefly is still noticed.
    for (int i = 0; i < 30 && !sent; ++i) {
        ASSERT_TRUE(play(1));
        for (ListLinkInf* l = g_ghostCtrl->bulletAttacks.head.next; l; l = l->next)
            sent |= static_cast<BulletAttackInf*>(l->node)->type == 6;
    }
    EXPECT_TRUE(sent) << "a type 6 bullet on its way to the rival";
    // It lands on the rival's field as a bullet of type 6.
    bool landed = false;
    // Allows up to 240 further frames for the crossing and stops at the first match.
    for (int i = 0; i < 240 && !landed; ++i) {
        ASSERT_TRUE(play(1));
        for (ListLinkInf* l = sideTaskRow(1)->bullet->activeList.head.next; l; l = l->next)
            landed |= static_cast<BulletDataInf*>(l->node)->type == 6;
    }
    EXPECT_TRUE(landed);
    // The picture is only saved for viewing; nothing is checked in it.
    saveShot(drawFrame(), "chara8_returned.png");
}

} // namespace
