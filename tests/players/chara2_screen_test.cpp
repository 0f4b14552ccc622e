// The pieces of Oskel, Pirwe, Dulvar, Moquet and Halvik in a versus game on
// the demo data, each found by drawing the frame again with it hidden: the
// aura while charging, the bomb, the skill's sprite or shots; Pirwe's drawn ellipses
// against the hit ellipses; Halvik's burst and pooled-sprite flight at
// display scale 2.0.
#include "chara_screen_support.h"
#include "players_support.h"

#include "game/chara/chara_dulvar.h"
#include "game/chara/chara_halvik.h"
#include "game/chara/chara_moquet.h"
#include "game/chara/chara_oskel.h"
#include "game/chara/chara_pirwe.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"

#include <cstdio>

namespace {

// Points of an ellipse (semi-axis rx along `angle`, ry across) scaled by
// k, on side 0's field: how many of those inside the field are the piece's.
struct Samples {
    int piece = 0, total = 0;
};
// The centre is given in screen pixels, the semi-axes in game units; only the offsets from the
// centre are multiplied by the display scale.
Samples ellipseSamples(const Pictures& p, float cx, float cy, float rx, float ry, float angle,
                       float k)
{
    Samples s;
    const float ds = g_displayScale;
    for (int i = 0; i < 24; ++i) {
        const float t = 6.2831853f * static_cast<float>(i) / 24.0f;
        // A point on the unturned ellipse, one every 15 degrees. At t = 0 with rx = 50 and k = 0.8
        // it lies 40 units along the angle from the centre.
        const float u = k * rx * std::cos(t), v = k * ry * std::sin(t);
        const float x = cx + (u * std::cos(angle) - v * std::sin(angle)) * ds;
        const float y = cy + (u * std::sin(angle) + v * std::cos(angle)) * ds;
        // Points off the field are left out of total as well, so a shape partly beyond the edge is
        // judged by its visible part alone.
        if (x < 18 * ds || x >= 310 * ds || y < 18 * ds || y >= 462 * ds)
            continue;
        ++s.total;
        s.piece += p.piece(static_cast<int>(x), static_cast<int>(y));
    }
    return s;
}

// Adds one routine that takes a character through aura, bomb and skill in a single game, with the
// expected shapes chosen by the character's number.
class Chara2OnScreen : public CharaOnScreen {
protected:
    void piecesOf(int c);
    // The drawn ellipse agrees with the hit ellipse: inside at 0.8 of its
    // size, outside at 1.25 (a bullet or an enemy drawn over a sample hides
    // it, so a quarter may miss).
    void expectEllipse(const Pictures& p, const Vec3Inf& at, float rx, float ry, float angle)
    {
        const Samples in = ellipseSamples(p, screenX(at.x), screenY(at.y), rx, ry, angle, 0.8f);
        const Samples out = ellipseSamples(p, screenX(at.x), screenY(at.y), rx, ry, angle, 1.25f);
        // At least 8 of the 24 points must be on the field, or the ratios below would say little.
        EXPECT_GE(in.total, 8);
        EXPECT_GE(4 * in.piece, 3 * in.total) << rx << " x " << ry;
        // At most one point in eight, so 3 of 24, may belong to the piece outside; inside, 18 of
        // 24 must.
        EXPECT_LE(8 * out.piece, out.total) << rx << " x " << ry << " outside";
        std::printf("[chara] ellipse %.1f x %.1f: %d of %d inside, %d of %d outside\n", rx, ry,
                    in.piece, in.total, out.piece, out.total);
    }
};

// Runs the stages in the order of play, because each leaves the game ready for the next: the aura
// is charged and let go, the bomb has to end before the skill starts, and Halvik's skill check
// uses the aura found at the beginning. Handles numbers 3 to 7; 5 and 6 share the default cases.
void Chara2OnScreen::piecesOf(int c)
{
    start(c);
    if (HasFatalFailure())
        return;
    const std::string name = "chara" + std::to_string(c);
    // The position is held twice, in fixed point and as floats. Both are set to the same place so
    // that neither disagrees with the other.
    player().fixedPos[0] = -20 * kPlayerFixedOne;
    player().fixedPos[1] = 300 * kPlayerFixedOne;
    player().pos = Vec3Inf{-20.0f, 300.0f, 0.0f};
    const float py = screenY(300.0f);

    // The aura while charging (Pirwe's in its tall phase).
    ASSERT_TRUE(play(c == 4 ? 38 : 25, kButtonCharge));
    AuraInf* aura = sideTaskRow(0)->auraCtrl->aura;
    ASSERT_TRUE(aura && aura->sprite.get());
    const Pictures ap = withAndWithout(
        [&](bool on) { on ? aura->sprite.show() : aura->sprite.hide(); }, name + "_aura.png");
    const float ax = screenX(aura->motion.pos.x), ay = screenY(aura->motion.pos.y);
    switch (c) {
    case 3: {
        const float v = static_cast<AuraOskelInf*>(aura)->size;
        // The bar covers 6.8 v by v - 2 pixels here. For v = 40 that is 10336, of which 5 * v * v
        // = 8000 must differ; the rest may be hidden by other things.
        EXPECT_GE(differing(ap, ax - 3.4f * v, ay - v / 2 + 1, ax + 3.4f * v, ay + v / 2 - 1),
                  5 * v * v)
            << "the bar across, " << v;
        // The square right of and below the centre, clear of both arms. A filled box instead of a
        // cross would show up here.
        EXPECT_LE(differing(ap, ax + v, ay + v, ax + 3 * v, ay + 3 * v), 10) << "between the arms";
        break;
    }
    case 4: {
        const auto* a = static_cast<AuraPirweInf*>(aura);
        expectEllipse(ap, aura->motion.pos, a->a2, a->a1, AuraPirweInf::kAngle);
        break;
    }
    case 7: {
        const float v = static_cast<AuraHalvikInf*>(aura)->size;
        // The box is 2 v wide and v high, so v * v asks for half of its area.
        EXPECT_GE(differing(ap, ax - v, ay - v / 2, ax + v, ay + v / 2), v * v) << v;
        break;
    }
    default: {
        const float r = c == 5 ? static_cast<AuraDulvarInf*>(aura)->radius
                               : static_cast<AuraMoquetInf*>(aura)->radius;
        const BandCount b = differingInBand(ap, ax, ay, 0, r + 2);
        // A full disc has about 3.14 * r * r pixels, so 2 * r * r asks for roughly two thirds.
        EXPECT_GE(b.in, 2 * r * r) << "radius " << r;
        EXPECT_LE(b.out, b.in / 20);
        if (c == 6) {
            // Moquet's aura is centred 160 game units above the player, hence the display scale in
            // the offset.
            EXPECT_FLOAT_EQ(ay, py - 160.0f * g_displayScale);
        }
    }
    }
    ASSERT_TRUE(play(40));

    // The bomb, 40 frames in.
    getSideStatus(0)->bombs = 3;
    // The button is held for one frame only; the 40 frames after it let the bomb grow to a shape
    // worth measuring.
    ASSERT_TRUE(play(1, kButtonBomb));
    BombBaseInf* bomb = sideTaskRow(0)->bomb->bomb;
    ASSERT_TRUE(bomb);
    ASSERT_TRUE(play(40));
    ASSERT_TRUE(bomb->sprites[0].get());
    const Pictures bp =
        withAndWithout([&](bool on) { on ? bomb->sprites[0].show() : bomb->sprites[0].hide(); },
                       name + "_bomb.png");
    const float bx = screenX(bomb->motion.pos.x), by = screenY(bomb->motion.pos.y);
    switch (c) {
    case 3: {
        const float v = static_cast<BombOskelInf*>(bomb)->thickness;
        // The upright reaches from 3 v above the centre to v below it: 4 v by v - 2 pixels, of
        // which 3 * v * v must differ. The next check takes the empty space beside its upper part.
        EXPECT_GE(differing(bp, bx - v / 2 + 1, by - 3 * v, bx + v / 2 - 1, by + v), 3 * v * v)
            << "the upright bar, " << v;
        EXPECT_LE(differing(bp, bx + v, by - 3 * v, bx + 2.5f * v, by - v), 10);
        break;
    }
    case 4: {
        const auto* b = static_cast<BombPirweInf*>(bomb);
        expectEllipse(bp, bomb->motion.pos, b->major, b->minor, BombPirweInf::kAngle);
        break;
    }
    case 7: {
        const float v = static_cast<BombHalvikInf*>(bomb)->size;
        // The middle square has sides of 2 v / 3, so v * v / 3 is three quarters of its area.
        EXPECT_GE(differing(bp, bx - v / 3, by - v / 3, bx + v / 3, by + v / 3), v * v / 3) << v;
        break;
    }
    default: {
        const float r = c == 5 ? static_cast<BombDulvarInf*>(bomb)->radius
                               : static_cast<BombMoquetInf*>(bomb)->radius;
        const float t = c == 5 ? static_cast<BombDulvarInf*>(bomb)->thicknessInterp.currentValue
                               : static_cast<BombMoquetInf*>(bomb)->thicknessInterp.currentValue;
        // The ring lies half its thickness to either side of the radius, with 2 pixels to spare:
        // radius 100 and thickness 20 give the band from 88 to 112.
        const BandCount b = differingInBand(bp, bx, by, r - t / 2 - 2, r + t / 2 + 2);
        EXPECT_GE(b.in, 300) << "radius " << r << " thickness " << t;
        EXPECT_LE(b.out, b.in / 20);
    }
    }
    // The condition does work of its own: whenever it is asked, it releases the pad and shields
    // the players, so that no input or hit disturbs the wait. It gives up after 600.
    ASSERT_TRUE(runUntil(
        [] {
            g_padState[0].current = 0;
            keepPlayersUnharmed();
            return !sideTaskRow(0)->bomb->busy;
        },
        600));

    // The skill.
    ExtraAttackCharaBaseInf& k = *sideTaskRow(0)->extraAttack->controller;
    ASSERT_EQ(k.launchSkill(), 0);
    ASSERT_TRUE(play(30));
    // These two skills show a single sprite. Halvik's belongs to his aura object, so sprite and
    // position come from there and not from the skill's controller.
    if (c == 5 || c == 7) {
        SprtID s = c == 5 ? static_cast<EXDulvarInf&>(k).skillSprite
                          : static_cast<AuraHalvikInf*>(aura)->burstSprite;
        const Vec3Inf at =
            c == 5 ? k.motion.pos : static_cast<AuraHalvikInf*>(aura)->burstMotion.pos;
        ASSERT_TRUE(s.get());
        // The sprite's scale serves as the disc's radius, so the test measures the drawing against
        // what the sprite itself was told.
        const float r = s.get()->scale.x;
        const Pictures sp =
            withAndWithout([&](bool on) { on ? s.show() : s.hide(); }, name + "_skill.png");
        const BandCount b = differingInBand(sp, screenX(at.x), screenY(at.y), 0, r + 2);
        EXPECT_GE(b.in, 1000) << "radius " << r;
        EXPECT_LE(b.out, b.in / 20);
    } else if (c == 3) {
        EXPECT_EQ(getSideStatus(0)->power, 400);
        EXPECT_TRUE(k.anyObjectActive());
        // A release during the power-up fires pattern 11.
        k.setTarget(&player().pos);
        ASSERT_TRUE(play(20));
        expectPatternShots(11, name + "_skill.png");
    } else {
        // Pirwe and Moquet fire without a release, so their shots are looked for straight after
        // the 30 frames.
        EXPECT_EQ(static_cast<chara::BusyControllerInf&>(k).skillState, 11);
        expectPatternShots(11, name + "_skill.png");
    }
}

TEST_F(Chara2OnScreen, OskelsCrosses)
{
    piecesOf(3);
}

TEST_F(Chara2OnScreen, PirwesEllipsesAgreeWithTheirHitEllipses)
{
    piecesOf(4);
}

TEST_F(Chara2OnScreen, DulvarsRingAuraAndSkillDisc)
{
    piecesOf(5);
}

TEST_F(Chara2OnScreen, MoquetsRingAndAuraAboveThePlayer)
{
    piecesOf(6);
}

TEST_F(Chara2OnScreen, HalviksBoxProjectileAndBurst)
{
    piecesOf(7);
}

// The same fixture on a 1280 x 960 screen, where a position or size that misses the display scale
// lands in the wrong place.
class Chara2OnScreenScaled : public Chara2OnScreen {
protected:
    int width() const override { return 1280; }
    int height() const override { return 960; }
    float scale() const override { return 2.0f; }
};

TEST_F(Chara2OnScreenScaled, HalviksBurstAndPooledFlightAtTwiceTheirPlace)
{
    start(7);
    if (HasFatalFailure())
        return;
    sideTaskRow(0)->extraAttack->pointBank = 100;
    ASSERT_TRUE(play(30));
    // The list's head is only an anchor; the first object hangs on its next link, which is null
    // while the list is empty.
    ListLinkInf* l = sideTaskRow(0)->extraAttack->controller->objects.head.next;
    ASSERT_TRUE(l);
    auto* f = static_cast<chara::CharaFlightInf*>(l->node);
    SprtID pooled = f->pooledSprite;
    ASSERT_TRUE(pooled.get()) << "script 31 of the rival's second sprite file";
    const Pictures fp = withAndWithout([&](bool on) { on ? pooled.show() : pooled.hide(); },
                                       "chara7_flight_scale2.png");
    // Only the scale is applied, not screenX() and screenY() as for the burst: this flight's
    // position already counts from the corner of the screen.
    const float x = 2.0f * f->motion.pos.x, y = 2.0f * f->motion.pos.y;
    const int around = differing(fp, x - 30, y - 30, x + 30, y + 30);
    EXPECT_GE(around, 200) << "at (" << x << ", " << y << ")";
    std::printf("[chara] pooled flight at scale 2: %d pixels around it, %d elsewhere\n", around,
                differing(fp, 0, 0, 1280, 960) - around);

    // The burst, once the round's banner has gone.
    ASSERT_TRUE(play(150));
    ExtraAttackCharaBaseInf& k = *sideTaskRow(0)->extraAttack->controller;
    ASSERT_EQ(k.launchSkill(), 0);
    ASSERT_TRUE(play(20));
    auto* a = static_cast<AuraHalvikInf*>(sideTaskRow(0)->auraCtrl->aura);
    SprtID s = a->burstSprite;
    ASSERT_TRUE(s.get());
    const Pictures bp =
        withAndWithout([&](bool on) { on ? s.show() : s.hide(); }, "chara7_burst_scale2.png");
    const float r = 2.0f * a->burstRadius;
    // Drawn at twice its radius: its outer half is the piece's, the band
    // beyond it hardly. Compared by density: pixels at full brightness and
    // bullets drawn over it hide much of the faint disc.
    const float cx = screenX(a->burstMotion.pos.x), cy = screenY(a->burstMotion.pos.y);
    // The two bands leave a gap from 0.95 to 1.05 of the radius, so the soft edge counts for
    // neither.
    const int inner = differingInBand(bp, cx, cy, 0.5f * r, 0.95f * r).in;
    const int outer = differingInBand(bp, cx, cy, 1.05f * r, 1.5f * r).in;
    const float innerArea = 3.1415927f * r * r * (0.95f * 0.95f - 0.25f);
    const float outerArea = 3.1415927f * r * r * (1.5f * 1.5f - 1.05f * 1.05f);
    std::printf("[chara] burst at scale 2, radius %.1f: %d pixels in its outer half, %d beyond\n",
                r, inner, outer);
    EXPECT_GE(inner, 3000) << "radius " << r;
    // The bands cover 0.6525 and 1.1475 times pi * r * r, so bare counts would not compare. With
    // 3000 pixels inside, at most 1758 may differ beyond.
    EXPECT_GE(inner / innerArea, 3.0f * outer / outerArea);
}

} // namespace
