#include "game/field/hit.h"

#include "core/frameorder.h"
#include "core/geometry.h"
#include "game/player/bomb.h"
#include "game/enemy/enemy.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr float kNearRange = 48.0f;

void clearArea(HitInf* a)
{
    const uint32_t mark = a->heapMark;
    std::memset(static_cast<void*>(a), 0, sizeof(*a));
    a->heapMark = mark;
    a->link.node = a;
}

// Whether an area's spirit filter lets it act on an enemy.
bool actsOn(uint32_t kind, uint32_t enemyFlags)
{
    const bool spirit = (enemyFlags & kEnemySpiritKind) != 0;
    switch (kind & kHitSpiritFilter) {
    case kHitSpiritOnly:
        return spirit;
    case kHitNonSpirit:
        return !spirit || (enemyFlags & kEnemyBoss);
    case kHitPurifiedSpirit:
        return spirit && (enemyFlags & kEnemyPurified);
    default:
        return true;
    }
}

ShotDataInf* ownerShot(const HitInf* a)
{
    PlayerInf* p = a->row ? a->row->player : nullptr;
    return p && a->shotId ? p->shots.findShot(static_cast<uint32_t>(a->shotId)) : nullptr;
}

// The damage callbacks; a negative result leaves the area's power.
int shotHitDamage(HitInf* a, const Vec3Inf* point, const Vec3Inf* size, float radius)
{
    ShotDataInf* shot = ownerShot(a);
    if (!shot)
        return -1;
    return shot->hit ? shot->hit(shot, point, size, radius, 0.0f) : shot->vanish();
}

int shotHitWord(HitInf* a, const Vec3Inf*, const Vec3Inf*, float)
{
    ShotDataInf* shot = ownerShot(a);
    if (!shot)
        return -1;
    const int word = shot->hitting;
    shot->hitting = 1;
    return word;
}

using DamageCallback = int (*)(HitInf*, const Vec3Inf*, const Vec3Inf*, float);
constexpr DamageCallback kDamageCallbacks[] = {shotHitDamage, shotHitWord};

int32_t saturatingAdd(int32_t a, int32_t b)
{
    const int64_t s = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
}

} // namespace

void HitInf::release()
{
    if (id == 0)
        return;
    if (owner) {
        owner->untable(this, id);
        owner->dropReject(this);
    }
    id = 0;
    kind &= ~kHitLive;
    listUnlink(&link);
    // During a damage test a shot's hit behaviour may release the very area
    // being tested; a heap record then waits until the test is over.
    if (heapMark && owner && owner->testDepth > 0) {
        listPushFront(owner->doomed, &link);
        return;
    }
    if (heapMark) {
        delete this;
        return;
    }
    if (owner)
        listPushFront(owner->free, &link);
}

HitCtrlInf::HitCtrlInf()
    : records{}, nextId(0), activeCount(0), frameTimer{}, side(0), row(nullptr), testDepth(0)
{
    active.init();
    free.init();
    doomed.init();
}

HitCtrlInf* HitCtrlInf::create(int side)
{
    HitCtrlInf* m = new (std::nothrow) HitCtrlInf;
    if (!m)
        return nullptr;
    m->side = side != 0 ? 1 : 0;
    m->row = sideTaskRow(m->side);
    for (HitInf& a : m->records) {
        clearArea(&a);
        a.owner = m;
        listPushFront(m->free, &a.link);
    }
    timerSet(m->frameTimer, 0);
    m->calcNode = newCalcNode(&HitCtrlInf::calc, kCalcHitArea, m);
    m->row->hitCtrl = m;
    m->nextId = m->side * 0x10000 + 1;
    return m;
}

HitCtrlInf::~HitCtrlInf()
{
    while (ListLinkInf* l = active.head.next)
        static_cast<HitInf*>(l->node)->release();
    if (row && row->hitCtrl == this)
        row->hitCtrl = nullptr;
}

void HitCtrlInf::untable(HitInf* a, int32_t id)
{
    HitInf*& slot = byId_[idSlot(id)];
    if (slot == a)
        slot = nullptr;
    else if (a->untabled)
        --untabledCount_;
    a->untabled = false;
}

HitInf* HitCtrlInf::allocHit()
{
    HitInf* a = nullptr;
    if (ListLinkInf* l = free.head.next) {
        a = static_cast<HitInf*>(l->node);
        listUnlink(l);
        clearArea(a);
    } else {
        a = new (std::nothrow) HitInf;
        if (!a)
            return nullptr;
        a->heapMark = kHitHeapMark;
        clearArea(a);
    }
    a->owner = this;
    a->id = nextId | static_cast<int32_t>(a->heapMark);
    int serial = (nextId + 1) & 0xFFFF;
    if (serial == 0)
        serial = 1;
    nextId = (nextId & ~0xFFFF) | serial;
    listPushFront(active, &a->link);
    HitInf*& slot = byId_[idSlot(a->id)];
    if (slot) {
        slot->untabled = true;
        ++untabledCount_;
    }
    slot = a;
    // Dead entries pile up between calc passes only when areas come and go
    // without one; past a bound the table starts afresh (taking this area).
    if (testDepth == 0 && deadEntries_ > 64 &&
        deadEntries_ > static_cast<int32_t>(reject_.size() / 2)) {
        rebuildReject();
    } else {
        a->rejectSlot = static_cast<int32_t>(reject_.size());
        reject_.push_back(Reject{0, 0, 0, 0});
        rejectArea_.push_back(a);
    }
    handOut(a);
    return a;
}

namespace {

// What an adder gives its area besides the common defaults.
struct AreaShape {
    uint32_t code;
    float width, height, radius, radius2, radiusChange, angle;
    int32_t points;
};

int32_t* addArea(HitCtrlInf& m, int32_t* id, const AreaShape& shape, const Vec3Inf& pos,
                 int lifetime, int power)
{
    *id = 0;
    HitInf* a = m.allocHit();
    if (!a)
        return id;
    a->kind = (a->kind & ~kHitShapeMask) | shape.code | kHitLive;
    a->width = shape.width;
    a->height = shape.height;
    a->radius = shape.radius;
    a->radius2 = shape.radius2;
    a->radiusChange = shape.radiusChange;
    a->angle = shape.angle;
    a->points = shape.points;
    a->side = m.side;
    a->row = m.row;
    a->motion.clear();
    a->motion.pos = pos;
    timerSet(a->lifetime, lifetime);
    a->power = power;
    a->dealt = 0;
    a->limit = kHitNoLimit;
    a->interval = 1;
    a->lastEnemy = 0;
    a->startDelay = 0;
    a->group = 0;
    a->callback = 0;
    *id = a->id;
    return id;
}

} // namespace

int32_t* HitCtrlInf::addBoxHit(int32_t* id, float width, const Vec3Inf& pos, float height,
                               float angle, int lifetime, int power)
{
    return addArea(*this, id, {kHitShapeBox, width, height, 0, 0, 0, angle, 0}, pos, lifetime,
                   power);
}

int32_t* HitCtrlInf::addCircleHit(int32_t* id, float radius, const Vec3Inf& pos, float radiusChange,
                                  int lifetime, int power)
{
    return addArea(*this, id, {kHitShapeCircle, 0, 0, radius, 0, radiusChange, 0, 0}, pos, lifetime,
                   power);
}

int32_t* HitCtrlInf::addEllipseHit(int32_t* id, float width, const Vec3Inf& pos, float height,
                                   float angle)
{
    return addArea(*this, id, {kHitShapeEllipse, width, height, 0, 0, 0, angle, 0}, pos, 1, 10);
}

int32_t* HitCtrlInf::addPolygonHit(int32_t* id, float radius, const Vec3Inf& pos, float angle,
                                   int sides, int power)
{
    return addArea(*this, id, {kHitShapePolygon, 0, 0, radius, 0, 0, angle, sides}, pos, 1, power);
}

int32_t* HitCtrlInf::addStarHit(int32_t* id, float radius, const Vec3Inf& pos, float radius2,
                                float angle)
{
    return addArea(*this, id, {kHitShapeStar, 0, 0, radius, radius2, 0, angle, 5}, pos, 1, 10);
}

HitInf* HitCtrlInf::findHit(int32_t id)
{
    if (id == 0)
        return nullptr;
    // The table holds the newest area of the slot, so an area it names is
    // the one the walk (newest first) would find.
    if (HitInf* a = byId_[idSlot(id)]; a && a->id == id) {
        handOut(a);
        return a;
    }
    if (untabledCount_ == 0)
        return nullptr;
    HitInf* found = nullptr;
    for (void* p = active.iterFirst(); p; p = active.iterNext()) {
        HitInf* a = static_cast<HitInf*>(p);
        if (a->id == id) {
            found = a;
            break;
        }
    }
    active.iterEnd();
    if (found)
        handOut(found);
    return found;
}

namespace {

// How far from its centre an area reaches (at most); negative when the exact
// test must decide alone (a polygon or star without points covers everything).
float reachOf(const HitInf* a)
{
    switch (a->shape()) {
    case kHitShapeBox: // half the sum of the sides is at least half the diagonal
        return 0.5f * (std::fabs(a->width) + std::fabs(a->height));
    case kHitShapeCircle:
        return a->radius;
    case kHitShapeEllipse:
        return std::max(std::fabs(a->width), std::fabs(a->height));
    case kHitShapePolygon:
        return a->points > 0 ? std::fabs(a->radius) : -1.0f;
    case kHitShapeStar:
        return a->points > 0 ? std::max(std::fabs(a->radius), std::fabs(a->radius2)) : -1.0f;
    default:
        return -1.0f;
    }
}

// How far the target reaches from its point (at most).
float targetReach(const Vec3Inf* size, float radius)
{
    return size ? 0.5f * (std::fabs(size->x) + std::fabs(size->y)) : std::fabs(radius);
}

// Far enough apart that no exact test can find them touching: most areas
// are nowhere near the target, and the exact tests cost far more. A damage
// test asks this of every area, so it stays inline and takes the target's
// reach worked out once.
inline bool clearlyApart(const HitInf* a, const Vec3Inf* point, float target)
{
    const float reach = reachOf(a);
    const Vec3Inf& c = a->motion.pos;
    const float dx = point->x - c.x, dy = point->y - c.y;
    const float range = reach + target + 1.0f; // a unit to spare for rounding
    return reach >= 0.0f && dx * dx + dy * dy > range * range;
}

// Whether an area may strike this frame at all: its interval, start delay
// and power allow it.
bool mayStrike(const HitInf* a)
{
    const int interval = a->interval > 0 ? a->interval : 1;
    return a->lifetime.current != a->lifetime.previous &&
           (interval == 1 || a->lifetime.current % interval == 0) && a->startDelay <= 0 &&
           a->power != 0;
}

enum : uint32_t { kRejectSkip = 0, kRejectReach = 1, kRejectExact = 2 };

Vec2Inf boxTurn(const HitInf* a)
{
    uint32_t bits;
    std::memcpy(&bits, &a->angle, sizeof bits);
    if (!a->turnKnown || a->turnAngle != bits) {
        a->turn = localTurn(a->angle);
        a->turnAngle = bits;
        a->turnKnown = true;
    }
    return a->turn;
}

// The exact test of an area that is not clearly apart from the target.
bool touches(const HitInf* a, const Vec3Inf* point, const Vec3Inf* size, float radius)
{
    const Vec3Inf& c = a->motion.pos;
    if (size) {
        const float w = size->x, h = size->y, t = size->z;
        switch (a->shape()) {
        case kHitShapeBox:
            return hitRectRect(*point, w, h, t, c, a->width, a->height, a->angle);
        case kHitShapeCircle:
            return hitCircleRect(*point, w, h, t, c, a->radius);
        case kHitShapeEllipse:
            return hitRectEllipse(*point, w, h, t, c, a->width, a->height, a->angle);
        case kHitShapePolygon:
            return hitRectPolygon(a->points, *point, w, h, t, c, a->radius, a->angle);
        case kHitShapeStar:
            return hitRectStar(a->points, *point, w, h, t, c, a->radius, a->radius2, a->angle);
        default:
            return false;
        }
    }
    switch (a->shape()) {
    case kHitShapeBox:
        return hitCircleTurnedRect(c, a->width, a->height, boxTurn(a), *point, radius);
    case kHitShapeCircle: {
        const float dx = point->x - c.x, dy = point->y - c.y, r = radius + a->radius;
        return dx * dx + dy * dy < r * r;
    }
    case kHitShapeEllipse:
        return hitCircleEllipse(*point, radius, c, a->width, a->height, a->angle);
    case kHitShapePolygon:
        return hitCirclePolygon(a->points, *point, radius, c, a->radius, a->angle);
    case kHitShapeStar:
        return hitCircleStar(a->points, *point, radius, c, a->radius, a->radius2, a->angle);
    default:
        return false;
    }
}

} // namespace

HitCtrlInf::Reject HitCtrlInf::rejectOf(const HitInf* a)
{
    if (!mayStrike(a))
        return Reject{0, 0, 0, kRejectSkip};
    const float reach = reachOf(a);
    return Reject{a->motion.pos.x, a->motion.pos.y, reach,
                  reach >= 0.0f ? kRejectReach : kRejectExact};
}

void HitCtrlInf::handOut(HitInf* a)
{
    if (a->rejectStale)
        return;
    a->rejectStale = true;
    stale_.push_back(a->rejectSlot);
}

void HitCtrlInf::refreshStale()
{
    for (int32_t i : stale_) {
        const size_t k = static_cast<size_t>(i);
        if (HitInf* a = rejectArea_[k]) {
            reject_[k] = rejectOf(a);
            a->rejectStale = false;
        }
    }
    stale_.clear();
}

void HitCtrlInf::dropReject(HitInf* a)
{
    const size_t k = static_cast<size_t>(a->rejectSlot);
    if (k < rejectArea_.size() && rejectArea_[k] == a) {
        reject_[k].state = kRejectSkip;
        rejectArea_[k] = nullptr;
        ++deadEntries_;
    }
}

void HitCtrlInf::rebuildReject()
{
    rejectArea_.clear();
    for (ListLinkInf* l = active.head.next; l; l = l->next)
        rejectArea_.push_back(static_cast<HitInf*>(l->node));
    std::reverse(rejectArea_.begin(), rejectArea_.end());
    reject_.resize(rejectArea_.size());
    for (size_t k = 0; k < rejectArea_.size(); ++k) {
        HitInf* a = rejectArea_[k];
        a->rejectSlot = static_cast<int32_t>(k);
        a->rejectStale = false;
        reject_[k] = rejectOf(a);
    }
    stale_.clear();
    deadEntries_ = 0;
}

bool HitCtrlInf::testShape(const HitInf* a, const Vec3Inf* point, const Vec3Inf* size, float radius)
{
    return !clearlyApart(a, point, targetReach(size, radius)) && touches(a, point, size, radius);
}

int HitCtrlInf::damageOf(HitInf* a, const Vec3Inf* point, const Vec3Inf* size, float radius)
{
    // Only the two callbacks exist; any other index deals the power.
    if (a->callback >= 1 && a->callback <= 2) {
        const int r = kDamageCallbacks[a->callback - 1](a, point, size, radius);
        if (r >= 0)
            return r;
    }
    return a->power;
}

int HitCtrlInf::hitTest(const Vec3Inf* point, const Vec3Inf* size, float radius, int* hitFlag,
                        Vec3Inf* hitPos, int noDamage, int32_t enemyId)
{
    PlayerInf* player = row->player;
    if (!point || !player || player->playTimer.current == player->playTimer.previous)
        return 0;
    if (BombInf* bomb = row->bomb; bomb && bomb->bomb)
        bomb->bomb->onHitArea(point, size);
    ++testDepth;
    if (hitFlag)
        *hitFlag = 0;
    int64_t sum = 0;
    struct Slot {
        int32_t power;
        int64_t damage;
        bool taken;
    } groups[kGroups] = {};
    EnemyInf* enemy = nullptr;
    bool enemySought = false;
    const float target = targetReach(size, radius);

    // The walk goes over the reject table, whose back is the list's front.
    // It still opens a walk of the list: a walk nested in a callback must
    // meet the same depth, and a walk the list refuses sees no areas. Areas
    // made during the walk land past its start and are not visited, released
    // ones turn dead, as in a walk of the list.
    const bool refused = active.depth >= ListHeadInf::kWalkLevels;
    active.iterFirst();
    refreshStale();
    for (size_t k = refused ? 0 : reject_.size(); k-- > 0;) {
        const Reject& r = reject_[k];
        if (r.state == kRejectSkip)
            continue;
        if (r.state == kRejectReach) {
            // clearlyApart, on the copy.
            const float dx = point->x - r.x, dy = point->y - r.y;
            const float range = r.reach + target + 1.0f;
            if (dx * dx + dy * dy > range * range)
                continue;
        }
        HitInf* a = rejectArea_[k];
        if (!touches(a, point, size, radius))
            continue;
        Slot* slot = a->group >= 1 && a->group <= kGroups ? &groups[a->group - 1] : nullptr;
        if (slot) {
            if (slot->taken && slot->power > a->power)
                continue;
            sum -= slot->damage;
            *slot = Slot{a->power, 0, true};
        }
        if (enemyId != 0) {
            if (a->lastEnemy == enemyId)
                continue;
            a->lastEnemy = enemyId;
            // One look-up per test: every area asks about the same enemy.
            if (!enemySought) {
                enemy = findEnemyBothSides(enemyId);
                enemySought = true;
            }
            if (EnemyInf* e = enemy) {
                if (!actsOn(a->kind, e->flags))
                    continue;
                if ((a->kind & kHitSpiritFilter) && (a->kind & kHitRequestsDeath)) {
                    e->lifeFlags |= kEnemyLifeDie;
                    continue;
                }
            }
        }
        if ((a->kind & kHitReportsHit) && hitFlag)
            *hitFlag = 1;
        int damage = a->power;
        if (!noDamage) {
            a->callbackEnemy = enemyId;
            damage = damageOf(a, point, size, radius);
            // The shot's behaviour may have changed areas still to come.
            refreshStale();
            a->dealt = saturatingAdd(a->dealt, a->power);
        }
        if (slot)
            slot->damage = damage;
        sum += damage;
        if (hitPos)
            *hitPos = a->motion.pos;
        if ((a->kind & kHitMarksEnemy) && row->enemyCtrl)
            if (EnemyInf* e = row->enemyCtrl->findEnemy(enemyId))
                e->flags |= kEnemyStruck;
        if (a->limit < kHitNoLimit && a->dealt >= a->limit)
            a->release();
    }
    active.iterEnd();
    if (--testDepth == 0)
        while (ListLinkInf* l = doomed.head.next) {
            listUnlink(l);
            delete static_cast<HitInf*>(l->node);
        }

    if (SideStatusInf* status = row->status; status && status->getNearDamageBonus() != 0) {
        const float dx = point->x - player->pos.x, dy = point->y - player->pos.y;
        if (dx * dx + dy * dy <= kNearRange * kNearRange)
            sum += sum / 2;
    }
    if (sum > player->damageCap)
        sum = player->damageCap;
    const int result = static_cast<int>(sum < INT32_MIN ? INT32_MIN : sum);
    if (!noDamage && result > 0)
        addScore(static_cast<uint32_t>(result / 10 + 10));
    return result;
}

int HitCtrlInf::calc(void* owner)
{
    HitCtrlInf* m = static_cast<HitCtrlInf*>(owner);
    int visited = 0;
    for (void* p = m->active.iterFirst(); p; p = m->active.iterNext()) {
        HitInf* a = static_cast<HitInf*>(p);
        a->motion.updateVelocity();
        a->motion.applyVelocity();
        a->radius += a->radiusChange;
        a->angle = normalizeAngle(a->angle + a->angularSpeed);
        a->lastEnemy = 0;
        timerTickDown(a->lifetime);
        if (a->startDelay > INT32_MIN)
            --a->startDelay;
        ++visited;
        if (a->lifetime.current < 1)
            a->release();
        else
            m->handOut(a);
    }
    m->active.iterEnd();
    if (m->testDepth == 0)
        m->rebuildReject();
    m->activeCount = visited;
    timerTick(m->frameTimer);
    return 1;
}
