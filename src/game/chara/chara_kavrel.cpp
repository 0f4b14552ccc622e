/*
 * Star shapes for a bomb and an aura, both centred on the player and turned by a tilt that follows
 * the player's lean, and a controller with a converting circle as its skill. The tilt is stepped
 * at the start of each frame, because starAngle derives from it the angle used for both drawing
 * and hits. The bomb passes its star to the bullet, laser and hit controllers of its side, while
 * the aura keeps its star for its own tests. The skill starts in launchSkill, and update runs it
 * through runCircle until the timer ends it.
 */
#include "game/chara/chara_kavrel.h"

#include "core/geometry.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/statehash_fields.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/bullet.h"
#include "game/field/hit.h"
#include "game/field/laser.h"

#include <cmath>
#include <new>

using namespace chara;

namespace {

constexpr int kPoints = 5;
// Either bit is enough for the skill's circle to convert an enemy.
constexpr uint32_t kConvertible = kEnemyScriptMark | kEnemySpiritKind;

// Bit 16 of the id holds the side, so 0x10005 is looked up in side 1's controller. An id of 0
// means no area, and one that is no longer found is ignored.
void markReports(int32_t id)
{
    if (!id)
        return;
    if (HitCtrlInf* owner = sideTaskRow((id >> 16) & 1)->hitCtrl)
        if (HitInf* a = owner->findHit(id))
            a->kind |= kHitReportsHit;
}

} // namespace

// ---- the bomb ---------------------------------------------------------------------

float BombKavrelInf::starAngle() const
{
    // A tilt of 0 gives -90 degrees, which is straight up because y grows downwards.
    return normalizeAngle(tilt - kPi / 2.0f);
}

int BombKavrelInf::start(int s)
{
    const float g = startLateBomb(*this, s, kStartScript, kStarScript, 180, 180);
    // The star begins at the lean's target, so it does not swing in from upright.
    tilt = leanTarget(side);
    // The inner end radius is half the outer for every g: 1000 gives 294.4 and 147.2.
    startBombRadius(outerInterp, duration, 192.0f + 0.1024f * g);
    startBombRadius(innerInterp, duration, 96.0f + 0.0512f * g);
    motion.pos = playerPos(side);
    motion.angle = normalizeAngle(tilt);
    return 0;
}

void BombKavrelInf::work()
{
    tilt = leanStep(tilt, side);
    motion.pos = playerPos(side);
    motion.angle = tilt;
    const float r = interpStep(outerInterp);
    const float s = interpStep(innerInterp);
    const float a = starAngle();
    sprites[0].setEntityPos(motion.pos);
    sprites[0].setScale(r, 30.0f);
    sprites[0].setScale2(s, 30.0f);
    sprites[0].setRotationZ(a);
    motion.updateVelocity();
    motion.applyVelocity();
    outer = r;
    inner = s;
    SideTaskRow* rw = sideTaskRow(side);
    // Each controller is checked on its own, so a missing one costs only its own part of the
    // star's effect.
    if (rw->bullet)
        rw->bullet->cancelInStar(&motion.pos, r, s, a, kPoints, 0, 99999, 0);
    if (rw->laser)
        rw->laser->cancelInStar(&motion.pos, r, s, a);
    if (rw->hitCtrl) {
        // addStarHit fills in the id. If it stays 0, markReports does nothing.
        int32_t id = 0;
        rw->hitCtrl->addStarHit(&id, r, motion.pos, s, a);
        markReports(id);
    }
}

void BombKavrelInf::hashExtra(StateHash& h) const
{
    CharaBombInf::hashExtra(h);
    hashState(h, outerInterp);
    hashState(h, innerInterp);
    h.add(tilt);
    h.add(outer);
    h.add(inner);
}

BombBaseInf* makeBombKavrel(int side)
{
    auto* b = new (std::nothrow) BombKavrelInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

float AuraKavrelInf::starAngle() const
{
    return normalizeAngle(tilt - kPi / 2.0f);
}

int AuraKavrelInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(outerInterp, 20, kEaseOut2, 1.0f, 128.0f);
    // Both radii start at 1, so the shape opens nearly round and its points form as the outer
    // radius pulls ahead to twice the inner.
    interpStart(innerInterp, 20, kEaseOut2, 1.0f, 64.0f);
    motion.pos = playerPos(side);
    // The same kLean goes to leanStep in update; with different limits the star would start
    // turning right after it appears.
    tilt = leanTarget(side, kLean);
    motion.angle = tilt;
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraKavrelInf::update()
{
    tilt = leanStep(tilt, side, kLean);
    motion.pos = playerPos(side);
    const float ra = interpStep(outerInterp);
    const float rb = interpStep(innerInterp);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(ra, 1.0f);
    sprite.setScale2(rb, 1.0f);
    sprite.setRotationZ(starAngle());
    motion.updateVelocity();
    motion.applyVelocity();
    outer = ra;
    inner = rb;
    timerTick(timer);
    return 0;
}

int AuraKavrelInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    const Vec3Inf& c = motion.pos;
    const float dx = c.x - pos->x, dy = c.y - pos->y;
    const float d2 = dx * dx + dy * dy;
    // The star's centre lies within the circle, which is a hit at once. It also ensures that the
    // step of q towards the centre below cannot overshoot it.
    if (d2 <= q * q)
        return 1;
    const float d = std::sqrt(d2);
    // The unit vector from the point to the star's centre. Below a distance of 0.01 the raw
    // difference is used, to avoid dividing by almost nothing.
    const float ux = d < 0.01f ? dx : dx / d, uy = d < 0.01f ? dy : dy / d;
    // The spot on the circle's rim that faces the star's centre stands for the whole circle. With
    // the centre at (0, 0), a point at (100, 0) and q 10, the spot tested is (90, 0).
    const Vec3Inf nearest{pos->x + q * ux, pos->y + q * uy, 0.0f};
    return isPointInStar(kPoints, nearest, c, outer, inner, starAngle()) ? 1 : 0;
}

int AuraKavrelInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return hitRectStar(kPoints, *centre, length, width, angle, motion.pos, outer, inner,
                       starAngle())
               ? 1
               : 0;
}

void AuraKavrelInf::hashExtra(StateHash& h) const
{
    hashState(h, outerInterp);
    hashState(h, innerInterp);
    h.add(outer);
    h.add(inner);
    h.add(tilt);
}

AuraInf* makeAuraKavrel(int side)
{
    auto* a = new (std::nothrow) AuraKavrelInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

int EXKavrelInf::init(int s)
{
    initWithCutIns(s);
    if (ExtraAttackInf* t = task())
        t->setLimits(byDifficulty(kLimits), kSlotLife);
    return 0;
}

void EXKavrelInf::placeLanding(EnemyParamInf& b)
{
    float x = 0.0f, y = 0.0f;
    // Each area draws twice, x before y, so the random stream moves on equally whichever area is
    // next. The left edge gives x from -159 to -143 and the right edge mirrors it, both with y
    // from 100 to 260.
    switch (selector % 3) {
    case 0: // the top
        x = 128.0f * randSignedUnit(g_randGame);
        y = 32.0f * randUnit(g_randGame);
        break;
    case 1: // the left edge
        x = 16.0f * randUnit(g_randGame) - 159.0f;
        y = 160.0f * randUnit(g_randGame) + 100.0f;
        break;
    default: // the right edge
        x = 159.0f - 16.0f * randUnit(g_randGame);
        y = 160.0f * randUnit(g_randGame) + 100.0f;
        break;
    }
    setLaunchFloat(b, 3, x);
    setLaunchFloat(b, 4, y);
}

void EXKavrelInf::launched()
{
    LateControllerInf::launched();
    // placeLanding only reads the selector, so the area changes once for each call here, however
    // often a place is asked for.
    ++selector;
}

int EXKavrelInf::launchSkill()
{
    if (skillBusy != 0)
        return -1;
    skillBusy = 1;
    timerSet(skillTimer, 0);
    skillSprite.deleteSprt();
    createPlayerSprite(&skillSprite, side, kSkillScript, nullptr);
    // The centre is fixed where the player stands now; the circle does not follow later moves.
    skillCentre = playerPos(side);
    skillSprite.setEntityPos(skillCentre);
    interpStart(skillRadius, kSkillFrames, kEaseOut2, 1.0f, 320.0f);
    radius = 1.0f;
    return 0;
}

void EXKavrelInf::runCircle()
{
    radius = interpStep(skillRadius);
    skillSprite.setScale(radius, 1.0f);
    timerTick(skillTimer);
    EnemyCtrlInf* m = sideTaskRow(side)->enemyCtrl;
    if (m) {
        // Enemies made here go first in the list, where this walk has been.
        for (void* p = m->enemies.iterFirst(); p; p = m->enemies.iterNext()) {
            auto* e = static_cast<EnemyInf*>(p);
            // Converted enemies are only flagged and may still be in the list on later frames.
            // Without the killed test they would be converted again.
            if (!(e->flags & kConvertible) || (e->flags & kEnemyKilled))
                continue;
            const float dx = e->motion.pos.x - skillCentre.x;
            const float dy = e->motion.pos.y - skillCentre.y;
            // An enemy exactly on the rim waits until the circle has grown past it.
            if (dx * dx + dy * dy >= radius * radius)
                continue;
            EnemyParamInf b;
            b.clear();
            b.pos = e->motion.pos;
            b.life = kConvertedLife;
            setSprtSide(side);
            // An enemy with both bits set counts as a marked one and becomes the first kind.
            m->createEnemy((e->flags & kEnemyScriptMark) ? "GhostPure2" : "GhostPure2G", &b);
            e->flags |= kEnemyKilled;
        }
        m->enemies.iterEnd();
    }
    // Only the inner fifth clears bullets: a radius of 64 when the circle has reached 320.
    cancelCircle(side, skillCentre, 0.2f * radius);
    if (skillTimer.current >= kSkillFrames) {
        timerSet(skillTimer, -1);
        skillBusy = 0;
        skillSprite.deleteSprt();
    }
}

int EXKavrelInf::update()
{
    runPointBank(kThresholds);
    if (skillTimer.current >= 0) {
        // A running timer without skillBusy does not belong to the circle, so it goes to the
        // shared runSkill.
        if (skillBusy != 0)
            runCircle();
        else
            runSkill(0, 0);
    }
    return ExtraAttackCharaBaseInf::update();
}

void EXKavrelInf::hashExtra(StateHash& h) const
{
    LateControllerInf::hashExtra(h);
    hashState(h, skillRadius);
    h.add(radius);
    hashState(h, skillCentre);
    // The selector decides where the next flight lands, so two states that differ only in it would
    // soon part.
    h.add(selector);
}

ExtraAttackCharaBaseInf* makeExtraAttackKavrel(int side)
{
    auto* c = new (std::nothrow) EXKavrelInf();
    if (c)
        c->init(side);
    return c;
}
