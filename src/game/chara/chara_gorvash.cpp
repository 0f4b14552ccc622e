/*
 * Circles for a bomb, an aura and a controller, each drawn by a sprite whose scale is the current
 * value of an interpolator stepped once per frame. The bomb and the controller hand that same
 * value to cancelCircle and addCircleArea, so the picture and the area grow together. The aura
 * stores it in radius and leaves the hit tests to its base class. In the controller the release
 * burst and the skill share one sprite, one interpolator and one timer, and skillBusy tells them
 * apart.
 */
#include "game/chara/chara_gorvash.h"

#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/player/player.h"

#include <new>

using namespace chara;

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};
constexpr int kBurstFrames = 10;
constexpr int kBurstEnd = 20;
constexpr int kBurstPower = 150;

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombGorvashInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kFollowerScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kCircleScript, nullptr);
    computeDuration(180, 180);
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    // The growth is spread over duration, so this comes after computeDuration. A gauge maximum of
    // 10000 gives an end radius of 400 + 192 = 592; with no status it is 400.
    interpStart(radiusInterp, duration, kEaseOut2, 24.0f, 400.0f + 0.0192f * g);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    return 0;
}

void BombGorvashInf::work()
{
    // The position is taken from the player again every frame, so movement from the motion does
    // not add up. With no player the last position carries on.
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    const float r = interpStep(radiusInterp);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(r, 30.0f);
    motion.updateVelocity();
    motion.applyVelocity();
    radius = r;
    cancelCircle(side, motion.pos, r);
    addCircleArea(side, motion.pos, r, 0.0f, 1, 10, true);
}

void BombGorvashInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(radius);
}

BombBaseInf* makeBombGorvash(int side)
{
    auto* b = new (std::nothrow) BombGorvashInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraGorvashInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    // Linear growth, 0.64 a frame: halfway through the 600 frames the radius is 208.
    interpStart(radiusInterp, 600, kEaseLinear, 16.0f, 400.0f);
    startLean(*this, tilt);
    return 0;
}

int AuraGorvashInf::update()
{
    stepLean(*this, tilt);
    const float v = interpStep(radiusInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(v, 1.0f);
    sprite.setRotationZ(tilt);
    motion.updateVelocity();
    motion.applyVelocity();
    radius = v;
    timerTick(timer);
    return 0;
}

void AuraGorvashInf::hashExtra(StateHash& h) const
{
    CircleAuraInf::hashExtra(h);
    h.add(tilt);
}

AuraInf* makeAuraGorvash(int side)
{
    auto* a = new (std::nothrow) AuraGorvashInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXGorvashInf::kFlightKind = {21, true, kExAttack, 1, 4000};

void EXGorvashInf::placeLanding(EnemyParamInf& b)
{
    // Two draws from the game's random stream for each landing, sideways place first. Adding,
    // dropping or swapping a draw shifts every later result taken from that stream.
    setLaunchFloat(b, 3, 128.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 32.0f * randUnit(g_randGame));
}

int EXGorvashInf::setTarget(const Vec3Inf* pos)
{
    // A release never interrupts anything: a timer of 0 or more means a burst or the skill is
    // still running.
    if (skillBusy != 0 || skillTimer.current >= 0)
        return 0;
    burstSprite.deleteSprt();
    createPlayerSprite(&burstSprite, side, kReleaseScript, nullptr);
    timerSet(skillTimer, 0);
    // This point holds only until the next update, which puts the burst on the player if there is
    // one.
    if (pos)
        targetPoint = *pos;
    interpStart(burstRadius, 10, kEaseOut2, 1.0f, 64.0f);
    g_soundCtrl.playSE(44, sidePan(side));
    return 0;
}

int EXGorvashInf::launchSkill()
{
    // Only another skill blocks the skill. A release burst that is still running is taken over:
    // its sprite goes, and the timer and radius start again.
    if (skillBusy != 0)
        return -1;
    skillBusy = 1;
    burstSprite.deleteSprt();
    createPlayerSprite(&burstSprite, side, kSkillScript, nullptr);
    timerSet(skillTimer, 0);
    // update steps this only while the timer is below kBurstFrames, so the radius goes from 64 to
    // about 103.
    interpStart(burstRadius, 50, kEaseLinear, 64.0f, 260.0f);
    g_soundCtrl.playSE(45, sidePan(side));
    return 0;
}

int EXGorvashInf::update()
{
    runPointBank(kThresholds);
    // The burst stays on the player, running or not.
    if (PlayerInf* p = playerOf(side))
        targetPoint = p->pos;
    burstSprite.setEntityPos(targetPoint);
    // The timer is the state: -1 is idle, 0 to 9 clears and hits, 10 to 20 only keeps new releases
    // out, and above 20 it returns to idle and frees the skill.
    if (skillTimer.current >= 0) {
        if (skillTimer.current < kBurstFrames) {
            const float r = interpStep(burstRadius);
            cancelCircle(side, targetPoint, r);
            addCircleArea(side, targetPoint, r, 0.0f, 1, kBurstPower, true);
        }
        timerTick(skillTimer);
        if (skillTimer.current > kBurstEnd) {
            timerSet(skillTimer, -1);
            skillBusy = 0;
        }
    }
    return ExtraAttackCharaBaseInf::update();
}

void EXGorvashInf::hashExtra(StateHash& h) const
{
    BusyShapeControllerInf::hashExtra(h);
    hashState(h, burstRadius);
    hashState(h, targetPoint);
}

ExtraAttackCharaBaseInf* makeExtraAttackGorvash(int side)
{
    auto* c = new (std::nothrow) EXGorvashInf();
    if (c)
        c->init(side);
    return c;
}
