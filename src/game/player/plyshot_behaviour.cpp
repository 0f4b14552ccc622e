// The shot behaviours: table A runs once at the spawn, table B every frame
// before the shot moves, table D when the shot's hit area strikes something.
#include "game/player/plyshot.h"

#include "core/geometry.h"
#include "core/interp.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/bullet.h"
#include "game/field/effect.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/field/laser.h"
#include "game/player/aura.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSoundBeam = 20;
constexpr int kSoundLunge = 27;
constexpr int kSoundBlast = 65;
constexpr int kSparkScript = 142;
// Scales x so that 192 becomes 1000 and -192 becomes -1000. The factor lies a hair above 1000 /
// 192, so the truncating cast in panOf does not end at 999.
constexpr float kPanPerUnit = 5.2083335f;

PlayerInf* player(const ShotDataInf* s)
{
    return s->row ? s->row->player : nullptr;
}

// The side comes from bit 16 of the area's id, not from the shot's row: 0x10005 is looked up on
// side 1. An id of 0 gives null, so callers test the result on every use; the behaviours that
// release an area set the id to 0 for this reason.
HitInf* shotArea(const ShotDataInf* s)
{
    HitCtrlInf* h = sideTaskRow((s->hitAreaId >> 16) & 1)->hitCtrl;
    return h && s->hitAreaId ? h->findHit(s->hitAreaId) : nullptr;
}

int panOf(float x)
{
    return static_cast<int>(x * kPanPerUnit);
}

// An effect-file sprite of the shot's side at `at`.
SprtInf* sideEffect(const ShotDataInf* s, int script, const Vec3Inf& at, float rotation, SprtID* id)
{
    // With no row, effect control or effect file, nothing is made: the id stays empty and the
    // result is null, so callers check the sprite before they touch it.
    EffectInf* fx = s->row ? s->row->effect : nullptr;
    SprtGroupInf* file = fx ? fx->effectFile : nullptr;
    SprtInf* sp = nullptr;
    *id = SprtID{};
    if (file) {
        setSprtSide(s->side);
        file->createSprtEx(id, script, &at.x, rotation, -1, &sp);
    }
    return sp;
}

// The nearest enemy of the side within `radius` of the shot, 0 none.
int32_t nearest(const ShotDataInf* s, float radius)
{
    EnemyCtrlInf* m = s->row ? s->row->enemyCtrl : nullptr;
    return m ? m->findNearestEnemy(&s->motion.pos, radius) : 0;
}

// --- Table A: spawn ------------------------------------------------------

int clearTarget(ShotDataInf* s, int)
{
    // With no target, homing searches for one on its next frame.
    s->target = 0;
    return 0;
}

// Starts a beam at no length; beam() then grows it each frame. The area stops following the shot
// because beam() centres it halfway along the beam, and following would pull it back to the
// origin.
void beamStart(ShotDataInf* s, uint32_t shape)
{
    s->hitLength = 0.0f;
    if (PlayerInf* p = player(s))
        g_soundCtrl.playSE(kSoundBeam, panOf(p->pos.x));
    if (HitInf* a = shotArea(s)) {
        // Only the shape bits are replaced; the rest of kind stays as it was.
        a->kind = (a->kind & ~kHitShapeMask) | shape;
        a->width = 0.0f;
    }
    s->flags &= ~kShotAreaFollows;
}

int beamBox(ShotDataInf* s, int)
{
    beamStart(s, kHitShapeBox);
    return 0;
}

int beamEllipse(ShotDataInf* s, int)
{
    beamStart(s, kHitShapeEllipse);
    return 0;
}

// Needs a valid entry and owner; the option may be null, and the shot then keeps its position. The
// angle adds the pool's shared steering to the entry's own angle, with the entry's factor setting
// how strongly steerValue bends it.
int fromOption(ShotDataInf* s, int)
{
    const ShotEntryInf* e = s->entry();
    const ShotInf* o = s->owner;
    if (s->option) {
        // Option positions are integers in 1/128 units: 6400 is 50.0.
        s->motion.pos = Vec3Inf{static_cast<float>(s->option->current[0]) / 128.0f,
                                static_cast<float>(s->option->current[1]) / 128.0f, 0.0f};
    }
    s->motion.angle = normalizeAngle(o->steerAngle + e->angle + o->steerValue * e->factor);
    return 0;
}

int swipeStart(ShotDataInf* s, int)
{
    // Clears every phase bit, and the target with them, since sideSwipe searches only while both
    // are zero.
    s->flags &= ~kShotSwipePhase;
    s->target = 0;
    return 0;
}

int aimNear(ShotDataInf* s, int)
{
    const int32_t id = nearest(s, 128.0f);
    const EnemyInf* e = id ? findEnemyBothSides(id) : nullptr;
    // Without an enemy in range the shot goes straight up, which is -pi/2 because y grows
    // downwards.
    s->motion.angle =
        e ? atan2Float(e->motion.pos.y - s->motion.pos.y, e->motion.pos.x - s->motion.pos.x)
          : -kHalfPi;
    return 0;
}

int upSpread(ShotDataInf* s, int)
{
    s->motion.angle = randAngleFromUnit(g_randGame) * 0.5f - kHalfPi;
    return 0;
}

int awayFromPlayer(ShotDataInf* s, int)
{
    const PlayerInf* p = player(s);
    // Straight down is the fallback when there is no player or the shot sits exactly on it, where
    // the difference gives no direction.
    float a = kHalfPi;
    if (p && (p->pos.x != s->motion.pos.x || p->pos.y != s->motion.pos.y))
        a = atan2Float(s->motion.pos.y - p->pos.y, s->motion.pos.x - p->pos.x);
    // The random factor is scaled by pi / 90, two degrees. The speed set below replaces whatever
    // the shot had.
    s->motion.angle = normalizeAngle(a + randSignedUnit(g_randGame) * (kPi / 90.0f));
    s->motion.speed = 16.0f;
    return 0;
}

int nothing(ShotDataInf*, int)
{
    return 0;
}

int fromBelow(ShotDataInf* s, int)
{
    s->motion.pos.y = 480.0f;
    s->motion.pos.x += randSignedUnit(g_randGame) * 32.0f;
    return 0;
}

// Aims once at the nearest enemy within 640 that is not down.
void aimOnce(ShotDataInf* s)
{
    const int32_t id = nearest(s, 640.0f);
    const EnemyInf* e = id ? findEnemyBothSides(id) : nullptr;
    // Leaves both target and angle alone when nothing suitable is found, so the shot keeps the
    // direction it came with.
    if (!e || e->isDown())
        return;
    s->target = id;
    s->motion.setAngle(
        atan2Float(e->motion.pos.y - s->motion.pos.y, e->motion.pos.x - s->motion.pos.x));
}

int aimOnceAt(ShotDataInf* s, int)
{
    aimOnce(s);
    return 0;
}

int pierce(ShotDataInf* s, int)
{
    s->pierce = 1;
    return 0;
}

int aimOnceWide(ShotDataInf* s, int)
{
    aimOnce(s);
    // The spread, scaled by ten degrees, is added even when aimOnce found no enemy.
    s->motion.angle = normalizeAngle(s->motion.angle + randSignedUnit(g_randGame) * kPi / 18);
    return 0;
}

int narrowUp(ShotDataInf* s, int)
{
    s->motion.angle = randAngleFromUnit(g_randGame) * 0.2f - kHalfPi;
    return 0;
}

int sideJitter(ShotDataInf* s, int)
{
    s->motion.pos.x += randSignedUnit(g_randGame) * 32.0f;
    return 0;
}

int pierceUp(ShotDataInf* s, int)
{
    s->pierce = 1;
    s->motion.angle = randSignedUnit(g_randGame) * kPi / 18 - kHalfPi;
    // wander adds both values on every frame but draws new ones only when the timer is at a
    // multiple of 30, so they need a defined start.
    s->scratchTurn = s->scratchAccel = 0.0f;
    return 0;
}

int leanWithStep(ShotDataInf* s, int)
{
    s->flags &= ~kShotAreaFollows;
    s->pierce = 1;
    const PlayerInf* p = player(s);
    const float step = p ? p->step[0] : 0.0f;
    // The angles are -96 and -84 degrees: the shot leans six degrees towards the side the player
    // is stepping to. Steps of 0.1 or less either way count as standing still.
    s->motion.angle = step < -0.1f ? -1.6755161f : step > 0.1f ? -1.4660766f : -kHalfPi;
    return 0;
}

int jitterAngle(ShotDataInf* s, int)
{
    s->motion.angle = normalizeAngle(s->motion.angle + randSignedUnit(g_randGame) * kPi / 18);
    return 0;
}

int quarterUp(ShotDataInf* s, int)
{
    s->motion.angle = randAngleFromUnit(g_randGame) * 0.25f - kHalfPi;
    return 0;
}

// --- Table B: frame ------------------------------------------------------

int homing(ShotDataInf* s)
{
    if (s->state == 2)
        return 0;
    if (!s->target)
        s->target = nearest(s, 256.0f);
    EnemyCtrlInf* m = s->row ? s->row->enemyCtrl : nullptr;
    EnemyInf* e = s->target && m ? m->findEnemy(s->target) : nullptr;
    if (e && !e->isDown()) {
        float d = atan2Float(e->motion.pos.y - s->motion.pos.y, e->motion.pos.x - s->motion.pos.x) -
                  s->motion.angle;
        d = normalizeAngle(d);
        // Moves the difference into (-pi, pi], so an enemy directly behind gives +pi and one fixed
        // turning direction.
        if (d <= -kPi)
            d += kTwoPi;
        // From frame 60 on the shot stops steering and just accelerates, here without the cap of
        // 16.
        if (s->timer.current >= 60) {
            s->motion.speed += 0.2f;
            return 0;
        }
        const float ad = std::fabs(d);
        // Off by 45 degrees or more it brakes towards 4 to turn more tightly; within 15 degrees it
        // speeds up towards 16; in between the speed holds.
        if (ad >= kPi / 4)
            s->motion.speed = std::max(s->motion.speed - 0.2f, 4.0f);
        else if (ad < kPi / 12)
            s->motion.speed = std::min(s->motion.speed + 0.2f, 16.0f);
        // Turns by 8% of the remaining difference: 90 degrees off turns 7.2 on this frame, leaving
        // 82.8.
        s->motion.setAngle(s->motion.angle + d * 0.08f);
        return 0;
    }
    if (s->target) {
        s->target = 0; // lost or down: dropped
        return 0;
    }
    s->motion.speed = std::min(s->motion.speed + 0.1f, 16.0f);
    return 0;
}

// Ends the beam but not the shot: state 2 leaves the sprite to play out after interrupt 1.
// Clearing the area id makes later shotArea calls return null, so the released area is not touched
// again.
void beamEnd(ShotDataInf* s, const ShotEntryInf* e)
{
    if (HitInf* a = shotArea(s))
        a->release();
    s->hitAreaId = 0;
    s->state = 2;
    s->sprite.setInterrupt(1);
    // The range test is needed because the table check covers the busy slot of single-instance
    // entries only.
    if (e->busySlot >= 0 && e->busySlot < kShtBusySlots)
        s->owner->busy[e->busySlot] = 0;
    g_soundCtrl.stopSE(kSoundBeam);
}

int beam(ShotDataInf* s, bool follows)
{
    const ShotEntryInf* e = s->entry();
    PlayerInf* p = player(s);
    // A following beam is placed anew each frame at its option, or at the player if it has none,
    // plus the entry's offset. A fixed beam stays where it was spawned.
    if (follows) {
        Vec3Inf at = p ? p->pos : Vec3Inf{};
        if (s->option)
            at = Vec3Inf{static_cast<float>(s->option->current[0]) / 128.0f,
                         static_cast<float>(s->option->current[1]) / 128.0f, 0.0f};
        s->motion.pos = Vec3Inf{at.x + e->offsetX, at.y + e->offsetY, at.z};
    }
    const float goal = normalizeAngle(e->angle);
    const float diff = normalizeAngle(goal - s->motion.angle);
    s->motion.angle =
        std::fabs(diff) >= 0.001f ? goal : normalizeAngle(s->motion.angle + diff * 0.1f);
    HitInf* a = shotArea(s);
    if (s->state == 1) {
        g_soundCtrl.playSE(kSoundBeam, panOf(p ? p->pos.x : 0.0f));
        // The test comes before the step, so an unobstructed beam passes 512: from 0 it takes 29
        // steps of 18 and stops at 522. beamHit cuts the length at a struck target, and growth
        // resumes from there on the next frame.
        if (s->hitLength < 512.0f) {
            s->hitLength += 18.0f;
            if (a)
                a->width = s->hitLength;
        }
    }
    if (a) {
        // An area is placed by its centre, so it goes half the length along the beam from the
        // origin.
        a->motion.pos =
            Vec3Inf{s->motion.pos.x + std::cos(s->motion.angle) * s->hitLength / 2,
                    s->motion.pos.y + std::sin(s->motion.angle) * s->hitLength / 2, 0.0f};
        a->angle = s->motion.angle;
    }
    if (SprtInf* sp = s->sprite.get()) {
        // The beam's two stretch values: its length and length / 512.
        sp->vars.f[2] = s->hitLength;
        sp->vars.f[3] = s->hitLength / 512.0f;
        sp->rotationChanged = 1;
        // beamHit sets hitting and this function clears it at its end, so zero here means nothing
        // was struck since the last frame. The sprite then leaves its hit look, and clearing
        // hitShown lets the next hit start it again.
        if (!s->hitting && s->state == 1 && s->hitShown) {
            sp->setInterrupt(3);
            s->hitShown = 0;
        }
    }
    if (s->state == 1) {
        const bool dialogue = dialogueRunning();
        const bool noEnemies = !s->row || !s->row->enemyCtrl;
        bool end;
        // A following beam with beamLifetime 0 lasts until the fire timer goes negative or the
        // aura gauge rises above 0; a positive lifetime ends it at that frame. Player states 2 and
        // 4, a dialogue or a missing enemy control end it either way. An empty field does not,
        // since noEnemies tests only for the control.
        if (follows) {
            const bool stopped = s->owner->fireTimer.current < 0;
            const AuraCtrlInf* aura = s->row ? s->row->auraCtrl : nullptr;
            end = (e->beamLifetime == 0 && stopped) || (p && (p->state == 2 || p->state == 4)) ||
                  dialogue || noEnemies ||
                  (e->beamLifetime > 0 && s->timer.current >= e->beamLifetime) ||
                  (e->beamLifetime == 0 && aura && aura->gauge.current > 0);
        } else {
            // A fixed beam ignores the player and the fire cycle and runs at most 120 frames.
            end = s->timer.current >= 120 || dialogue || noEnemies;
        }
        if (end)
            beamEnd(s, e);
    }
    s->hitting = 0;
    return 0;
}

int beamFollowing(ShotDataInf* s)
{
    return beam(s, true);
}

int beamFixed(ShotDataInf* s)
{
    return beam(s, false);
}

int speedUp3(ShotDataInf* s)
{
    if (s->state == 1)
        s->motion.speed += 0.3f;
    return 0;
}

// Runs in three phases. With no phase bit set it searches; once an enemy is level with it, it
// stops and waits; then it shoots off sideways. The last bit stays set, so the search never starts
// again for this shot.
int sideSwipe(ShotDataInf* s)
{
    if (s->state == 2)
        return 0;
    if (!(s->flags & kShotSwipePhase)) {
        EnemyCtrlInf* m = s->row ? s->row->enemyCtrl : nullptr;
        if (!m || s->target)
            return 0;
        for (ListLinkInf* l = m->enemies.head.next; l; l = l->next) {
            EnemyInf* e = static_cast<EnemyInf*>(l->node);
            if (!e || e->isDown())
                continue;
            // Takes the first match in list order, not the nearest: at most 16 apart in height and
            // more than 16 apart sideways.
            if (std::fabs(e->motion.pos.y - s->motion.pos.y) <= 16.0f &&
                std::fabs(e->motion.pos.x - s->motion.pos.x) > 16.0f) {
                s->flags |= kShotSwipeWaiting;
                s->sprite.setInterrupt(2);
                timerSet(s->timer2, 0);
                s->motion.speed = 0.0f;
                // The position is copied because the enemy may move or disappear during the wait;
                // the launch side is decided from this copy.
                s->remembered = e->motion.pos;
                break;
            }
        }
        return 0;
    }
    if (s->flags & kShotSwipeWaiting) {
        // The wait lasts until timer2 reaches 4; the shot then leaves at speed 14, left if the
        // remembered enemy was to its left, otherwise right.
        if (s->timer2.current >= 4) {
            s->motion.angle = s->motion.pos.x > s->remembered.x ? -kPi : 0.0f;
            s->motion.speed = 14.0f;
            s->flags = (s->flags & ~kShotSwipeWaiting) | kShotSwipeGone;
        } else {
            timerTick(s->timer2);
        }
    }
    return 0;
}

int bounce(ShotDataInf* s)
{
    if (s->state == 1 && std::fabs(s->motion.pos.x) > 192.0f)
        s->motion.angle = normalizeAngle(-kPi - s->motion.angle);
    return 0;
}

int speedUp1(ShotDataInf* s)
{
    if (s->state == 1)
        s->motion.speed += 0.1f;
    return 0;
}

int slowDown(ShotDataInf* s)
{
    if (s->state != 1)
        return 0;
    s->motion.speed -= 0.22f;
    // A live shot loses 0.22 speed a frame and is released through the non-zero result once its
    // timer reaches 20.
    return s->timer.current >= 20 ? 1 : 0;
}

int brakeThenGo(ShotDataInf* s)
{
    if (s->state != 1)
        return 0;
    // Brakes to a standstill, rests until frame 60, then accelerates: a shot at speed 8 stops
    // after 10 frames.
    if (s->timer.current >= 60)
        s->motion.speed += 0.2f;
    else
        s->motion.speed = std::max(s->motion.speed - 0.8f, 0.0f);
    return 0;
}

int wander(ShotDataInf* s)
{
    // Every 30 frames draws a new turn per frame, scaled by one degree, and a new speed change,
    // scaled by 0.2.
    if (s->timer.current % 30 == 0) {
        s->scratchTurn = randSignedUnit(g_randGame) * kPi / 180.0f;
        s->scratchAccel = randSignedUnit(g_randGame) * 0.2f;
    }
    s->motion.angle = normalizeAngle(s->motion.angle + s->scratchTurn);
    // Braking is skipped below 2 while speeding up is not: 2.1 with a change of -0.2 drops to 1.9
    // and then holds until the next draw.
    if (s->motion.speed >= 2.0f || s->scratchAccel >= 0.0f)
        s->motion.speed += s->scratchAccel;
    return 0;
}

int growingTail(ShotDataInf* s)
{
    s->motion.speed += 0.1f;
    float len = 16.0f;
    if (SprtInf* tail = s->sprite.findDescendant(9, 0)) {
        // The tail sprite stretches by the distance flown each frame, and its x scale doubles as
        // the length of the hit area. Without the tail sprite the length is 16.
        tail->scale.x += s->motion.speed;
        tail->scaleChanged = 1;
        len = tail->scale.x;
    }
    Vec3Inf dir = s->motion.velocity;
    const float m = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // Below 0.01 the velocity is left undivided, which avoids dividing by zero; the offset it
    // gives is then tiny.
    if (m >= 0.01f)
        dir = Vec3Inf{dir.x / m, dir.y / m, 0.0f};
    if (HitInf* a = shotArea(s)) {
        // Centres the area half a length behind the shot, so it covers the tail. Following is
        // switched off below to keep this placement.
        a->motion.pos = Vec3Inf{s->motion.pos.x - dir.x * len / 2,
                                s->motion.pos.y - dir.y * len / 2, s->motion.pos.z};
        a->angle = s->motion.angle;
        a->width = len;
        a->height = 28.0f;
        a->power = s->power;
    }
    s->flags &= ~kShotAreaFollows;
    return s->timer.current >= 130 ? 1 : 0;
}

// Works on frames counted from the entry's lungeFrame n. With n = 30 the shot halts at 30, is
// moved by hand 4 units a frame over 31 to 40, and cancels bullets and lasers over 40 to 49. Frame
// 40 does both, with the move first.
int lunge(ShotDataInf* s)
{
    const ShotEntryInf* e = s->entry();
    const int n = e->lungeFrame, t = s->timer.current;
    if (t == n) {
        s->motion.flags |= kMotionFrozen;
        s->motion.speed = 0.0f;
        s->sprite.setInterrupt(2);
        // The pan is fixed by side and does not depend on where the shot is.
        g_soundCtrl.playSE(kSoundLunge, s->side == 0 ? -520 : 520);
    }
    if (t >= n + 1 && t <= n + 10) {
        s->motion.pos.x += std::cos(s->motion.angle) * 4.0f;
        s->motion.pos.y += std::sin(s->motion.angle) * 4.0f;
    }
    if (t >= n + 10 && t <= n + 19 && s->row) {
        if (s->row->bullet)
            s->row->bullet->cancelInRect(&s->motion.pos, 24.0f, 56.0f, s->motion.angle, 0, 0);
        if (s->row->laser) {
            const Vec3Inf size{24.0f, 56.0f, 0.0f};
            s->row->laser->cancelInRect(&s->motion.pos, &size, s->motion.angle);
        }
    }
    return 0;
}

int curlUp(ShotDataInf* s)
{
    if (s->state != 1)
        return 0;
    s->motion.speed += 0.1f;
    // Equals angle * 0.95 - pi / 40, which settles at -pi/2: each frame closes 5% of the gap to
    // straight up. From 0 the angle goes to -4.5 degrees, then to -8.775.
    s->motion.angle = normalizeAngle(s->motion.angle - (s->motion.angle * 0.05f + kPi / 40));
    return 0;
}

// --- Table D: hit --------------------------------------------------------

uint32_t colourOf(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return a << 24 | r << 16 | g << 8 | b;
}

int sparkAndVanish(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    // The added pi points the spark back the way the shot came, with a spread scaled by 20
    // degrees.
    const float rot =
        normalizeAngle(s->motion.angle + randSignedUnit(g_randGame) * 0.34906587f + kPi);
    // The colour is drawn before the sprite is known to exist, so the game generator advances by
    // the same amount either way. Red falls in 127 to 254, green and blue in 64 to 127, alpha in
    // 96 to 159.
    const uint32_t r = 127 + (rand32(g_randGame) & 0x7F);
    const uint32_t g = 64 + (rand32(g_randGame) & 0x3F);
    const uint32_t b = 64 + (rand32(g_randGame) & 0x3F);
    const uint32_t a = 96 + (rand32(g_randGame) & 0x3F);
    SprtID id;
    if (SprtInf* sp = sideEffect(s, kSparkScript, s->motion.pos, rot, &id))
        sp->color = colourOf(r, g, b, a);
    return s->vanish();
}

// Cuts the beam off at the struck target and deals damage without using up the shot.
int beamHit(ShotDataInf* s, const Vec3Inf* point, const Vec3Inf* size, float radius, float)
{
    s->hitting = 1;
    if (!s->hitShown) {
        s->sprite.setInterrupt(2);
        s->hitShown = 1;
    }
    const float a = s->motion.angle;
    float len;
    if (size) {
        Vec3Inf nearP{}, farP{};
        len = 8.0f;
        // The near point counts only if it lies ahead of the origin, within a quarter turn of the
        // beam's angle; otherwise the length stays 8. The extra 8 lets the beam reach a little
        // into the target.
        if (intersectLineRect(&nearP, &farP, s->motion.pos, a, *point, size->x, size->y, size->z)) {
            const float dx = nearP.x - s->motion.pos.x, dy = nearP.y - s->motion.pos.y;
            const float towards = normalizeAngle(atan2Float(dy, dx) - a);
            if (std::fabs(towards) <= kHalfPi)
                len = std::sqrt(dx * dx + dy * dy) + 8.0f;
        }
    } else {
        float entry = 0.0f, exit = 0.0f;
        intersectRayCircle(&entry, &exit, s->motion.pos, *point, a, radius);
        len = entry + 8.0f;
    }
    // Written as a negated test so that a NaN length becomes 0 as well as a negative one.
    if (!(len >= 0.0f))
        len = 0.0f;
    s->hitLength = len;
    HitInf* area = shotArea(s);
    if (area)
        area->width = len;
    // On a frame where the timer did not advance, neither sparks nor damage come a second time.
    const bool changed = s->timer.current != s->timer.previous;
    if (changed && s->timer.current % 2 == 0) {
        const ShotEntryInf* e = s->entry();
        EffectInf* fx = s->row ? s->row->effect : nullptr;
        const Vec3Inf end{s->motion.pos.x + std::cos(a) * len, s->motion.pos.y + std::sin(a) * len,
                          0.0f};
        SprtID id;
        SprtInf* sp = sideEffect(s, e ? e->sparkScript : 0, end, a, &id);
        // The spark is entered in the effect ring only if a slot is free; without one it still
        // plays but is not recorded there.
        if (fx && id) {
            const int slot = fx->findFreeSlot();
            if (slot >= 0)
                fx->ring[slot] = id;
        }
        if (sp) {
            sp->rotation.z = a;
            sp->rotationChanged = 1;
            interpStartAny(sp->posInterp, 20, 4, Vec3Inf{},
                           Vec3Inf{std::cos(a) * 64.0f, std::sin(a) * 64.0f, 0.0f});
            sp->interpsMayRun = 1;
        }
    }
    // Damage falls only on frames divisible by 4: a power of 10 held on a target for 60 frames
    // deals 150.
    return changed && s->timer.current % 4 == 0 && area ? area->power : 0;
}

int explosion(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    HitCtrlInf* h = s->row ? s->row->hitCtrl : nullptr;
    int32_t id = 0;
    if (h)
        h->addCircleHit(&id, 24.0f, s->motion.pos, 1.0f, 16, s->power);
    HitInf* a = h ? h->findHit(id) : nullptr;
    // If no blast area could be made, the shot stays live with its own area and deals nothing.
    if (!a)
        return 0;
    a->motion.speed = 0.3f;
    a->motion.angle = -kHalfPi;
    s->sprite.setInterrupt(1);
    s->state = 2;
    // The shot's own area goes away so that only the new circle can strike from here on. The
    // struck target takes the returned power, and the circle carries the same power.
    if (HitInf* own = shotArea(s))
        own->release();
    s->hitAreaId = 0;
    s->motion.speed = 0.3f;
    g_soundCtrl.playSE(kSoundBlast, panOf(s->motion.pos.x));
    return s->power;
}

// Unlike explosion, it uses up the shot even when no circle could be made. The circle gets the
// shot's angle and the same speed of 2, so the two drift on together.
int blast(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    HitCtrlInf* h = s->row ? s->row->hitCtrl : nullptr;
    const ShotEntryInf* e = s->entry();
    int32_t id = 0;
    if (h)
        h->addCircleHit(&id, 24.0f, s->motion.pos, e ? e->factor : 0.0f, 20, s->power);
    if (HitInf* a = h ? h->findHit(id) : nullptr) {
        a->motion.angle = s->motion.angle;
        a->motion.speed = 2.0f;
    }
    s->sprite.setInterrupt(1);
    s->state = 2;
    s->motion.speed = 2.0f;
    if (HitInf* own = shotArea(s))
        own->release();
    s->hitAreaId = 0;
    g_soundCtrl.playSE(kSoundBlast, panOf(s->motion.pos.x));
    return s->power;
}

// Draws from g_randAux, so these sparks leave the sequence of g_randGame untouched. The result may
// be null.
SprtInf* auxSpark(ShotDataInf* s)
{
    const float rot = s->motion.angle + randSignedUnit(g_randAux) * 0.34906587f;
    SprtID id;
    return sideEffect(s, kSparkScript, s->motion.pos, rot, &id);
}

int auxSparkAndVanish(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    auxSpark(s);
    return s->vanish();
}

int growingSpark(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    SprtInf* sp = auxSpark(s);
    const uint32_t r = 127 + (rand32(g_randAux) & 0x7F);
    const uint32_t g = 64 + (rand32(g_randAux) & 0x7F);
    const uint32_t b = 64 + (rand32(g_randAux) & 0x3F);
    if (sp) {
        interpStartAny(sp->scaleInterp, 20, 0, Vec2Inf{1.0f, 1.0f}, Vec2Inf{3.0f, 3.0f});
        sp->interpsMayRun = 1;
        // Keeps the alpha the sprite already has and replaces only the colour.
        sp->color = (sp->color & 0xFF000000u) | colourOf(r, g, b, 0);
    }
    return s->vanish();
}

int plainVanish(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    return s->vanish();
}

int continuous(ShotDataInf* s, const Vec3Inf*, const Vec3Inf*, float, float)
{
    s->hitting = 1;
    if (!s->hitShown) {
        s->sprite.setInterrupt(2);
        s->hitShown = 1;
    }
    HitInf* a = shotArea(s);
    // Deals the area's power on every frame the timer advances, where beamHit does so on every
    // fourth, and never gives up the shot.
    return s->timer.current != s->timer.previous && a ? a->power : 0;
}

} // namespace

// Shot tables store positions in these arrays, so reordering one changes what existing tables do;
// repeated functions, such as beamBox at 2 and 12, keep their separate indices. An array shorter
// than its declared size is filled up with null, which the parser's range check would still
// accept.
const ShotSpawnFunc g_shotSpawnFuncs[kShtSpawnFuncs] = {
    nullptr,     clearTarget,    beamBox,     fromOption, swipeStart, aimNear,
    upSpread,    awayFromPlayer, nothing,     fromBelow,  aimOnceAt,  pierce,
    beamBox,     aimOnceWide,    narrowUp,    sideJitter, pierceUp,   leanWithStep,
    beamEllipse, pierce,         jitterAngle, pierce,     quarterUp,
};

const ShotFrameFunc g_shotFrameFuncs[kShtFrameFuncs] = {
    nullptr,     homing,    beamFollowing, speedUp3,    sideSwipe, bounce, speedUp1, slowDown,
    brakeThenGo, beamFixed, wander,        growingTail, speedUp1,  lunge,  curlUp,
};

const ShotHitFunc g_shotHitFuncs[kShtHitFuncs] = {
    nullptr,           sparkAndVanish, beamHit,     explosion,  blast,
    auxSparkAndVanish, growingSpark,   plainVanish, continuous, explosion,
};
