#include "game/chara/chara_ostrel.h"

#include "core/random.h"
#include "core/statehash_fields.h"

#include <cmath>
#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

const LeaningCircleShape BombOstrelInf::kShape{kStartScript, kCircleScript, 180,     180,
                                               192.0f,       0.1024f,       kBehind, 10};

BombBaseInf* makeBombOstrel(int side)
{
    auto* b = new (std::nothrow) BombOstrelInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraOstrelInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 30, kEaseOut2, 1.0f, 120.0f);
    motion.pos = playerPos(side);
    tilt = leanTarget(side, kLean);
    motion.angle = tilt;
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraOstrelInf::update()
{
    tilt = leanStep(tilt, side, kLean);
    motion.pos = behindOf(playerPos(side), kBehind, tilt);
    motion.angle = tilt;
    const float r = interpStep(radiusInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(r, 1.0f);
    sprite.setRotationZ(tilt);
    motion.updateVelocity();
    motion.applyVelocity();
    radius = r;
    timerTick(timer);
    return 0;
}

int AuraOstrelInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int AuraOstrelInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraOstrelInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
    h.add(tilt);
}

AuraInf* makeAuraOstrel(int side)
{
    auto* a = new (std::nothrow) AuraOstrelInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

void EXOstrelInf::placeLanding(EnemyParamInf& b)
{
    setLaunchFloat(b, 3, 140.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 192.0f * randUnit(g_randGame));
}

int EXOstrelInf::update()
{
    runPointBank(kThresholds);
    runSkill(120, 130);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackOstrel(int side)
{
    auto* c = new (std::nothrow) EXOstrelInf();
    if (c)
        c->init(side);
    return c;
}
