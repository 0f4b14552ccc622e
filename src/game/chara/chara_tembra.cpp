/*
 * Builds the bomb, the aura and the extra-attack controller of one character for a given side. The
 * bomb reads the player's position once in start(), and work() then grows a ring there, using one
 * radius to draw, cancel and strike. The aura copies the player's position on each update instead,
 * and its hit tests read the radius the last update stored. The controller throws flights whose
 * landing side depends on launchCount, and its skill runs on a timer that launchSkill() resets.
 */
#include "game/chara/chara_tembra.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <new>

using namespace chara;

// ---- the bomb ---------------------------------------------------------------------

int BombTembraInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kGlowScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kRingScript, nullptr);
    computeDuration(120, 120);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // The end sizes grow with the gauge maximum: at 1000 the radius goes from 1 to 89.6 + 128 =
    // 217.6 and the thickness from 1 to 12.8 + 16 = 28.8. With no status they end at 128 and 16.
    interpStart(ringRadius, duration, kEaseOut2, 1.0f, 0.0896f * g + 128.0f);
    interpStart(ringThickness, duration, kEaseOut2, 1.0f, 0.0128f * g + 16.0f);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    return 0;
}

void BombTembraInf::work()
{
    // Renewed on each call, so the countdown starts over for as long as the bomb works.
    if (PlayerInf* p = row->player)
        timerSet(p->invincibleTimer, kInvincibleFrames);
    sprites[1].setEntityPos(motion.pos);
    const float r = interpStep(ringRadius);
    const float w = interpStep(ringThickness);
    sprites[0].setScale(r, w);
    sprites[0].setEntityPos(motion.pos);
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void BombTembraInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, ringRadius);
    hashState(h, ringThickness);
    h.add(radius);
}

BombBaseInf* makeBombTembra(int side)
{
    auto* b = new (std::nothrow) BombTembraInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraTembraInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 60, kEaseIn3, 1.0f, static_cast<float>(sizePercent(side)));
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    timerSet(timer, 0);
    return 0;
}

int AuraTembraInf::update()
{
    const float r = interpStep(radiusInterp);
    sprite.setScale(r, 1.0f);
    // The hit tests read this copy, so testing many objects does not step the interpolation.
    radius = r;
    if (PlayerInf* p = playerOf(side))
        motion.pos = p->pos;
    sprite.setEntityPos(motion.pos);
    timerTick(timer);
    return 0;
}

int AuraTembraInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int AuraTembraInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraTembraInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

AuraInf* makeAuraTembra(int side)
{
    auto* a = new (std::nothrow) AuraTembraInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const FlightLook EXTembraInf::kFlightLook = {
    80,
    80,
    Vec3Inf{100.0f, 200.0f, 0.0f},
    Vec3Inf{100.0f, -300.0f, 0.0f},
    FlightLook::kBulletScript,
    61,
    true,
    "ExAttack",
    200,
    -1,
};

int EXTembraInf::launch(const EnemyParamInf* block)
{
    if (!isRoundOver())
        newFlight(kFlightLook, block, *this);
    return 0;
}

void EXTembraInf::placeLanding(EnemyParamInf& b)
{
    // The outer 32 units of the left half first, then of the right.
    const float r = randUnit(g_randGame);
    // An even count gives the left band, an odd one the right: r = 0.25 lands at 8 - 148 = -140 or
    // at 148 - 8 = 140. launched() moves the count on, which makes the sides alternate.
    setLaunchFloat(b, 3, (launchCount & 1) ? 148.0f - 32.0f * r : 32.0f * r - 148.0f);
    setLaunchFloat(b, 4, 20.0f * randUnit(g_randGame));
    setLaunchFloat(b, 5, 0.0f);
    setLaunchWord(b, kLaunchColourWord, 1);
}

int EXTembraInf::launchSkill()
{
    timerSet(skillTimer, 0);
    skillState = 11;
    if (PlayerInf* p = playerOf(side)) {
        targetPoint = p->pos;
        PlayerOptionInf& o = p->options[kSkillOption];
        // The option's place is stored as integers in 1/128 units: 1.5 becomes 192, and the cast
        // drops the rest toward zero. Without a player the old places stay, yet the skill still
        // starts.
        o.current[0] = static_cast<int32_t>(p->pos.x * 128.0f);
        o.current[1] = static_cast<int32_t>(p->pos.y * 128.0f);
    }
    skillBusy = 1;
    return 0;
}

int EXTembraInf::update()
{
    runPointBank(kThresholds);
    runBusyTimer(30, 40, 60, 70);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackTembra(int side)
{
    auto* c = new (std::nothrow) EXTembraInf();
    if (c)
        c->init(side);
    return c;
}
