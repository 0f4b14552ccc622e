/*
 * Gives one character a bomb, an aura and a launch controller, all built on a regular hexagon
 * whose size an interpolator grows each frame. The bomb and the controller's bursts use the
 * hexagon to cancel and to lay down hit areas, while the aura only answers contact tests against
 * it. The controller also feeds landing points to the point-bank launches. Its release burst and
 * its skill burst share one timer, one radius and one target point, and skillBusy decides which of
 * the two owns them.
 */
#include "game/chara/chara_farnok.h"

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
constexpr int kCorners = 6;
constexpr int kSoundBurst = 41;

} // namespace

// ---- the bomb ---------------------------------------------------------------------

int BombFarnokInf::start(int s)
{
    BombBaseInf::start(s);
    g_soundCtrl.playSE(49, 0);
    createPlayerSprite(&sprites[1], side, kFollowerScript, &motion.pos);
    sprites[0].deleteSprt();
    createPlayerSprite(&sprites[0], side, kHexScript, nullptr);
    computeDuration(180, 180);
    heading = -kPi / 2.0f;
    // The final radius rises with the gauge maximum: 10000 gives 160 + 64 = 224. The duration has
    // to be computed before this, because the growth is spread over it.
    SideStatusInf* st = row->status;
    const float g = static_cast<float>(st ? st->getGaugeMax() : 0);
    interpStart(radiusInterp, duration, kEaseOut2, 24.0f, 160.0f + 0.0064f * g);
    if (PlayerInf* p = row->player)
        motion.pos = p->pos;
    motion.angle = normalizeAngle(heading);
    return 0;
}

void BombFarnokInf::work()
{
    // The hexagon drifts up from the place where the bomb began, 18 units in 180 frames, while the
    // second sprite stays on the player.
    motion.pos.y -= 0.1f;
    if (PlayerInf* p = row->player)
        sprites[1].setEntityPos(p->pos);
    const float r = interpStep(radiusInterp);
    sprites[0].setScale(r, r);
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setRotationZ(heading);
    radius = r;
    // Sprite, cancel and hit area take the same centre, radius and heading, so what is drawn
    // matches what hits.
    cancelPolygon(side, motion.pos, r, heading, kCorners);
    addPolygonArea(side, motion.pos, r, heading, kCorners, 20);
}

void BombFarnokInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, radiusInterp);
    h.add(radius);
    h.add(heading);
}

BombBaseInf* makeBombFarnok(int side)
{
    auto* b = new (std::nothrow) BombFarnokInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

float AuraFarnokInf::rotation() const
{
    return normalizeAngle(tilt - kPi / 2.0f);
}

int AuraFarnokInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(sizeInterp, 10, kEaseOut2, 1.0f, 88.0f);
    startLean(*this, tilt);
    return 0;
}

int AuraFarnokInf::update()
{
    stepLean(*this, tilt);
    const float v = interpStep(sizeInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(v, v);
    sprite.setRotationZ(rotation());
    motion.updateVelocity();
    motion.applyVelocity();
    size = v;
    timerTick(timer);
    return 0;
}

int AuraFarnokInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    const Vec3Inf& c = motion.pos;
    float dx = c.x - pos->x, dy = c.y - pos->y;
    // The aura's centre lies inside the circle, so they touch without a polygon test.
    if (dx * dx + dy * dy <= q * q)
        return 1;
    // The point of the circle nearest the centre.
    const float len = std::sqrt(dx * dx + dy * dy);
    // Without this guard a tiny distance would be divided by. The offset then stays close to zero
    // and the point itself is tested. Otherwise, a circle of radius 20 lying 100 to the right of
    // the centre is tested at 80.
    if (len >= 0.01f) {
        dx /= len;
        dy /= len;
    }
    const Vec3Inf nearest{pos->x + q * dx, pos->y + q * dy, pos->z};
    return isPointInPolygon(kCorners, nearest, c, size, rotation()) ? 1 : 0;
}

int AuraFarnokInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return hitRectPolygon(kCorners, *centre, length, width, angle, motion.pos, size, rotation())
               ? 1
               : 0;
}

void AuraFarnokInf::hashExtra(StateHash& h) const
{
    hashState(h, sizeInterp);
    h.add(size);
    h.add(tilt);
}

AuraInf* makeAuraFarnok(int side)
{
    auto* a = new (std::nothrow) AuraFarnokInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXFarnokInf::kFlightKind = {14, true, kExAttack, 1, 2400};

int EXFarnokInf::init(int s)
{
    initWithCutIns(s);
    if (ExtraAttackInf* t = task())
        t->setLimits(byDifficulty(kLimits), 240);
    return 0;
}

void EXFarnokInf::placeLanding(EnemyParamInf& b)
{
    // x is drawn before y from the shared game generator; swapping them would change every
    // landing. x falls within 128 of the middle, and a y draw of 0.5 gives 192.
    setLaunchFloat(b, 3, 128.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 128.0f * (randUnit(g_randGame) + 1.0f));
}

int EXFarnokInf::setTarget(const Vec3Inf*)
{
    // A running skill keeps the shared timer and radius; a release during it changes nothing.
    if (skillBusy == 1)
        return 0;
    // The burst goes off at the player, wherever the release was.
    if (PlayerInf* p = playerOf(side))
        targetPoint = p->pos;
    timerSet(skillTimer, 0);
    createPlayerSprite(&burstSprite, side, kBurstScript, &targetPoint);
    interpStart(burstRadius, 10, kEaseOut2, 1.0f, 48.0f);
    g_soundCtrl.playSE(kSoundBurst, sidePan(side));
    return 0;
}

int EXFarnokInf::launchSkill()
{
    // Set without looking at the timer, so a skill takes over a release burst still in progress.
    skillBusy = 1;
    if (PlayerInf* p = playerOf(side))
        targetPoint = p->pos;
    timerSet(skillTimer, 0);
    createPlayerSprite(&skillSprite, side, kSkillScript, &targetPoint);
    interpStart(burstRadius, 60, kEaseOut2, 1.0f, 128.0f);
    g_soundCtrl.playSE(kSoundBurst, sidePan(side));
    return 0;
}

int EXFarnokInf::update()
{
    runPointBank(kThresholds);
    if (skillTimer.current >= 0) {
        const int t = skillTimer.current;
        // The limits match the growth lengths given at the start of each burst, 60 frames for the
        // skill and 10 for the release.
        const int last = skillBusy == 1 ? 60 : 10;
        if (t < last) {
            const float r = interpStep(burstRadius);
            cancelPolygon(side, targetPoint, r, 0.0f, kCorners);
            addPolygonArea(side, targetPoint, r, 0.0f, kCorners, 20);
        }
        timerTick(skillTimer);
        // The timer must pass the limit, not just reach it. With single ticks a release burst acts
        // at 0 to 9, idles at 10 and stops on becoming 11; a skill stays busy through its idle
        // frame too. The value -1 marks the timer as stopped.
        if (skillTimer.current > last) {
            timerSet(skillTimer, -1);
            if (skillBusy == 1)
                skillBusy = 0;
        }
    }
    return ExtraAttackCharaBaseInf::update();
}

void EXFarnokInf::hashExtra(StateHash& h) const
{
    ShapeControllerInf::hashExtra(h);
    hashState(h, burstRadius);
    h.add(skillBusy);
    hashState(h, targetPoint);
}

ExtraAttackCharaBaseInf* makeExtraAttackFarnok(int side)
{
    auto* c = new (std::nothrow) EXFarnokInf();
    if (c)
        c->init(side);
    return c;
}
