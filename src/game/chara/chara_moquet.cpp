#include "game/chara/chara_moquet.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

int BombMoquetInf::start(int s)
{
    BombBaseInf::start(s);
    // Not clamped: near the top the ring stands above the visible field.
    motion.pos.y -= kAbove;
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kRingScript, nullptr);
    duration = capacityDuration(side);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    interpStart(radiusInterp, duration, kEaseOut2, 1.0f, 0.02f * g + 80.0f);
    interpStart(thicknessInterp, duration, kEaseOut2, 1.0f, 0.004f * g + 16.0f);
    timerSet(timer, 0);
    return 0;
}

void BombMoquetInf::work()
{
    if (PlayerInf* p = row->player) {
        timerSet(p->invincibleTimer, kInvincibleFrames);
        sprites[1].setEntityPos(p->pos);
    }
    const float r = interpStep(radiusInterp);
    const float w = interpStep(thicknessInterp);
    sprites[0].setScale(r, w);
    sprites[0].setEntityPos(motion.pos);
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void BombMoquetInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    hashState(h, thicknessInterp);
    h.add(radius);
}

BombBaseInf* makeBombMoquet(int side)
{
    auto* b = new (std::nothrow) BombMoquetInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraMoquetInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 30, kEaseOut4, 1.0f, 0.48f * static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
    return 0;
}

int AuraMoquetInf::update()
{
    const float r = interpStep(radiusInterp);
    sprite.setScale(r, 1.0f);
    radius = r;
    if (PlayerInf* p = playerOf(side))
        motion.pos = Vec3Inf{p->pos.x, p->pos.y - BombMoquetInf::kAbove, p->pos.z};
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
}

int AuraMoquetInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int AuraMoquetInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraMoquetInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

AuraInf* makeAuraMoquet(int side)
{
    auto* a = new (std::nothrow) AuraMoquetInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXMoquetInf::kFlightLook = {
    100,
    60,
    Vec3Inf{100.0f, -400.0f, 0.0f},
    Vec3Inf{100.0f, 100.0f, 0.0f},
    FlightLook::kRivalFile3,
    15,
    false,
    "ExAttack",
    200,
    62,
};

int EXMoquetInf::launchSkill()
{
    timerSet(skillTimer, 0);
    skillState = 11;
    skillBusy = 1;
    g_soundCtrl.playSE(49, sidePan(side));
    return 0;
}

int EXMoquetInf::launch(const EnemyParamInf* block)
{
    if (isRoundOver() || !block)
        return 0;
    auto* b = const_cast<EnemyParamInf*>(block);
    const float s = randSignedUnit(g_randGame);
    const float r = randUnit(g_randGame);
    setLaunchFloat(*b, 3, 120.0f * s);
    setLaunchFloat(*b, 4, 180.0f * r + 120.0f);
    newFlight(kFlightLook, b, *this);
    return 0;
}

void EXMoquetInf::placeLanding(EnemyParamInf& b)
{
    const float r = randUnit(g_randGame);
    const float s = randSignedUnit(g_randGame);
    setLaunchFloat(b, 3, 160.0f * s);
    setLaunchFloat(b, 4, 60.0f * r);
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXMoquetInf::update()
{
    runPointBank(kThresholds);
    runBusyTimer(30, 40, 150, 160);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackMoquet(int side)
{
    auto* c = new (std::nothrow) EXMoquetInf();
    if (c)
        c->init(side);
    return c;
}
