/*
 * Runs an octagon bomb, an octagonal ring aura and a controller whose flights land above the rival
 * player. The bomb and the aura take the player's position afresh on each frame and then apply
 * their own angle and eased size, so no drift builds up. The aura's update() stores tilt and size,
 * from which its hit tests build an outer and an inner octagon.
 */
#include "game/chara/chara_ezmor.h"

#include "core/geometry.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};
constexpr float kDegree = 0.017453292f;
constexpr int kSoundLaunch = 44;

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombEzmorInf::start(int s)
{
    const float g = startLateBomb(*this, s, kStartScript, kOctagonScript, 180, 180);
    angle = leanTarget(side);
    // The radius grows towards 320 + 0.0192 x g: a g of 2500 gives 368.
    startBombRadius(lengthInterp, duration, 320.0f + 0.0192f * g);
    motion.pos = playerPos(side);
    motion.angle = normalizeAngle(angle);
    return 0;
}

void BombEzmorInf::work()
{
    // One degree per frame, so 180 frames make half a turn. Normalizing keeps the angle bounded
    // however long it turns.
    angle = normalizeAngle(angle + kDegree);
    motion.pos = playerPos(side);
    motion.angle = angle;
    const float l = interpStep(lengthInterp);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(l, 30.0f);
    sprites[0].setRotationZ(angle);
    // The frame stepped the motion once already; this is the second step.
    motion.updateVelocity();
    motion.applyVelocity();
    length = l;
    // The cancelled shape and the hit area are the same octagon, so the arguments of these two
    // calls must change together.
    cancelPolygon(side, motion.pos, l, angle, kCorners);
    addPolygonArea(side, motion.pos, l, angle, kCorners, 10);
}

void BombEzmorInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, lengthInterp);
    h.add(angle);
    h.add(length);
}

BombBaseInf* makeBombEzmor(int side)
{
    auto* b = new (std::nothrow) BombEzmorInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

float AuraEzmorInf::rotation() const
{
    // 0.3926991 is 22.5 degrees, half of the 45 between an octagon's corners. The sprite and both
    // hit tests take their turn from here, so the ring is tested as it is shown.
    return normalizeAngle(tilt + 0.3926991f);
}

int AuraEzmorInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    // The band thickens from 1 to 32 in 10 frames around a fixed radius of 128, so at full size
    // the hit tests use octagons of 112 and 144.
    interpStart(sizeInterp, 10, kEaseOut2, 1.0f, 32.0f);
    motion.pos = playerPos(side);
    tilt = leanTarget(side);
    motion.angle = tilt;
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraEzmorInf::update()
{
    tilt = leanStep(tilt, side);
    const Vec3Inf p = playerPos(side);
    // Tilt 0 puts the centre 32 above the player, a quarter turn puts it 32 to the right. The
    // position is rebuilt from the player, so what the motion step below adds to it is not carried
    // into the next frame.
    motion.pos = Vec3Inf{p.x + kAhead * std::sin(tilt), p.y - kAhead * std::cos(tilt), p.z};
    motion.angle = tilt;
    const float s = interpStep(sizeInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(1.0f, s);
    sprite.setRotationZ(rotation());
    motion.updateVelocity();
    motion.applyVelocity();
    size = s;
    timerTick(timer);
    return 0;
}

int AuraEzmorInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    const Vec3Inf& c = motion.pos;
    const float dx = c.x - pos->x, dy = c.y - pos->y;
    const float d2 = dx * dx + dy * dy;
    // A circle over the ring's centre is never hit.
    if (d2 <= q * q)
        return 0;
    // The circle's point nearest the centre: inside the outer octagon and
    // outside the inner one.
    const float d = std::sqrt(d2);
    // Unit direction from the tested circle to the ring's centre. The undivided branch needs a q
    // below 0.01, because d is greater than q here.
    const float ux = d < 0.01f ? dx : dx / d, uy = d < 0.01f ? dy : dy / d;
    const Vec3Inf nearest{pos->x + q * ux, pos->y + q * uy, 0.0f};
    const float rot = rotation();
    if (!isPointInPolygon(8, nearest, c, kRingRadius + size / 2.0f, rot))
        return 0;
    // With q 4 and a full band, a circle 130 from the centre has its nearest point at 126, inside
    // the 144 octagon and outside the 112 one: a hit. At 100 the point is at 96, inside both: a
    // miss.
    return isPointInPolygon(8, nearest, c, kRingRadius - size / 2.0f, rot) ? 0 : 1;
}

int AuraEzmorInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    const float rot = rotation();
    if (!hitRectPolygon(8, *centre, length, width, angle, motion.pos, kRingRadius + size / 2.0f,
                        rot))
        return 0;
    // Reaching into the hole is a miss, even across the band.
    return hitRectPolygon(8, *centre, length, width, angle, motion.pos, kRingRadius - size / 2.0f,
                          rot)
               ? 0
               : 1;
}

void AuraEzmorInf::hashExtra(StateHash& h) const
{
    hashState(h, sizeInterp);
    // Both values outlive the frame: tilt feeds the next leanStep(), and size feeds the hit tests.
    h.add(size);
    h.add(tilt);
}

AuraInf* makeAuraEzmor(int side)
{
    auto* a = new (std::nothrow) AuraEzmorInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXEzmorInf::kFlightKind = {17, true, kExAttack, 1, 4000};

void EXEzmorInf::placeLanding(EnemyParamInf& b)
{
    // Within 30 degrees of straight up from the rival player, 128 away.
    const float a = randSignedUnit(g_randGame) * 0.5235988f - 1.5707964f;
    const Vec3Inf rival = playerPos(1 - side);
    // The angle is -90 degrees give or take 30, so the sine is negative and the point lies above
    // the rival. A draw of 1 gives -60 degrees: 64 to the right and about 111 up.
    const float px = rival.x + 128.0f * std::cos(a), py = rival.y + 128.0f * std::sin(a);
    setLaunchFloat(b, 3, std::clamp(px, -152.0f, 152.0f));
    // Unlike x, y is not clamped; this draw raises the point by up to 48 more.
    setLaunchFloat(b, 4, py - randUnit(g_randGame) * 48.0f);
    setLaunchFloat(b, 5, rival.z);
}

void EXEzmorInf::launched()
{
    LateControllerInf::launched();
    // Panned to the launching side, not to the rival's.
    g_soundCtrl.playSE(kSoundLaunch, sidePan(side));
}

int EXEzmorInf::update()
{
    runPointBank(kThresholds);
    runSkill(80, 90);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackEzmor(int side)
{
    auto* c = new (std::nothrow) EXEzmorInf();
    if (c)
        c->init(side);
    return c;
}
