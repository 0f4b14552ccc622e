/*
 * Fires a player's shots from the shot table and carries each one until it ends. ShotInf hands out
 * records from a fixed pool, then from the heap, and keeps those in flight on its live list. Its
 * update first lets updateFire spawn what the table calls for at the current timer values, then
 * updates the live shots, new ones included. A shot holds a sprite and a hit area together;
 * release gives up both, while vanish drops the area and lets the sprite play out. init has to run
 * first, since it builds the free list and ties the records to their owner.
 */
#include "game/player/plyshot.h"

#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/player/ability.h"
#include "game/enemy/enemy.h"
#include "game/field/hit.h"
#include "game/field/rotationmode.h"
#include "game/player/aura.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <new>

namespace {

// The field a shot may not leave, in field units.
constexpr float kFieldHalfWidth = 148.0f;
constexpr float kFieldHeight = 448.0f;
// A shot may start outside the field, so the field test waits this many timer steps.
constexpr int kOffFieldGrace = 15;

// A manager whose script file is loaded runs its scripts.
bool enemyScriptRuns(const EnemyCtrlInf* m)
{
    return m->resource != nullptr;
}

PlayerInf* playerOf(const SideTaskRow* row)
{
    return row ? row->player : nullptr;
}

// Bit 16 of a hit area's id is its side, so the area is looked up in the controller that side
// uses.
HitCtrlInf* hitCtrlOfId(int32_t id)
{
    return sideTaskRow((id >> 16) & 1)->hitCtrl;
}

// The option record a source byte names: 1..10 power options, 11..15 card
// options; none for the player (0).
PlayerOptionInf* sourceOption(PlayerInf* p, int8_t source)
{
    // Only the low four bits count. Power options are numbered from 1, so source 1 is options[0].
    const int s = source & 0xF;
    if (!p || s == kShotSourcePlayer)
        return nullptr;
    if (s < kShotSourceCardOption)
        return &p->options[s - 1];
    return &p->cardOptions[s - kShotSourceCardOption];
}

// Whether one of the sprite's corners (as placed on the field) lies strictly
// inside the field. Field units, so that the answer does not depend on the
// display scale.
bool anyCornerInField(SprtInf* s, const Vec3Inf& pos)
{
    // Half sizes, made positive because a mirrored sprite may have a negative scale. Unrotated and
    // 16 wide, a sprite at x = -150 still has its right corners at -142, inside the edge.
    const float w = std::fabs(s->width * s->scale.x) / 2;
    const float h = std::fabs(s->height * s->scale.y) / 2;
    const float c = std::cos(s->rotation.z), n = std::sin(s->rotation.z);
    // The two low bits of i pick the signs, which gives the four corners in turn.
    for (int i = 0; i < 4; ++i) {
        const float dx = (i & 1) ? w : -w, dy = (i & 2) ? h : -h;
        const float x = pos.x + dx * c - dy * n, y = pos.y + dx * n + dy * c;
        if (x > -kFieldHalfWidth && x < kFieldHalfWidth && y > 0.0f && y < kFieldHeight)
            return true;
    }
    return false;
}

} // namespace

const ShotEntryInf* ShotDataInf::entry() const
{
    return owner && owner->table ? owner->table->entry(entryId) : nullptr;
}

ShotInf::~ShotInf()
{
    // Heap records still in flight go with the pool.
    for (ShotDataInf* s = liveHead; s;) {
        // Read before the delete, since the record is gone after it. Pool records are members of
        // this object and must not be deleted.
        ShotDataInf* next = s->next;
        if (s->heapMark)
            delete s;
        s = next;
    }
}

// Builds the lists from nothing and does not release shots in flight; reset does that. A record's
// list field is 1 while free, 2 while live and 0 in between.
void ShotInf::init(int s, const ShotTableInf* t)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    table = t;
    liveHead = liveTail = iterNext = freeHead = nullptr;
    // Filled from the back, so shots[0] ends up at the head and is handed out first.
    for (int i = kShotPoolSize - 1; i >= 0; --i) {
        ShotDataInf& d = shots[i];
        d = ShotDataInf{};
        d.side = side;
        d.owner = this;
        d.row = row;
        d.list = 1;
        d.next = freeHead;
        freeHead = &d;
    }
    // -1 means that no cycle is running; 0 is already its first step.
    timerSet(fireTimer, -1);
    timerSet(longTimer, -1);
    timerSet(aliveTimer, 0);
    steerAngle = -kHalfPi;
    steerValue = 0.0f;
    nextId = 1;
    liveCount = 0;
    flags = 0;
    for (int32_t& b : busy)
        b = 0;
}

void ShotInf::reset()
{
    // release takes the head off the live list, so the loop moves on by itself and ends when the
    // list is empty.
    while (liveHead)
        liveHead->release();
    timerSet(fireTimer, -1);
    timerSet(longTimer, -1);
    timerSet(aliveTimer, 0);
    for (int32_t& b : busy)
        b = 0;
}

// Appends the record at the tail of the live list. Null comes back only when the pool is used up
// and the heap has no memory either. A pool record still has old values in its fields, so spawn
// must follow.
ShotDataInf* ShotInf::allocShot()
{
    ShotDataInf* s = freeHead;
    if (s) {
        freeHead = s->next;
    } else {
        s = new (std::nothrow) ShotDataInf();
        if (!s)
            return nullptr;
        s->heapMark = kShotHeapMark;
        s->side = side;
        s->owner = this;
        s->row = row;
    }
    s->list = 2;
    s->next = nullptr;
    s->prev = liveTail;
    if (liveTail)
        liveTail->next = s;
    else
        liveHead = s;
    liveTail = s;
    s->id = nextId + s->heapMark;
    // The serial runs from 1 to 0xFFFF and then starts at 1 again, so its low 16 bits are never 0.
    // The side goes above it in bit 16.
    uint32_t serial = (nextId + 1) & 0xFFFF;
    if (serial == 0)
        serial = 1;
    nextId = static_cast<uint32_t>(side) << 16 | serial;
    return s;
}

void ShotInf::unlinkLive(ShotDataInf* s)
{
    // update may be walking the list. If the shot it would visit next is the one removed, the walk
    // has to skip to the one after, or it would step onto a record that is free or deleted.
    if (iterNext == s)
        iterNext = s->next;
    if (s->prev)
        s->prev->next = s->next;
    else
        liveHead = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        liveTail = s->prev;
    s->next = s->prev = nullptr;
    s->list = 0;
}

ShotDataInf* ShotInf::findShot(uint32_t id) const
{
    for (ShotDataInf* s = liveHead; s; s = s->next)
        if (s->id == id)
            return s;
    return nullptr;
}

int ShotInf::countLive() const
{
    int n = 0;
    for (const ShotDataInf* s = liveHead; s; s = s->next)
        ++n;
    return n;
}

void ShotInf::update()
{
    flags &= ~kShotButtonHeld;
    PlayerInf* p = playerOf(row);
    // Both sides look at row 0, so they are allowed to fire under the same enemy script condition.
    const EnemyCtrlInf* lead = g_sideTaskTable.rows[0].enemyCtrl;
    const bool allowed =
        !dialogueRunning() && lead && enemyScriptRuns(lead) && !anyPlayFlag(kPlayEndOfRun) &&
        timerAtLeast(aliveTimer, kShotQuietFrames) && !(p && (p->flags & kPlayerNoFire));
    if (allowed) {
        updateFire();
    } else {
        // A blocked side loses its cycle, so firing starts again from step 0 once it is allowed.
        timerSet(fireTimer, -1);
        timerSet(longTimer, -1);
        g_soundCtrl.stopSE(30);
        g_soundCtrl.stopSE(55);
    }
    int n = 0;
    for (ShotDataInf* s = liveHead; s; s = iterNext) {
        // Saved in the object and not in a local, because the shot may delete itself or release
        // its neighbour, and unlinkLive must be able to correct it.
        iterNext = s->next;
        s->update();
        ++n;
    }
    iterNext = nullptr;
    // Counts the shots visited, among them those that ended during the pass; countLive gives the
    // number still on the list.
    liveCount = n;
    timerTick(aliveTimer);
}

namespace {

// Moves the steer angle a share of the way to `goal`.
void steerTowards(float& angle, float goal, float share)
{
    angle = normalizeAngle(angle + (goal - angle) * share);
}

// Steps a cycle timer: at `last` or beyond it goes back by `last` while the
// button is held, else stops.
void stepCycle(TimerInf& t, int last, bool held)
{
    // Taking off last instead of setting 0 keeps any overshoot, so the rhythm does not drift.
    // Letting go of the button does not cut a cycle short; it stops on reaching last.
    if (t.current >= last) {
        if (held)
            timerAddRaw(t, static_cast<float>(-last));
        else
            timerSet(t, -1);
    } else {
        timerTick(t);
    }
}

} // namespace

void ShotInf::updateFire()
{
    if (anyPlayFlag(kPlayRoundOver))
        return;
    PlayerInf* p = playerOf(row);
    const uint32_t held = p ? p->heldButtons() : 0;
    const bool shot = (held & kButtonShot) != 0;
    if (shot)
        flags |= kShotButtonHeld;
    // Steering moves only while unfocused, so focus locks the current angle. It comes before the
    // state test, so it goes on when the player cannot fire. Left and right pull towards 45
    // degrees either side of -kHalfPi by 8 percent of the remaining way each time; with no
    // direction held it returns more slowly.
    if (!p || !p->focused) {
        if (held & kButtonLeft) {
            if (steerAngle > -3 * kPi / 4)
                steerTowards(steerAngle, -3 * kPi / 4, 0.08f);
        } else if (held & kButtonRight) {
            if (steerAngle < -kPi / 4)
                steerTowards(steerAngle, -kPi / 4, 0.08f);
        } else if (held & kButtonDown) {
            steerTowards(steerAngle, -kHalfPi, 0.08f);
            if (steerValue < 1.0f)
                steerValue += 0.05f;
        } else if (held & kButtonUp) {
            steerTowards(steerAngle, -kHalfPi, 0.08f);
            if (steerValue > -0.3f)
                steerValue -= 0.05f;
        } else {
            steerTowards(steerAngle, -kHalfPi, 0.05f);
        }
        // Without up or down the value fades by a tenth per update, towards 0.
        if (!(held & (kButtonUp | kButtonDown)))
            steerValue *= 0.9f;
    }
    if (!p || p->state != 1)
        return;
    if (row->auraCtrl && row->auraCtrl->chargeTimer.current != 0)
        return;
    // A new press during a running cycle does not restart it, and the longer cycle goes on
    // counting across several short ones.
    if (fireTimer.current < 0 && shot) {
        if (longTimer.current < 0)
            timerSet(longTimer, 0);
        timerSet(fireTimer, 0);
    }
    // A timer that has not reached a new value since the last step must not fire the same entries
    // twice.
    if (fireTimer.current >= 0 && fireTimer.current != fireTimer.previous) {
        SideStatusInf* st = row->status;
        fire(fireTimer.current, longTimer.current, st ? st->optionCount() : p->optionCount);
        if (row->ability)
            row->ability->cardsUpdate(fireTimer.current, longTimer.current);
    }
    if (fireTimer.current >= 0)
        stepCycle(fireTimer, kShotCycleLast, shot);
    if (longTimer.current >= 0)
        stepCycle(longTimer, kShotLongLast, shot);
}

void ShotInf::fire(int a, int b, int pattern)
{
    PlayerInf* p = playerOf(row);
    // Patterns 0 to 9 come in two sets of five: focus turns pattern 3 into 8. From 10 on the
    // number is used as given.
    if (p && p->focused && pattern < 10)
        pattern += 5;
    const std::vector<ShotEntryInf>* list = table ? table->pattern(pattern) : nullptr;
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); ++i) {
        const ShotEntryInf& e = (*list)[i];
        if (e.interval != 0) {
            // A long interval replaces the short one and is tested against the longer timer. With
            // interval 5 and phase 2 an entry fires at steps 2, 7 and 12; interval 0 fires at each
            // step.
            if (e.longInterval != 0) {
                if (b % e.longInterval != e.longPhase)
                    continue;
            } else if (a % e.interval != e.phase) {
                continue;
            }
        }
        PlayerOptionInf* option = sourceOption(p, e.source);
        // A single shot is skipped as long as its slot is marked; spawn sets the mark.
        if (e.kind == kShotKindSingle && busy[e.busySlot])
            continue;
        ShotDataInf* s = allocShot();
        if (!s)
            continue; // no record to be had: the shot is skipped
        const Vec3Inf at = p ? p->pos : Vec3Inf{};
        // Pattern 7, entry 2 gives 0x702. The entry takes the low eight bits, so a pattern can
        // address 256 entries. The result is ignored and s is not used again, since a failed spawn
        // has released it.
        s->spawn(pattern << 8 | static_cast<int>(i), a, &at, option, side);
    }
}

// Sets up a record from its table entry and returns -1 if it was released on the way. The caller
// must not use it then, because a heap record is already deleted.
int ShotDataInf::spawn(int32_t id, int a, const Vec3Inf* pos, PlayerOptionInf* opt, int s)
{
    side = s;
    row = sideTaskRow(s);
    state = 1;
    entryId = id;
    timerSet(timer, 0);
    timerSet(timer2, 0);
    const ShotEntryInf* e = entry();
    PlayerInf* p = playerOf(row);
    if (!e) {
        release();
        return -1;
    }
    power = e->power;
    hitLength = e->hitLength;
    hitWidth = e->hitWidth;
    option = opt;
    pierce = 0;
    target = 0;
    hitting = hitShown = 0;
    scratchTurn = scratchAccel = 0.0f;
    // Focus is noted at the moment of firing; a later change does not alter shots in flight.
    flags = p && p->focused ? static_cast<uint32_t>(kShotFocused) : 0u;
    spawnFunc = g_shotSpawnFuncs[e->spawnFunc];
    frameFunc = g_shotFrameFuncs[e->frameFunc];
    hit = g_shotHitFuncs[e->hitFunc];
    // Has to come before the position is chosen, as it would wipe it. An option source without an
    // option keeps the cleared position.
    motion.clear();
    const int source = e->source & 0xF;
    if (source == kShotSourcePlayer)
        motion.pos = *pos;
    else if (source == kShotSourceOrigin)
        motion.pos = Vec3Inf{0, 0, 0};
    else if (opt)
        motion.pos = Vec3Inf{static_cast<float>(opt->current[0]) / 128.0f,
                             static_cast<float>(opt->current[1]) / 128.0f, 0.0f};
    if (e->kind == kShotKindSingle)
        owner->busy[e->busySlot] = 1;
    motion.speed = e->speed;
    // Angles from 995 up are codes, not directions. From 1000 the option's angle is used with a
    // random spread scaled by 15 degrees and a random change of speed; from 995 to below 1000 it
    // is taken as it is.
    if (e->angle >= 1000.0f) {
        if (opt) {
            motion.angle = normalizeAngle(opt->angle + randSignedUnit(g_randGame) * kPi / 12);
            motion.speed += 2.0f * randSignedUnit(g_randGame);
        } else {
            motion.angle = wrapAngle(e->angle, 34);
        }
    } else if (e->angle >= 995.0f) {
        motion.setAngle(opt ? opt->angle : e->angle);
    } else {
        motion.angle = normalizeAngle(e->angle);
    }
    // The velocity must be known here, because the start position below subtracts it.
    motion.updateVelocity();
    if (e->kind == kShotKindPlaced4 || e->kind == kShotKindPlaced5 || e->kind == kShotKindPlaced6) {
        motion.pos.x += e->offsetX;
        motion.pos.y += e->offsetY;
    } else {
        // A shot fired from ShotInf::update is updated in the same frame and moves at once.
        // Starting one step back puts it about on its offset when first seen; the placed kinds use
        // the plain offset.
        motion.pos.x += e->offsetX - motion.velocity.x;
        motion.pos.y += e->offsetY - motion.velocity.y;
    }
    sprites = p ? p->shotSprites : nullptr;
    SprtInf* sp = nullptr;
    sprite = SprtID{};
    if (sprites) {
        setSprtSide(side);
        sprites->createSprtEx(&sprite, e->script, nullptr, 0.0f, -1, &sp);
    }
    if (sp) {
        applyRotationMode(sp, normalizeAngle(e->angle));
        sp->entityPos = motion.pos;
    }
    // The cards see the shot before its hit area exists, so a size or power they change goes into
    // the area.
    if (row->ability)
        row->ability->cardsOnShotSpawn(this);
    if (HitCtrlInf* h = row->hitCtrl) {
        h->addBoxHit(&hitAreaId, hitLength, motion.pos, hitWidth, motion.angle, kHitNoLimit, power);
        if (HitInf* area = h->findHit(hitAreaId)) {
            area->shotId = static_cast<int32_t>(this->id);
            area->callback = 1;
        }
    }
    flags |= kShotAreaFollows;
    // A nonzero result means the shot is not wanted; the release also takes back the sprite and
    // area made above.
    if (spawnFunc && spawnFunc(this, a) != 0) {
        release();
        return -1;
    }
    if (e->sound >= 0)
        g_soundCtrl.playSEAtX(e->sound, motion.pos.x);
    // The spawn function may have moved the shot or removed its sprite, so the sprite is fetched
    // and placed again.
    if (SprtInf* live = sprite.get())
        live->entityPos = motion.pos;
    return 0;
}

// Advances one shot by a frame. After -1 the record has been released and may be deleted, so
// nothing of it may be read.
int ShotDataInf::update()
{
    const ShotEntryInf* e = entry();
    if (!e) {
        release();
        return -1;
    }
    if (e->lifetime > 0 && timer.current >= e->lifetime) {
        sprite.setInterrupt(1);
        // The sprite now plays its ending and the shot goes when the sprite does. The far negative
        // time keeps this branch from interrupting it again, and it also holds off the field test.
        timerSet(timer, -999);
    }
    if (frameFunc && frameFunc(this) != 0) {
        release();
        return -1;
    }
    // A vanishing shot coasts straight on at its reduced speed.
    if (state != 2) {
        motion.angle = normalizeAngle(motion.angle + e->turn);
        motion.speed += e->accel;
    }
    motion.updateVelocity();
    motion.applyVelocity();
    // The sprite decides how long a shot lives: when it no longer resolves, the shot ends too.
    SprtInf* sp = sprite.get();
    if (!sp) {
        release();
        return -1;
    }
    if (e->kind != kShotKindSingle && e->kind != kShotKindStays &&
        timer.current >= kOffFieldGrace && !anyCornerInField(sp, motion.pos)) {
        release();
        return -1;
    }
    if ((flags & kShotAreaFollows) && hitAreaId)
        if (HitInf* a =
                hitCtrlOfId(hitAreaId) ? hitCtrlOfId(hitAreaId)->findHit(hitAreaId) : nullptr) {
            a->motion.pos = motion.pos;
            a->angle = motion.angle;
            a->width = hitLength;
            a->height = hitWidth;
            a->power = power;
        }
    sp->entityPos = motion.pos;
    applyRotationMode(sp, motion.angle);
    timerTick(timer);
    return 0;
}

// Gives back the sprite and hit area, then the record itself. It may delete this object, so a
// caller has to return without touching it. Unlinking comes first, while the neighbours' links are
// still valid.
void ShotDataInf::release()
{
    state = 0;
    sprite.deleteSprt();
    if (hitAreaId) {
        if (HitCtrlInf* h = hitCtrlOfId(hitAreaId))
            if (HitInf* a = h->findHit(hitAreaId))
                a->release();
        hitAreaId = 0;
    }
    if (list == 2 && owner)
        owner->unlinkLive(this);
    // Heap records are not added to the pool; only the fixed ones return to the free list.
    if (heapMark) {
        delete this;
        return;
    }
    id = 0;
    if (owner) {
        list = 1;
        next = owner->freeHead;
        prev = nullptr;
        owner->freeHead = this;
    }
}

// Ends a shot's power to hit but not the shot: the area is released, the speed drops to an eighth
// (16 becomes 2), and update releases the record once the sprite is gone. With pierce at 1 nothing
// changes. The power is returned either way.
int ShotDataInf::vanish()
{
    if (pierce == 1)
        return power;
    motion.pos.z = 0.1f;
    if (SprtInf* sp = sprite.get()) {
        sp->setInterrupt(1);
        sp->entityPos = motion.pos;
    }
    state = 2;
    motion.speed *= 0.125f;
    if (hitAreaId) {
        if (HitCtrlInf* h = hitCtrlOfId(hitAreaId))
            if (HitInf* a = h->findHit(hitAreaId))
                a->release();
        hitAreaId = 0;
    }
    return power;
}
