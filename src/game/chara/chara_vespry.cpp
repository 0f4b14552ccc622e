/*
 * Builds a bomb and an aura shaped as an ellipse ahead of the player, and a controller for
 * flights, the release and the skill. Each update of either shape first steps the lean, then
 * derives the centre from the player's position and that lean, and only then sizes, draws and
 * tests the ellipse, so these must keep their order. The release and the skill share one timer and
 * one firing path in the controller, with skillBusy telling them apart.
 */
#include "game/chara/chara_vespry.h"

#include "core/geometry.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};

// A point `ahead` units before the player along the lean.
Vec3Inf aheadOf(int side, float ahead, float tilt)
{
    const PlayerInf* p = playerOf(side);
    const Vec3Inf at = p ? p->pos : Vec3Inf{};
    // Ahead means toward smaller y. With ahead = 64, a tilt of 0 gives a point 64 above the
    // player, and a quarter turn gives one 64 to the right. Without a player the point is measured
    // from the origin.
    return Vec3Inf{at.x + ahead * std::sin(tilt), at.y - ahead * std::cos(tilt), at.z};
}

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombVespryInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kFollowerScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kEllipseScript, nullptr);
    computeDuration(180, 180);
    tilt = leanTarget(side);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // With a gauge maximum of 1000 the length ends at 144 + 19.2 = 163.2 and the width at 48 + 6.4
    // = 54.4.
    interpStart(lengthInterp, duration, kEaseOut2, 24.0f, 144.0f + 0.0192f * g);
    interpStart(acrossInterp, duration, kEaseOut2, 24.0f, 48.0f + 0.0064f * g);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    motion.angle = normalizeAngle(tilt);
    return 0;
}

void BombVespryInf::work()
{
    tilt = leanStep(tilt, side);
    // Rebuilt from the player on each call, so the velocity step further down cannot add up over
    // frames.
    motion.pos = aheadOf(side, kAhead, tilt);
    motion.angle = normalizeAngle(tilt);
    const float l = interpStep(lengthInterp);
    const float s = interpStep(acrossInterp);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(l, 30.0f);
    sprites[0].setScale2(s, 30.0f);
    sprites[0].setRotationZ(tilt);
    motion.updateVelocity();
    motion.applyVelocity();
    length = l;
    across = s;
    // The ellipse calls take the across size before the length, while the sprite takes the length
    // first. Mixing them up would turn the struck shape a quarter turn from the drawn one.
    cancelEllipse(side, motion.pos, s, l, tilt);
    addEllipseArea(side, motion.pos, s, l, tilt, true);
}

void BombVespryInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, lengthInterp);
    hashState(h, acrossInterp);
    h.add(tilt);
    h.add(length);
    h.add(across);
}

BombBaseInf* makeBombVespry(int side)
{
    auto* b = new (std::nothrow) BombVespryInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraVespryInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(lengthInterp, 10, kEaseOut2, 1.0f, 96.0f);
    interpStart(acrossInterp, 10, kEaseOut2, 1.0f, 32.0f);
    startLean(*this, tilt);
    return 0;
}

int AuraVespryInf::update()
{
    tilt = leanStep(tilt, side);
    motion.pos = aheadOf(side, kAhead, tilt);
    motion.angle = normalizeAngle(tilt);
    const float l = interpStep(lengthInterp);
    const float s = interpStep(acrossInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(l, 1.0f);
    sprite.setScale2(s, 1.0f);
    sprite.setRotationZ(tilt);
    motion.updateVelocity();
    motion.applyVelocity();
    length = l;
    across = s;
    timerTick(timer);
    return 0;
}

int AuraVespryInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return hitCircleEllipse(*pos, q, motion.pos, across, length, tilt) ? 1 : 0;
}

int AuraVespryInf::hitTestRect(const Vec3Inf* centre, float angle, float l, float w)
{
    // The rectangle's sizes are named l and w here so that length still means the ellipse's
    // member; a parameter of that name would hide it.
    return hitRectEllipse(*centre, l, w, angle, motion.pos, across, length, tilt) ? 1 : 0;
}

void AuraVespryInf::hashExtra(StateHash& h) const
{
    hashState(h, lengthInterp);
    hashState(h, acrossInterp);
    h.add(length);
    h.add(across);
    h.add(tilt);
}

AuraInf* makeAuraVespry(int side)
{
    auto* a = new (std::nothrow) AuraVespryInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXVespryInf::kFlightKind = {18, true, kExAttack, 1, 4000};

int EXVespryInf::init(int s)
{
    initWithCutIns(s);
    if (ExtraAttackInf* t = task())
        t->setLimits(byDifficulty(kLimits), 240);
    return 0;
}

void EXVespryInf::placeLanding(EnemyParamInf& b)
{
    // Gives x between -128 and 128 and y from 0 to 32; a signed draw of -0.5 and a plain draw of
    // 0.5 land at -64, 16.
    setLaunchFloat(b, 3, 128.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 32.0f * randUnit(g_randGame));
}

int EXVespryInf::update()
{
    runPointBank(kThresholds);
    if (skillTimer.current >= 0) {
        const int t = skillTimer.current;
        // Read before the timer ticks, since the end of the run below clears skillBusy.
        const bool skill = skillBusy == 1;
        if (t < (skill ? 60 : 50))
            if (PlayerInf* p = playerOf(side))
                p->shots.fire(t, t, skillState);
        timerTick(skillTimer);
        // At one frame per call the skill fires on frames 0 to 59 and stays busy until the timer
        // reaches 71; the release fires on 0 to 49 and ends at 61. A timer of -1 means idle, and
        // only the skill has a busy mark to clear.
        if (skillTimer.current > (skill ? 70 : 60)) {
            timerSet(skillTimer, -1);
            if (skill)
                skillBusy = 0;
        }
    }
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackVespry(int side)
{
    auto* c = new (std::nothrow) EXVespryInf();
    if (c)
        c->init(side);
    return c;
}
