#include "game/chara/chara_moquet.h"

#include "core/playflags.h"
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
    startRing(kGlowScript, kRingScript);
    return 0;
}

void BombMoquetInf::work()
{
    if (PlayerInf* p = row->player) {
        timerSet(p->invincibleTimer, kInvincibleFrames);
        sprites[1].setEntityPos(p->pos);
    }
    stepRing();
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
    startCircle(kScript, 0.48f);
    return 0;
}

int AuraMoquetInf::update()
{
    growCircle();
    if (PlayerInf* p = playerOf(side))
        motion.pos = Vec3Inf{p->pos.x, p->pos.y - BombMoquetInf::kAbove, p->pos.z};
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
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
    launchInBand(kFlightLook, block, *this, 120.0f, 180.0f);
    return 0;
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
