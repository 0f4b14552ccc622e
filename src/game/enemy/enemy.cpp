// One enemy: creation defaults and parameters, the per-frame tick with its
// slowdown, the script and movement update, the charge aura's effect, leaving
// the field, and the sprites that follow the enemy.
#include "game/enemy/enemy.h"

#include "core/mother.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/effect.h"
#include "game/field/rotationmode.h"
#include "game/player/aura.h"
#include "game/player/ghost.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>

namespace {

// The field's edges in field coordinates (x from the centre line).
constexpr float kFieldHalfWidth = 148.0f;
constexpr float kFieldHeight = 448.0f;
// Below this speed across the screen the body faces ahead.
constexpr float kMoveAnimDeadZone = 0.03f;

// The sub a spirit enemy's purifying aura contact sends an ordinary enemy to.
constexpr char kPurifySub[] = "GhostPureHalvikDisable";

// The body script offset from baseScript for a change of horizontal
// direction from `from` to `to` (-1 left, 0 still, 1 right).
int moveAnimScript(int from, int to)
{
    // Called only when the direction changes. Turning straight from left to right gives 2, the
    // same script as starting right from rest; 3 and 4 are for coming to rest from the left and
    // from the right.
    switch (from) {
    case -1:
        return to == 0 ? 3 : 2;
    case 0:
        return to < 0 ? 1 : 2;
    case 1:
        return to == 0 ? 4 : 1;
    default:
        return 0;
    }
}

} // namespace

void EnemyParamInf::clear()
{
    *this = EnemyParamInf{};
}

void EnemyDropInf::clear()
{
    // Saved first because the assignment below resets the whole record, side included.
    const int32_t keptSide = side;
    *this = EnemyDropInf{};
    side = keptSide;
    radiusX = radiusY = 32.0f;
    timerSet(timer, 0);
}

EnemyInf::EnemyInf()
{
    // List walkers cast this pointer back to the enemy, so it must point at this very object; a
    // bytewise copy would still name the original.
    listLink.node = this;
    setDefaults();
}

void EnemyInf::setDefaults()
{
    hitboxSize = Vec2Inf{24.0f, 24.0f};
    contactSize = Vec2Inf{24.0f, 24.0f};
    layerBase = 1;
    timerSet(scriptTimer, 0);
    timerSet(invulnerableTimer, 0);
    timerSet(noContactTimer, 0);
    timerSet(damageTimer, 0);
    timerSet(ageTimer, 0);
    // -1 means no parent; a zero would make each following sprite hang on slot 0.
    for (int32_t& p : spriteParents)
        p = -1;
    bombDamageRate = 1.0f;
    damageSound = -1;
    ghostValueA = 30;
    ghostValueB = 10;
    ghostFloat = 32.0f;
    comboFrames = 20;
    dropRecord.clear();
    for (EnemyPhaseInf& p : phases.m_phases)
        p.threshold = -1;
    findPhases();
    // -1 marks an enemy in no linked slot, so that the destructor does not clear slot 0.
    linkedSlot = -1;
}

void EnemyInf::applyParams(const EnemyParamInf& p)
{
    // Only the absolute part gets the starting point. The relative part is added to it when the
    // position is composed.
    absMotion.pos = p.pos;
    userParam = p.userParam;
    dropRecord.mainKind = p.itemKind;
    life = maxLife = lifeToPhase = p.life;
    if (p.mirror & 1)
        flags |= kEnemyMirrored;
    if (p.simpleSprites & 1)
        flags |= kEnemySimpleSprites;
    std::memcpy(inherited, p.inherited, sizeof inherited);
    parentId = p.parentId;
    difficulty = getGameStatus()->getDifficulty();
    // One bit per level in an 8-bit mask: levels from 8 on run no
    // difficulty-masked instruction.
    mainThread.difficultyMask = difficulty < 8 ? static_cast<uint8_t>(1u << difficulty) : 0;
    // A new enemy starts with a short invulnerable time, which runFrame counts down after the
    // damage step.
    timerSet(invulnerableTimer, 2);
    if (life >= 1000)
        flags |= kEnemyBigLife;
    stageAtCreation = clampGameCounter(g_gameData);
}

EnemyCtrlInf* EnemyInf::ctrl() const
{
    return row ? row->enemyCtrl : nullptr;
}

SprtInf* EnemyInf::getSlotSprt(int n)
{
    // An index out of range gives null just like an empty slot, so callers need only one test.
    if (n < 0 || n >= kEnemySlots)
        return nullptr;
    return sprites[n].get();
}

void EnemyInf::setSpriteSlowdown(float s)
{
    for (int i = 0; i < kEnemySlots; ++i)
        if (SprtInf* p = getSlotSprt(i))
            p->slowdown = s;
}

namespace {

// At game speed 1 a slowdown of 0.25 gives 0.75. A slowdown above 1 would run time backwards, so
// the result is held between 0 and 1.
float slowedGameSpeed(float slowdown)
{
    const float speed = g_gameSpeed;
    const float slowed = speed - slowdown * speed;
    return slowed < 0.0f ? 0.0f : slowed > 1.0f ? 1.0f : slowed;
}

} // namespace

// Runs the update alone, ahead of the full tick. kEnemyUpdated then makes the update inside
// runFrame return at once, so the enemy does not move twice in a frame.
int EnemyInf::updateOncePerFrame()
{
    if (!(slowdown > 0.0f))
        return update();
    const float speed = g_gameSpeed;
    g_gameSpeed = slowedGameSpeed(slowdown);
    const int result = update();
    // The speed is global, so it must be put back before other code runs.
    g_gameSpeed = speed;
    return result;
}

int EnemyInf::tick()
{
    if (slowdown > 0.0f) {
        const float speed = g_gameSpeed;
        g_gameSpeed = slowedGameSpeed(slowdown);
        setSpriteSlowdown(slowdown);
        const int result = runFrame();
        g_gameSpeed = speed;
        // Remembers that the sprites carry a slowdown of their own, so that a later tick at normal
        // speed sets it back to 0.
        flags |= kEnemySlowedOnce;
        return result;
    }
    if (flags & kEnemySlowedOnce)
        setSpriteSlowdown(0.0f);
    return runFrame();
}

int EnemyInf::runFrame()
{
    // kEnemyTicked stays set on return, so another call does nothing until the flag is cleared.
    if (flags & kEnemyTicked)
        return 0;
    flags |= kEnemyTicked;
    // Here and after the damage step, -1 skips the rest of the frame, including the sprites and
    // timers.
    if (update() == -1)
        return -1;
    if (takeDamage() != 0)
        return -1;
    if (m_bossRMesh)
        gridStep();
    // Comes after movement and damage so that the sprites take this frame's final position.
    syncSprites();
    timerTick(dropRecord.timer);
    if (invulnerableTimer.current > 0)
        timerTickDown(invulnerableTimer);
    if (noContactTimer.current > 0)
        timerTickDown(noContactTimer);
    timerTick(ageTimer);
    timerTick(scriptTimer);
    // Lets the next frame's update run again.
    flags &= ~kEnemyUpdated;
    return 0;
}

int EnemyInf::auraTest()
{
    AuraCtrlInf* a = row ? row->auraCtrl : nullptr;
    AuraInf* aura = a ? a->aura : nullptr;
    // The aura counts only while it is charging or active.
    if (!aura || (a->chargeTimer.current <= 0 && !aura->isActive()))
        return 0;
    // The enemy is tested as a point with half its hitbox width as reach: 12 for the default 24.
    return aura->hitTestPoint(&motion.pos, hitboxSize.x * 0.5f);
}

int EnemyInf::update()
{
    if (flags & kEnemyUpdated)
        return 0;
    flags |= kEnemyUpdated;
    if (flags & kEnemySpiritKind) {
        // A spirit reacts to the aura once: the purified flag keeps later contact from restarting
        // its script.
        if (!(flags & kEnemyPurified) && auraTest() != 0) {
            if (restartAt(phases[0].timeoutSub) == -1)
                return -1;
            flags |= kEnemyPurified;
        }
    } else {
        // An untested enemy counts as out of contact, so it takes the last branch, which also
        // removes any damping left from before.
        const int contact = (protectFlags & kProtectUntested) ? 0 : auraTest();
        if (contact > 0) {
            auraFactor = absMotion.damping = relMotion.damping = 0.5f;
        } else if (contact == -2) {
            // This result sends an ordinary enemy to kPurifySub once; bosses, enemies that survive
            // death and protected ones stay on their script.
            if (!(flags & (kEnemySurvivesDeath | kEnemyPurified | kEnemyBoss)) &&
                !(protectFlags & (kProtectBombLook | kProtectUntested | kProtectNoDeath))) {
                if (restartAt(kPurifySub) == -1)
                    return -1;
                flags |= kEnemyPurified;
            }
        } else {
            auraFactor = absMotion.damping = relMotion.damping = 0.0f;
        }
    }
    // Movement comes before the script, so the script reads this frame's position, and motion it
    // sets takes effect at the next move.
    if (move() == -1)
        return -1;
    if (runThreads(g_gameSpeed) == -1)
        return -1;
    if (frameCallback && frameCallback(this) != 0)
        return -1;
    return 0;
}

int EnemyInf::restartAt(const char* name)
{
    // The timer is zeroed before the new sub starts, so the sub counts from 0. Its first
    // instructions run within this call, and -1 must be passed on as from any other script run.
    timerSet(scriptTimer, 0);
    deleteChildThreads();
    reset();
    startSub(name);
    return runThreads(g_gameSpeed);
}

void EnemyInf::moveRecord(MotionInf& m, InterpInf<Vec3Inf>& moveTo, InterpInf<float>& angle,
                          InterpInf<float>& speed, InterpInf<Vec2Inf>& circle,
                          InterpInf<Vec2Inf>& ellipse)
{
    // On a circle or ellipse the angle's interpolation is not stepped at all, so it waits until
    // the mode changes.
    const bool orbit = m.mode() == kMotionCircle || m.mode() == kMotionEllipse;
    if (angle.duration != 0 && !orbit)
        m.setAngle(interpStep(angle));
    if (speed.duration != 0)
        m.speed = interpStep(speed);
    if (circle.duration != 0) {
        const Vec2Inf v = interpStep(circle);
        m.radius = v.x;
        m.angularSpeed = v.y;
    }
    if (ellipse.duration != 0) {
        const Vec2Inf v = interpStep(ellipse);
        m.axisAngle = v.x;
        m.ellipseRatio = v.y;
    }
    // A running move-to overrides speed and angle: the velocity is the gap to the next
    // interpolated point, so x 100 with a next point of 104 gives 4.
    if (moveTo.duration != 0)
        m.velocity = vec3Sub(interpStep(moveTo), m.pos);
    else
        m.updateVelocity();
}

int EnemyInf::move()
{
    // Saved before anything moves; the step variables subtract it from the new position.
    prevMotion = motion;
    moveRecord(absMotion, absMoveInterp, absAngleInterp, absSpeedInterp, absCircleInterp,
               absEllipseInterp);
    moveRecord(relMotion, relMoveInterp, relAngleInterp, relSpeedInterp, relCircleInterp,
               relEllipseInterp);
    absMotion.applyVelocity();
    if (flags & kEnemySimpleSprites) {
        // Such enemies sit on the scenery: they follow the camera.
        const D3DXVECTOR3& shift = g_mother.views[0].frameMovement;
        // The shift goes into the relative part, leaving the absolute path as the script set it.
        relMotion.pos = vec3Add(relMotion.pos, Vec3Inf{shift.x, shift.y, shift.z});
    }
    relMotion.applyVelocity();
    composePosition();
    if (flags & kEnemyMoveAnim)
        moveAnimation();
    // Measured after a possible change of sprite and before fieldExit, which needs the current
    // size.
    measureMainSprite();
    return fieldExit();
}

void EnemyInf::composePosition()
{
    // The composed velocity is whatever closes the gap to the new sum: parts of 50 and 10 with an
    // old x of 57 give 3.
    motion.velocity = vec3Sub(vec3Add(absMotion.pos, relMotion.pos), motion.pos);
    motion.applyVelocity();
    if (!(flags & kEnemyBounded))
        return;
    // The bounds are centre x, centre y, width and height: 0, 100, 200, 80 allows x from -100 to
    // 100 and y from 60 to 140.
    const float halfW = moveBounds[2] / 2.0f, halfH = moveBounds[3] / 2.0f;
    const float left = moveBounds[0] - halfW, right = moveBounds[0] + halfW;
    const float top = moveBounds[1] - halfH, bottom = moveBounds[1] + halfH;
    motion.pos.x = motion.pos.x < left ? left : motion.pos.x > right ? right : motion.pos.x;
    motion.pos.y = motion.pos.y < top ? top : motion.pos.y > bottom ? bottom : motion.pos.y;
    // The clamp is carried back into the absolute part; otherwise it would run on past the edge
    // and the enemy would stick there when it turned round.
    absMotion.pos = vec3Sub(motion.pos, relMotion.pos);
}

void EnemyInf::moveAnimation()
{
    const float vx = motion.velocity.x;
    const int d = vx < -kMoveAnimDeadZone ? -1 : vx > kMoveAnimDeadZone ? 1 : 0;
    if (d == moveAnimState)
        return;
    const int script = baseScript + moveAnimScript(moveAnimState, d);
    moveAnimState = d;
    // Read before the old sprite is deleted, so the new one starts where the old one stood.
    Vec3Inf at = motion.pos;
    if (SprtInf* old = getSlotSprt(0))
        at = old->entityPos;
    sprites[0].deleteSprt();
    EnemyCtrlInf* c = ctrl();
    if (SprtGroupInf* g = c ? c->getAnmGroup(mainAnm) : nullptr)
        g->createSprt(&sprites[0], script, &at.x, 0.0f, layerBase + 7, 0, nullptr);
}

void EnemyInf::measureMainSprite()
{
    if (SprtInf* s = getSlotSprt(0)) {
        // The sign is dropped because a flipped sprite can have a negative size. Without a main
        // sprite the last measured size stays in use.
        mainWidth = std::fabs(s->getWorldWidth());
        mainHeight = std::fabs(s->getWorldHeight());
    }
}

// -1 when the enemy has left the field after having been on it, in a
// direction its protections do not allow.
int EnemyInf::fieldExit()
{
    const float x = motion.pos.x, y = motion.pos.y;
    const float w = mainWidth / 2.0f, h = mainHeight / 2.0f;
    // The whole sprite must be outside: with a width of 32 the enemy is out on the right only
    // beyond x 164.
    const bool outSideways = x + w < -kFieldHalfWidth || x - w > kFieldHalfWidth;
    const bool outVertically = y + h < 0.0f || y - h > kFieldHeight;
    if (!outSideways && !outVertically) {
        flags |= kEnemyOnField;
        return 0;
    }
    // An enemy created outside the field may take as long as it needs to enter.
    if (!(flags & kEnemyOnField))
        return 0;
    // An enemy out both ways is judged by the sideways protection alone.
    if (outSideways)
        return (protectFlags & kProtectLeaveSideways) ? 0 : -1;
    return (protectFlags & kProtectLeaveVertically) ? 0 : -1;
}

void EnemyInf::syncSprites()
{
    // The heading, worked out once the first sprite turns with it.
    float a = 0.0f;
    bool haveHeading = false;
    for (int i = 0; i < kEnemyFollowingSlots; ++i) {
        SprtInf* s = getSlotSprt(i);
        if (!s)
            continue;
        // These sprites sit exactly on the enemy, without offset, parent or rotation.
        if (flags & kEnemySimpleSprites) {
            s->entityPos = motion.pos;
            continue;
        }
        Vec3Inf p = vec3Add(motion.pos, spriteOffsets[i]);
        const int parent = spriteParents[i];
        if (parent >= 0 && parent < kEnemySlots)
            if (SprtInf* ps = getSlotSprt(parent))
                p = vec3Add(p, ps->pos);
        s->entityPos = p;
        // Only values 1 to 5 turn the sprite with the heading.
        if (s->userByte < 1 || s->userByte > 5)
            continue;
        if (!haveHeading) {
            a = atan2Float(motion.velocity.y, motion.velocity.x);
            haveHeading = true;
        }
        const float r = applyRotationMode(s, a);
        // With several turning sprites, the last one's angle remains.
        shapeAngle = r;
    }
}

EnemyInf::~EnemyInf()
{
    EnemyCtrlInf* c = ctrl();
    // Worked out before the unlinking, while the link still names its list, so that enemyCount
    // drops only for an enemy that was in it.
    const bool listed = c && listLink.list == &c->enemies;
    // The slot is cleared only if it still holds this enemy, so another one registered there is
    // kept.
    if (idSlot >= 0 && g_listedEnemies[idSlot] == this)
        g_listedEnemies[idSlot] = nullptr;
    listUnlink(&listLink);
    if (listed && !(flags & kEnemyUncounted))
        --c->enemyCount;
    if ((flags & kEnemySpiritKind) && g_ghostCtrl)
        --g_ghostCtrl->spiritCount[side != 0 ? 1 : 0];
    if (!(flags & kEnemyUncounted)) {
        // Frees the boss's linked slot, so its id no longer stands for a living enemy.
        if ((flags & kEnemyBoss) && c && linkedSlot >= 0 && linkedSlot < kEnemyLinkedSlots)
            c->linkedIds[linkedSlot] = 0;
        for (SprtID& s : sprites)
            s.deleteSprt();
    }
    delete m_bossRMesh;
}
