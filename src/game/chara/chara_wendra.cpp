/*
 * Builds a bomb set up by a table of numbers, an aura that also strikes at intervals, and a
 * controller whose skill puts an enemy on the rival's field. While the skill runs, update() moves
 * a sprite along the line between the two players, with the position taken from the skill timer.
 * launchSkill() resets that timer and sets the busy mark, and both must hold before the sprite is
 * moved.
 */
#include "game/chara/chara_wendra.h"

#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/statehash_fields.h"
#include "core/window.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"

#include <new>

using namespace chara;

namespace {

constexpr const char* kExAttack[] = {"ExAttack"};
constexpr const char* kSkillEnemy = "SkillAttack";

} // namespace

// ---- the bomb ---------------------------------------------------------------------

const LeaningCircleShape BombWendraInf::kShape{kStartScript, kCircleScript, 320,  240,
                                               144.0f,       0.0192f,       0.0f, 14};

BombBaseInf* makeBombWendra(int side)
{
    auto* b = new (std::nothrow) BombWendraInf();
    if (b)
        b->start(side);
    return b;
}

// ---- the aura ---------------------------------------------------------------------

int AuraWendraInf::start()
{
    sprite.deleteSprt();
    createPlayerSprite(&sprite, side, kScript, nullptr);
    interpStart(radiusInterp, 10, kEaseOut2, 1.0f, 56.0f);
    motion.pos = playerPos(side);
    // The aura is put on the player at each update and then still goes through the velocity step,
    // so it starts with no speed of its own that could carry it off.
    motion.speed = 0.0f;
    timerSet(timer, 0);
    return 0;
}

int AuraWendraInf::update()
{
    const float r = interpStep(radiusInterp);
    motion.pos = playerPos(side);
    sprite.setEntityPos(motion.pos);
    sprite.setScale(r, 1.0f);
    motion.updateVelocity();
    motion.applyVelocity();
    radius = r;
    // A strike that hurts but does not kill at once.
    if (timer.current % kStrikeEvery == 0)
        addCircleArea(side, motion.pos, r, 0.0f, 1, kStrikePower, false);
    // Ticks after the strike test, so the first update, with the timer still at 0 from start(),
    // strikes at once; the next strike waits for a multiple of kStrikeEvery.
    timerTick(timer);
    return 0;
}

int AuraWendraInf::hitTestPoint(const Vec3Inf* pos, float q)
{
    return circleTouchesPoint(motion.pos, radius, *pos, q) ? 1 : 0;
}

int AuraWendraInf::hitTestRect(const Vec3Inf* centre, float angle, float length, float width)
{
    return circleTouchesRect(motion.pos, radius, *centre, angle, length, width) ? 1 : 0;
}

void AuraWendraInf::hashExtra(StateHash& h) const
{
    hashState(h, radiusInterp);
    h.add(radius);
}

AuraInf* makeAuraWendra(int side)
{
    auto* a = new (std::nothrow) AuraWendraInf();
    if (a)
        a->init(side);
    return a;
}

// ---- the controller ---------------------------------------------------------------

const ShapeFlightKind EXWendraInf::kFlightKind = {15, true, kExAttack, 1, 4000};

void EXWendraInf::placeLanding(EnemyParamInf& b)
{
    // Gives x between -140 and 140 and y from 448 down to 248; a plain draw of 0.5 gives y = 348.
    setLaunchFloat(b, 3, 140.0f * randSignedUnit(g_randGame));
    setLaunchFloat(b, 4, 448.0f - 200.0f * randUnit(g_randGame));
}

int EXWendraInf::launchSkill()
{
    // A skill already running refuses a second one before anything is changed, so its timer and
    // sprite go on undisturbed.
    if (skillBusy != 0)
        return -1;
    skillBusy = 1;
    // Also while the round is decided: the next round's clear removes it.
    const int rival = 1 - side;
    if (EnemyCtrlInf* m = sideTaskRow(rival)->enemyCtrl) {
        // The sprite side is shared state: it is switched to the rival while the enemy is made,
        // and set back after the block even when there is no enemy controller.
        setSprtSide(rival);
        EnemyParamInf b;
        b.clear();
        b.life = kSkillLife;
        m->createEnemy(kSkillEnemy, &b);
    }
    // What the gauge makes next (its break enemy) belongs to the own field.
    setSprtSide(side);
    timerSet(skillTimer, 0);
    skillState = 10;
    // The last skill's sprite ends by its own script.
    const Vec3Inf origin{};
    createPlayerSprite(&skillSprite, side, kSkillScript, &origin);
    return 0;
}

Vec3Inf EXWendraInf::skillLinePoint(int t) const
{
    const Vec3Inf from = screenPointOf(side, playerPos(side));
    const Vec3Inf to = screenPointOf(1 - side, playerPos(1 - side));
    // The factor is 1/60, so the point is at the own player at t = 0, halfway at 30 and at the
    // rival at 60. With x going from 100 to 400, t = 15 gives 175. Both ends are read anew on each
    // call, so the line follows both players, and t is not limited here.
    const float f = static_cast<float>(t) * 0.016666668f;
    return Vec3Inf{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, 0.0f};
}

int EXWendraInf::update()
{
    runPointBank(kThresholds);
    if (skillBusy != 0 && skillTimer.current >= 0) {
        // Only the drawn place takes the display's scale.
        const Vec3Inf at = skillLinePoint(skillTimer.current);
        skillSprite.setEntityPos(Vec3Inf{at.x * g_displayScale, at.y * g_displayScale, 0.0f});
    }
    runSkill(50, 60);
    return ExtraAttackCharaBaseInf::update();
}

ExtraAttackCharaBaseInf* makeExtraAttackWendra(int side)
{
    auto* c = new (std::nothrow) EXWendraInf();
    if (c)
        c->init(side);
    return c;
}
