/*
 * Turns the state of one side of the field into that side's button word. CPUInf::update advances
 * the story script, has snapshot refill the threat and target arrays, then calls findSafeSpot,
 * which reads them; the decision is only as fresh as that snapshot. findSafeSpot scans the moves
 * for danger, picks a target, chooses a direction, lets the dodge overrule it and last swaps a
 * dangerous move for an alternative. The held move and the hold and charge counters carry over
 * between frames. y grows downwards, so an angle of -pi/2 points up the screen.
 */
#include "game/player/cpu.h"

#include "core/frameorder.h"
#include "core/geometry.h"
#include "core/pad.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/statehash.h"
#include "core/sidepad.h"
#include "game/player/aura.h"
#include "game/field/bullet.h"
#include "game/enemy/enemy.h"
#include "game/player/extraattack.h"
#include "game/base/matchlink.h"
#include "game/field/item.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Half the width of one of the eight 45 degree sectors into which dodge sorts its angle.
constexpr float kEighthPi = kPi / 8.0f;
// The dodge ignores a threat whose course misses the player by more than 20 degrees.
constexpr float kCourseTolerance = 0.34906587f;

// Into -pi..pi with one step of 2 pi.
float wrapOnce(float a)
{
    if (a > kPi)
        return a - kTwoPi;
    if (a < -kPi)
        return a + kTwoPi;
    return a;
}

float sq(float v)
{
    return v * v;
}

float distSq(const Vec3Inf& a, const Vec3Inf& b)
{
    return sq(a.x - b.x) + sq(a.y - b.y);
}

// A laser record whose centre lies so far beyond its half length and the
// take distance (the root of 1024 plus width squared times speed) that the
// exact test cannot take it, whatever the rounding of its sine and cosine:
// the margin, a hundredth of the distance and one unit, is far above that
// rounding. Spares the sine and cosine of the many far records. Not a number
// anywhere, or a bound too large for a float, leaves the record to the test.
bool laserClearlyFar(const LaserHitDataInf& t, float dx, float dy)
{
    // The same terms as the laser test in pickThreat, so the two must change together. With length
    // 200 and speed 0, take is 1024, reach is 100 + 32 + 1 = 133 and bound about 134.3. The max
    // keeps a negative sum out of the square root.
    const float take = 1024.0f + t.width * t.width * t.speed;
    const float reach = std::fabs(t.length / 2.0f) + std::sqrt(std::max(take, 0.0f)) + 1.0f;
    const float bound = reach * 1.01f;
    return dx * dx + dy * dy > bound * bound;
}

bool isLiveGhostEnemy(const EnemyInf* e)
{
    return e && (e->flags & kEnemySpiritKind) && !(e->flags & kEnemyPurified);
}

bool isDisabledGhostEnemy(const EnemyInf* e)
{
    return e && (e->flags & kEnemySpiritKind) && (e->flags & kEnemyPurified);
}

// Adds vertical movement to a horizontal direction (0, 3 or 4).
int withUp(int d)
{
    return d == 4 ? 6 : d == 3 ? 5 : 1;
}
int withDown(int d)
{
    return d == 4 ? 8 : d == 3 ? 7 : 2;
}

bool goesLeft(int d)
{
    return d == 3 || d == 5 || d == 7;
}
bool goesRight(int d)
{
    return d == 4 || d == 6 || d == 8;
}

} // namespace

// --- The decision object
// ---------------------------------------------------------------------------

CPUHitInf::CPUHitInf(int s, SideTaskRow* r) : side(s), row(r)
{
    // courses is not cleared here: each entry is set when its threat record is added, and
    // headingOf is asked only for indices below threatCount.
    std::memset(threats, 0, sizeof threats);
    std::memset(targets, 0, sizeof targets);
    std::fill(std::begin(targetEnemies), std::end(targetEnemies), nullptr);
}

CPUHitInf::~CPUHitInf() = default;

// Resets the counts, not the arrays, so records at or past a count are leftovers of earlier frames
// and must not be read. Without a player, playerPos keeps its last value. The order of the three
// calls is the order of the threat records, which matters because pickThreat lets a later record
// replace an earlier one.
void CPUHitInf::snapshot()
{
    threatCount = 0;
    targetCount = 0;
    PlayerInf* p = row ? row->player : nullptr;
    if (p)
        playerPos = p->pos;
    takeBullets();
    takeLasers();
    takeEnemies();
}

// Each kind is brought up to date here only on frames when its own task runs
// it too, so the mark tells that task to skip it; otherwise the records come
// from where the objects stand.
void CPUHitInf::takeBullets()
{
    BulletInf* pool = row ? row->bullet : nullptr;
    if (!pool)
        return;
    const bool runs = !anyPlayFlag(kPlayHoldsBullets) && !anyPlayFlag(kPlayBulletsHeld);
    // The walk goes on when the array is full: the remaining bullets get no record, but they still
    // need their update for this frame.
    for (BulletDataInf* b = pool->iterFirst(); b; b = pool->iterNext()) {
        pool->prefetchUpcoming();
        if (runs && !(b->flags & kBulletUpdated) && b->update() != 0)
            continue;
        if (!(b->flags & kBulletCollides) || threatCount >= kRecords)
            continue;
        LaserHitDataInf& t = threats[threatCount++];
        t = LaserHitDataInf{};
        t.centre = b->pos;
        t.nearest = b->pos;
        t.speed = b->speed;
        // Stored at the index just taken, since threatCount has already moved on. pending makes
        // headingOf work out the angle on first use.
        courses[threatCount - 1] = Course{b->velocity.x, b->velocity.y, true};
        t.object = static_cast<uint32_t>(b->index);
        const float k = (b->flags & kBulletScaled) ? b->scale : 1.0f;
        const float w = b->hitWidth * k, h = b->hitHeight * k;
        // The scaled width is a radius for a round bullet but a full side for a box, which
        // scanMoves halves. A hitWidth of 4 at scale 1.5 gives a circle of radius 6, or a box
        // reaching 3 to either side.
        if (b->flags & kBulletRound) {
            t.flags = kHitCircle;
            t.radius = w;
        } else {
            t.length = w;
            t.width = h;
        }
    }
    pool->iterEnd();
}

void CPUHitInf::takeLasers()
{
    LaserInf* m = row ? row->laser : nullptr;
    if (!m)
        return;
    const bool runs = !anyPlayFlag(kPlayHoldsItemsAndLasers) && !isPlayPaused();
    for (LaserDataInf* l = m->iterFirst(); l; l = m->iterNext()) {
        if (l->state == kLaserFinished || l->countdown() != 0)
            continue;
        // A nonzero result ends the laser. It is unlinked before it is deleted, so the list keeps
        // no pointer to freed memory, and it adds no record.
        if (runs && l->runEx() != 0) {
            l->release();
            m->unlinkLaser(l);
            delete l;
            continue;
        }
        // The call gets the first free record and the room left, so one laser may add several
        // records without passing the end of the array.
        const int added = l->copyHitData(threats + threatCount, kRecords - threatCount);
        // A laser's record already holds its heading. The flag must be cleared because a bullet or
        // an enemy may have used the same entry in an earlier frame, and headingOf would then
        // overwrite the heading from that old course.
        for (int k = 0; k < added; ++k)
            courses[threatCount + k].pending = false;
        threatCount += added;
    }
    m->iterEnd();
}

void CPUHitInf::takeEnemies()
{
    EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    if (!m)
        return;
    const bool runs = isGameRunning() && !anyPlayFlag(kPlayHoldsEnemies);
    for (void* it = m->enemies.iterFirst(); it; it = m->enemies.iterNext()) {
        EnemyInf* e = static_cast<EnemyInf*>(it);
        // A killed enemy gives no record even while enemies are held; only its deletion waits
        // until they run again.
        if (e->flags & kEnemyKilled) {
            if (runs)
                delete e;
            continue;
        }
        // Deleted before takeEnemy can store its pointer, so targetEnemies does not receive an
        // enemy that ended in its own update.
        if (runs && e->updateOncePerFrame() == -1) {
            delete e;
            continue;
        }
        takeEnemy(e);
    }
    m->enemies.iterEnd();
}

// One enemy can become a threat, a target, both or neither: the two tests are independent, and a
// full threat array does not stop it from being a target.
void CPUHitInf::takeEnemy(EnemyInf* e)
{
    const Vec3Inf d = vec3Sub(e->motion.pos, e->prevMotion.pos);
    // The heading waits like a bullet's: only the dodge reads it, and only
    // of threats close by; nothing reads a target's.
    LaserHitDataInf rec{};
    rec.centre = e->motion.pos;
    rec.nearest = e->motion.pos;
    // The distance covered since the previous position: a step of (3, 4) gives speed 5. An enemy
    // that stood still has speed 0 and, by atan2(0, 0), heading 0.
    rec.speed = std::sqrt(d.x * d.x + d.y * d.y);
    rec.object = static_cast<uint32_t>(e->id);
    rec.flags = kHitEnemy;
    const bool rect = (e->protectFlags & kProtectRotatedShapes) != 0;
    if (e->bodyHurts() && threatCount < kRecords) {
        courses[threatCount] = Course{d.x, d.y, true};
        LaserHitDataInf& t = threats[threatCount++];
        t = rec;
        // The two shapes scale contactSize differently. With a size of 40 the box is 60 long and
        // reaches 30 from its centre, while the circle has radius 20.
        if (rect) {
            t.length = 1.5f * e->contactSize.x;
            t.width = 1.5f * e->contactSize.y;
            t.angle = e->shapeAngle;
        } else {
            t.flags |= kHitCircle;
            t.radius = e->contactSize.x / 2.0f;
        }
    }
    if ((e->protectFlags & (kProtectBombLook | kProtectKeepLife | kProtectUntested)) ||
        targetCount >= kRecords)
        return;
    // The record and the enemy pointer share one index, and nearestTarget and findSafeSpot rely on
    // that to get from a record back to its enemy.
    LaserHitDataInf& t = targets[targetCount];
    targetEnemies[targetCount++] = e;
    t = rec;
    // Without a positive hitbox width the record keeps no size but still counts as a target.
    if (e->hitboxSize.x > 0.0f) {
        if (rect) {
            t.length = e->hitboxSize.x;
            t.width = e->hitboxSize.y;
            t.angle = e->shapeAngle;
        } else {
            t.flags |= kHitCircle;
            t.radius = e->hitboxSize.x / 2.0f;
        }
    }
    t.life = e->life;
}

// Works out the angle once and stores it in the record. pickThreat calls this before it takes a
// bullet or an enemy, which is why dodge can read the heading of the chosen threat directly.
float CPUHitInf::headingOf(int k)
{
    LaserHitDataInf& t = threats[k];
    if (courses[k].pending) {
        t.heading = std::atan2(courses[k].y, courses[k].x);
        courses[k].pending = false;
    }
    return t.heading;
}

// Works out where each of the eighteen moves would end after one frame, then tests these points
// against the threats where they stand now. It stops early once all the moves are marked, since no
// further threat can change the result.
uint32_t CPUHitInf::scanMoves(float r) const
{
    static constexpr int8_t kSteps[9][2] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const PlayerInf* p = row ? row->player : nullptr;
    Vec3Inf ends[kCpuMoves];
    float reach = 0.0f; // how far any end point lies from the player
    for (int i = 0; i < kCpuMoves; ++i) {
        const int d = i % 9, f = i / 9;
        // speeds holds 128ths of a unit: entries 0 and 1 are the straight speeds, unfocused and
        // focused, and 2 and 3 the diagonal ones. A value of 512 moves 4 units. Without a player
        // each step is 0.
        const int32_t speed = p ? p->speeds[f + (d >= 5 ? 2 : 0)] : 0;
        const float step = static_cast<float>(speed) / 128.0f;
        Vec3Inf e = playerPos;
        // The ends are clamped to the field, so a move into a wall is judged by where the player
        // would really stop.
        e.x = std::clamp(e.x + kSteps[d][0] * step, -140.0f, 140.0f);
        e.y = std::clamp(e.y + kSteps[d][1] * step, 32.0f, 432.0f);
        ends[i] = e;
        reach = std::max(reach, std::sqrt(distSq(e, playerPos)));
    }
    const float r2 = r * r;
    uint32_t mask = 0;
    for (int k = 0; k < threatCount && mask != kCpuNoSafeMove; ++k) {
        const LaserHitDataInf& t = threats[k];
        const bool circle = (t.flags & kHitCircle) != 0;
        const float hw = t.length / 2.0f, hh = t.width / 2.0f;
        // A record beyond every end point's reach is passed over whole.
        const float extent = circle ? std::fabs(t.radius) : std::sqrt(hw * hw + hh * hh);
        // The extent is the circle's radius or the box's half diagonal, so this bound holds for
        // any angle of the box. It spares the sine, the cosine and the eighteen tests for distant
        // records.
        const float bound = reach + extent + r + 1.0f;
        if (distSq(t.centre, playerPos) > bound * bound)
            continue;
        const float c = std::cos(t.angle), s = std::sin(t.angle);
        for (int i = 0; i < kCpuMoves; ++i) {
            const float dx = ends[i].x - t.centre.x, dy = ends[i].y - t.centre.y;
            bool danger;
            if (circle) {
                danger = t.radius * t.radius + r2 > dx * dx + dy * dy;
            } else {
                // The offset is turned into the box's own axes, where the box grown by r splits
                // into two widened rectangles and a circle at the corner. With half sides 10 and 5
                // and r = 3, the point (12, 7) misses both rectangles, but 2 x 2 + 2 x 2 = 8 is
                // below 9, so it is in danger.
                const float u = std::fabs(dx * c + dy * s), v = std::fabs(-dx * s + dy * c);
                danger = (hw + r >= u && hh >= v) || (hw >= u && hh + r >= v) ||
                         r2 > sq(u - hw) + sq(v - hh);
            }
            if (danger)
                mask |= 1u << i;
        }
    }
    return mask;
}

// Goes through the threats in order and returns the last one that qualifies, not the nearest.
// Lasers and threats within the 1024 limit are taken whatever bestDiff says; a farther one must be
// aimed closer at the player than the farther ones taken before it.
int CPUHitInf::pickThreat()
{
    int best = -1;
    float bestDiff = kHalfPi;
    for (int k = 0; k < threatCount; ++k) {
        LaserHitDataInf& t = threats[k];
        const float dx = playerPos.x - t.centre.x, dy = playerPos.y - t.centre.y;
        if (t.flags & kHitLaser) {
            if (laserClearlyFar(t, dx, dy))
                continue;
            const float c = std::cos(t.angle), s = std::sin(t.angle);
            const float along = dx * c + dy * s, across = -dx * s + dy * c;
            const float half = t.length / 2.0f;
            // The closest point on the laser's centre line, measured from its middle and kept
            // between its two ends. dodge measures its distance from that point.
            const float clamped = std::clamp(along, -half, half);
            const float d2 = across * across + sq(clamped - along) - t.width * t.width * t.speed;
            if (d2 <= 1024.0f) {
                best = k;
                t.nearest = Vec3Inf{t.centre.x + clamped * c, t.centre.y + clamped * s, t.centre.z};
            }
            continue;
        }
        const float d2 = dx * dx + dy * dy - t.radius * t.radius * t.speed;
        // Beyond about 128 units a threat is ignored. Written as a negation, so that a distance
        // that is not a number is dropped too.
        if (!(d2 < 16384.0f))
            continue;
        // The direction from the threat to the player, so diff is how far the threat's heading is
        // off a direct hit.
        const float a = std::atan2(dy, dx);
        const float diff = std::fabs(wrapOnce(headingOf(k) - a));
        bool takes = false;
        // Within about 32 units anything heading to the player's side counts. Farther out the
        // course must be within 30 degrees and cross a circle of 16 units plus the threat's radius
        // around the player. With heading 0, radius 4 and the player 100 ahead and 10 aside, diff
        // is about 5.7 degrees and the course passes inside the circle of 20.
        if (d2 <= 1024.0f) {
            takes = diff < kHalfPi;
        } else if (diff < kPi / 6.0f && diff < bestDiff) {
            float in = 0.0f, out = 0.0f;
            if (intersectRayCircle(&in, &out, t.centre, playerPos, t.heading, t.radius + 16.0f)) {
                takes = true;
                bestDiff = diff;
            }
        }
        if (takes) {
            best = k;
            t.nearest = t.centre;
        }
    }
    return best;
}

bool CPUHitInf::isLiveGhost(int target) const
{
    return target >= 0 && target < targetCount && isLiveGhostEnemy(targetEnemies[target]);
}

// The first pass leaves out ignored enemies and disabled ghosts; the second considers them all
// again, so that a lone ignored enemy can still be chosen. The start value of 998001 is 999
// squared.
int CPUHitInf::nearestTarget(bool firstPass, bool weightGhosts)
{
    int best = -1;
    float bestD2 = 998001.0f;
    const float px = playerPos.x, py = playerPos.y;
    for (int i = 0; i < targetCount; ++i) {
        const LaserHitDataInf& t = targets[i];
        EnemyInf* e = targetEnemies[i];
        float d2 = distSq(t.centre, playerPos);
        if (firstPass) {
            // Each first pass takes one off the counter, so pickTarget should run once per frame;
            // an extra call would shorten the time an enemy is ignored.
            if (e && e->cpuIgnoreCounter > 0) {
                --e->cpuIgnoreCounter;
                continue;
            }
            if (isDisabledGhostEnemy(e))
                continue;
            // Divides the squared distance by three: a ghost 90 units away gives 8100 / 3 = 2700
            // and competes as if it were about 52 away. The weighted value also goes into the 2304
            // test below.
            if (weightGhosts && isLiveGhostEnemy(e) && std::fabs(t.centre.x - px) < 64.0f)
                d2 *= 0.33333334f;
        }
        const float ex = t.centre.x, ey = t.centre.y;
        // Either within 48 units with the player at least 16 below the target, or a target away
        // from the side walls with the player from 32 above it to just under 256 below it.
        const bool eligible = (d2 <= 2304.0f && py >= ey + 16.0f) ||
                              (std::fabs(ex) < 100.0f && py - ey < 256.0f && py >= ey - 32.0f);
        if (eligible && d2 < bestD2) {
            bestD2 = d2;
            best = i;
        }
    }
    return best;
}

int CPUHitInf::pickTarget()
{
    if (targetCount == 0)
        return -1;
    const int t = nearestTarget(true, false);
    return t >= 0 ? t : nearestTarget(false, false);
}

// Leaves the direction at 0 inside the margin and the band, so the player can rest there; minBelow
// must not exceed maxBelow. For a target at y = 100 with a band of 160 to 256, a player at y = 200
// goes down, at 300 holds its height and at 370 goes up.
void CPUHitInf::steerTowards(const LaserHitDataInf& t, float xMargin, float maxBelow,
                             float minBelow)
{
    int d = 0;
    if (t.centre.x - xMargin > playerPos.x)
        d = 4;
    else if (playerPos.x > t.centre.x + xMargin)
        d = 3;
    if (playerPos.y > t.centre.y + maxBelow)
        d = withUp(d);
    else if (t.centre.y + minBelow > playerPos.y)
        d = withDown(d);
    direction = d;
}

void CPUHitInf::approach(int target, float ghostMargin, float ghostMaxBelow, float ghostMinBelow)
{
    const LaserHitDataInf& t = targets[target];
    if (std::fabs(playerPos.x - t.centre.x) < 64.0f)
        focused = 1;
    const bool ghost = isLiveGhost(target);
    // chargeAfter is set to 20 again on each of these frames, so the countdown in findSafeSpot
    // really starts when the ghost is no longer the target.
    if (ghost) {
        ++ghostCharge;
        charge = 1;
        chargeAfter = 20;
    }
    if (ghost && playerPos.y > 128.0f)
        steerTowards(t, ghostMargin, ghostMaxBelow, ghostMinBelow);
    else
        steerTowards(t, 12.0f, 256.0f, 160.0f);
}

void CPUHitInf::approachTarget(int target)
{
    // Close below a ghost, to catch it in the charge.
    approach(target, 12.0f, 40.0f, 16.0f);
}

// Asks for a charge while the gauge is below a threshold that its capacity can reach. The boss
// threshold counts whatever the goal is. With goal 2, capacity 1500, skill threshold 1000 and a
// gauge of 800 it charges; at 1000 that condition ends.
void CPUHitInf::updateChargeGoal()
{
    SideStatusInf* st = row ? row->status : nullptr;
    AuraCtrlInf* aura = row ? row->auraCtrl : nullptr;
    if (!st)
        return;
    const int capacity = st->getGaugeMax();
    const int t2 = clampStatusField(st->skillThreshold, 0, 2500);
    const int t3 = clampStatusField(st->exThreshold, 0, 2500);
    const int t4 = clampStatusField(st->bossThreshold, 0, 2500);
    const int c = aura ? aura->gauge.current : 0;
    if ((chargeGoal == 2 && capacity >= t2 && c < t2) ||
        (chargeGoal == 3 && capacity >= t3 && c < t3) || (capacity >= t4 && c < t4)) {
        charge = 1;
        // Drawn again on each frame that asks for a charge, giving 2, 3 or 4, so the goal can
        // change while the gauge is still filling.
        chargeGoal = static_cast<int32_t>(rand32(g_randGame) % 3) + 2;
    }
    // A story opponent lets go of a charge now and then before its goal.
    const CPUInf* cpu = row ? row->cpu : nullptr;
    // The draw is made only when the gauge is past the skill threshold, with a chance of 1 in 40
    // per frame. Clearing charge here is not final: a ghost or a running chargeAfter can set it
    // again later in the frame.
    if (cpu && cpu->story && c > t2 && rand32(g_randGame) % 40 == 0)
        charge = 0;
}

// Falls through three choices: the target, then the nearest item, then the home band. The target
// branch also sets focus and charge by way of approachTarget; the other two only return a
// direction.
int CPUHitInf::chooseDirectionBeforeDodging(int target)
{
    if (target >= 0) {
        approachTarget(target);
        return direction;
    }
    ItemInf* items = row ? row->item : nullptr;
    if (const ItemDataInf* it = items ? items->findNearestItem(&playerPos) : nullptr) {
        int d = it->pos.x > playerPos.x ? 4 : it->pos.x < playerPos.x ? 3 : 0;
        if (it->pos.y < playerPos.y)
            d = withUp(d);
        else if (it->pos.y > playerPos.y)
            d = withDown(d);
        return d;
    }
    // The home band near the bottom, away from the side walls.
    int d = playerPos.y < 320.0f ? 2 : playerPos.y > 416.0f ? 1 : 0;
    // Adds the sideways part to the vertical move already chosen: at x = -100 and y = 300, down
    // (2) becomes down-right (8).
    if (playerPos.x < -80.0f)
        d = d == 2 ? 8 : d == 1 ? 6 : 4;
    else if (playerPos.x > 80.0f)
        d = d == 2 ? 7 : d == 1 ? 5 : 3;
    return d;
}

bool CPUHitInf::dodge()
{
    const int m = pickThreat();
    const float x = playerPos.x, y = playerPos.y;
    if (m >= 0) {
        const LaserHitDataInf& t = threats[m];
        // Points from the threat to the player, so moving along w leads straight away from it. A
        // close threat uses it as it is.
        float w = std::atan2(y - t.centre.y, x - t.centre.x);
        if (distSq(playerPos, t.nearest) >= t.radius * t.radius + 1024.0f) {
            // Not close yet: step across its course, or stay when it misses.
            const float h = wrapOnce(t.heading - w);
            if (std::fabs(h) >= kCourseTolerance) {
                direction = 0;
                return false;
            }
            // Turns to the side the course does not pass on. With w = 0 and a heading of 0.1 the
            // threat passes slightly below the player, so w becomes -pi/2 and the player goes up.
            w = wrapOnce(w + (h > 0.0f ? -kHalfPi : kHalfPi));
        }
        // Near a border, an angle within 22.5 degrees of pointing at it is turned by 90 degrees to
        // run along it, towards the side it already leaned to. The four checks run in sequence on
        // the same w, so in a corner a later one can turn the result of an earlier one.
        auto turn = [&w](float by) { w = wrapOnce(w + by); };
        if (x < -128.0f) {
            if (w <= -7.0f * kEighthPi)
                turn(kHalfPi);
            else if (w >= 7.0f * kEighthPi)
                turn(-kHalfPi);
        }
        if (x > 128.0f) {
            if (w >= -kEighthPi && w <= 0.0f)
                turn(-kHalfPi);
            else if (w > 0.0f && w <= kEighthPi)
                turn(kHalfPi);
        }
        if (y < 128.0f) {
            if (w >= -5.0f * kEighthPi && w <= -kHalfPi)
                turn(-kHalfPi);
            else if (w > -kHalfPi && w <= -3.0f * kEighthPi)
                turn(kHalfPi);
        }
        if (y > 416.0f) {
            if (w >= 3.0f * kEighthPi && w <= kHalfPi)
                turn(-kHalfPi);
            else if (w > kHalfPi && w <= 5.0f * kEighthPi)
                turn(kHalfPi);
        }
        // Left lies where the angle jumps from pi to -pi, so its sector needs both comparisons and
        // is tested first. The others follow in rising order, each relying on the lower ones
        // having been ruled out.
        if (w <= -7.0f * kEighthPi || w >= 7.0f * kEighthPi)
            direction = 3;
        else if (w <= -5.0f * kEighthPi)
            direction = 5;
        else if (w <= -3.0f * kEighthPi)
            direction = 1;
        else if (w <= -kEighthPi)
            direction = 6;
        else if (w <= kEighthPi)
            direction = 4;
        else if (w <= 3.0f * kEighthPi)
            direction = 8;
        else if (w <= 5.0f * kEighthPi)
            direction = 2;
        else
            direction = 7;
    }
    // The field's edges.
    if (x < -136.0f) {
        // The hold makes findSafeSpot repeat this move for the next four frames instead of letting
        // a target or a threat pull the player back to the wall.
        direction = 4;
        holdCounter = 4;
    } else if (x > 136.0f) {
        direction = 3;
        holdCounter = 4;
    }
    if (y > 400.0f) {
        // Removes any downward part and otherwise adds an upward one: left (3) becomes up-left
        // (5), down-left (7) becomes left (3). It runs after the side walls, so at x = -137 and y
        // = 410 the direction goes from 4 to 6.
        static constexpr int8_t kUpward[9] = {1, 1, 1, 5, 6, 5, 6, 3, 4};
        direction = kUpward[direction];
        holdCounter = 4;
    }
    return true;
}

// Replaces the chosen move with the first safe entry of its row. If no entry is safe, the move
// stays and no hold is set.
void CPUHitInf::avoidDangerousMove(uint32_t mask)
{
    const int move = direction + 9 * focused;
    if (!(mask & (1u << move)))
        return;
    const CPUInf* cpu = row ? row->cpu : nullptr;
    const int risk = cpu ? cpu->riskLevel : 0;
    // With a risk of 40, draws of 0 to 39 keep the dangerous move. A risk of 0 makes no draw at
    // all.
    if (risk > 0 && static_cast<int>(rand32(g_randGame) % 100) < risk)
        return;
    for (const int8_t alt : kCpuAlternatives[move % 9]) {
        if (!(mask & (1u << alt))) {
            direction = alt % 9;
            focused = alt / 9;
            // Holds the way out for eight frames, so the next frame does not steer straight back
            // into the threat. Held frames pass through this check too and can pick another move.
            holdCounter = 8;
            return;
        }
    }
}

uint32_t CPUHitInf::findSafeSpot()
{
    const PlayerInf* p = row ? row->player : nullptr;
    const float r = p ? p->hitRadius[1] : 0.0f;
    // Tries wide clearances first and narrows only when they leave no move: a hit radius of 2
    // gives 20, then 10, then 2. The mask that is kept is the one avoidDangerousMove uses below.
    uint32_t mask = scanMoves(10.0f * r);
    if (mask == kCpuNoSafeMove)
        mask = scanMoves(5.0f * r);
    if (mask == kCpuNoSafeMove)
        mask = scanMoves(r);
    // Returns the bomb button alone and leaves the held move and the counters as they were, so a
    // hold goes on after it.
    if (mask == kCpuNoSafeMove)
        return kButtonBomb;
    // These are decided afresh each frame and must be cleared before updateChargeGoal, which may
    // already set charge.
    direction = focused = charge = directionBefore = 0;
    updateChargeGoal();
    // Also runs on held frames, so that the ignore counters keep running down.
    const int target = pickTarget();
    if (holdCounter > 0) {
        --holdCounter;
        // Undoes the packing of direction + 9 x focused: 14 is direction 5 with focus 1.
        // directionBefore stays 0 here, so a held move cannot mark its target as ignored.
        direction = heldMove % 9;
        focused = heldMove / 9;
        if (isLiveGhost(target) && ghostCharge < 50) {
            ++ghostCharge;
            charge = 1;
            chargeAfter = 15;
        }
    } else {
        if (chargeAfter > 0) {
            --chargeAfter;
            charge = 1;
        }
        direction = directionBefore = chooseDirectionBeforeDodging(target);
        dodge();
    }
    avoidDangerousMove(mask);
    // The dodge went against the side the target lies on. Ignoring that enemy for ten first passes
    // keeps the player from swinging back and forth between approach and dodge.
    if (target >= 0 && ((goesLeft(direction) && goesRight(directionBefore)) ||
                        (goesRight(direction) && goesLeft(directionBefore))))
        targetEnemies[target]->cpuIgnoreCounter = 10;
    // Stored after avoidDangerousMove, so that a hold repeats the move really made.
    heldMove = direction + 9 * focused;
    uint32_t w = kCpuDirectionBits[direction];
    // Any target record is enough to shoot, even when pickTarget found none worth lining up under.
    if (targetCount != 0)
        w |= kButtonShot;
    if (focused)
        w |= kButtonSlow;
    if (charge)
        w |= kButtonCharge;
    return w;
}

// Covers the values that carry decisions from frame to frame; the record arrays are left out,
// being refilled by each snapshot.
void CPUHitInf::hashState(StateHash& h) const
{
    for (const int32_t v : {heldMove, holdCounter, chargeAfter, ghostCharge, chargeGoal, direction,
                            focused, charge, directionBefore})
        h.add(v);
}

void CPUHitVaneliInf::approachTarget(int target)
{
    CPUHitInf::approachTarget(target);
}

int CPUHitKorrinInf::pickTarget()
{
    if (targetCount == 0)
        return -1;
    const int t = nearestTarget(true, true);
    return t >= 0 ? t : nearestTarget(false, false);
}

// Stays 80 to 256 below a live ghost, with a sideways margin of 8.
void CPUHitKorrinInf::approachTarget(int target)
{
    approach(target, 8.0f, 256.0f, 80.0f);
}

// --- The task
// -----------------------------------------------------------------------------------

namespace {

// Versus risk in percent, and the frames between its steps, by difficulty;
// harder levels beyond the table take its last entry.
constexpr int32_t kRiskStart[4] = {40, 10, 0, 0};
// Steps fall on multiples of the period once kRiskFirstStep is reached: the first comes at frame
// 1920 for difficulty 0, at 1800 for difficulty 1 and at 2400 for difficulty 2. The periods are
// divisors, so none may be 0.
constexpr int32_t kRiskPeriod[4] = {240, 600, 1200, 1000000};
constexpr int kRiskFirstStep = 1800;

int difficultyRow(int difficulty)
{
    return std::clamp(difficulty, 0, 3);
}

} // namespace

// Makes the decision object first, so a failed allocation returns -1 before the row, the nodes or
// the pad record are touched. A story script that could not be made is no failure: story stays
// null and update skips it.
int CPUInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    SideStatusInf* st = row->status;
    const int chara = st ? st->getCharacter() : 0;
    cpuHit = chara == 1 ? static_cast<CPUHitInf*>(new (std::nothrow) CPUHitKorrinInf(side, row))
                        : new (std::nothrow) CPUHitVaneliInf(side, row);
    if (!cpuHit)
        return -1;
    row->cpu = this;
    calcNode = newCalcNode(&CPUInf::update, kCalcCpu, this);
    drawNode = newDrawNode(&CPUInf::draw, kDrawCpu, this);
    // The input update keeps only the system buttons of a CPU side's record.
    if (PadStateInf* pad = sidePadState(side))
        pad->systemOnly = 1;
    GameStatusInf* gs = getGameStatus();
    if (gs && gs->getGameMode() == 0)
        story = createStoryScript(gs->getStage());
    riskLevel = 0;
    if (gs && gs->getGameMode() == 2)
        riskLevel = kRiskStart[difficultyRow(gs->getDifficulty())];
    return 0;
}

CPUInf::~CPUInf()
{
    delete cpuHit;
    cpuHit = nullptr;
    delete story;
    story = nullptr;
    // Clears the slot only if it still points here, so destroying an old task does not remove one
    // that took its place.
    if (row && row->cpu == this)
        row->cpu = nullptr;
}

int CPUInf::update(void* self)
{
    CPUInf* c = static_cast<CPUInf*>(self);
    setSprtSide(c->side);
    GameStatusInf* gs = getGameStatus();
    if (gs && gs->getGameMode() == 2 && !dialogueRunning()) {
        ++c->versusFrames;
        const int period = kRiskPeriod[difficultyRow(gs->getDifficulty())];
        // The risk level stops at 100, where a dangerous move is always kept.
        if (c->versusFrames >= kRiskFirstStep && c->versusFrames % period == 0 &&
            c->riskLevel < 100)
            ++c->riskLevel;
    }
    if (c->story)
        c->story->run();
    if (!c->cpuHit)
        return kChainNext;
    // snapshot must come first: findSafeSpot takes the player's position and the records from it.
    c->cpuHit->snapshot();
    c->word = c->cpuHit->findSafeSpot();
    // The input task left the system buttons; the game buttons are the CPU's.
    if (PadStateInf* pad = sidePadState(c->side))
        pad->current = (pad->current & kSystemButtonMask) | (c->word & ~kSystemButtonMask);
    return kChainNext;
}

int CPUInf::draw(void* self)
{
    setSprtSide(static_cast<CPUInf*>(self)->side);
    return kChainNext;
}

void CPUInf::addStoryCharge(int n)
{
    if (!story)
        return;
    // Nothing builds up while the attack sent last is still alive.
    const EnemyCtrlInf* rival = sideTaskRow(side ^ 1)->enemyCtrl;
    // An id of 0 means no linked enemy, so the search is skipped.
    const int32_t id = rival ? rival->linkedIds[0] : 0;
    if (id != 0 && findEnemyBothSides(id))
        return;
    // Added in 64 bits so that a large n cannot overflow before the clamp: 9900 + 300 is stored as
    // 10000, and a negative sum as 0.
    const int64_t sum = static_cast<int64_t>(story->getCharge()) + n;
    story->attackCharge = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, 10000));
}

void CPUInf::hashState(StateHash& h) const
{
    h.add(riskLevel);
    h.add(versusFrames);
    h.add(word);
    if (cpuHit)
        cpuHit->hashState(h);
    if (story)
        story->hashState(h);
}

// --- Story scripts
// ------------------------------------------------------------------------------

CPUStoryInf::CPUStoryInf()
{
    // The story opponent's gauge grows by a share of what a human's would.
    static constexpr int32_t kItemGaugeRates[4] = {10, 15, 50, 100};
    // The game status is used unchecked; init creates a script only after finding it non-null. A
    // difficulty above 3 leaves the rate as it was.
    const int d = getGameStatus()->getDifficulty();
    if (d <= 3) {
        SideStatusInf* st = getSideStatus(1);
        st->rateD = kItemGaugeRates[d];
        st->getItemGaugeRate();
    }
}

int CPUStoryInf::getState()
{
    return clampStatusField(state, 0, 1000);
}

// Stops at 1000 instead of wrapping, so a finished script cannot start over.
int CPUStoryInf::nextState()
{
    state = std::clamp(getState() + 1, 0, 1000);
    return state;
}

int CPUStoryInf::getCharge()
{
    return clampStatusField(attackCharge, 0, 10000);
}

void CPUStoryInf::hashState(StateHash& h) const
{
    h.add(state);
    h.add(attackCharge);
}

// Takes at most one step per call, with state as the index into steps. Once state reaches count
// the script is over and further calls do nothing.
void CPUScriptedStoryInf::run()
{
    const int s = getState();
    if (s >= count)
        return;
    const CPUStoryStep& step = steps[s];
    if (getCharge() < step.charge)
        return;
    SideTaskRow* r = sideTaskRow(1);
    ExtraAttackInf* x = r->extraAttack;
    if (step.wait && x && x->controller && x->controller->anySlotActive())
        return;
    // The step is used up before anything is sent, so it is not repeated when the attack object is
    // missing or the difficulty is beyond the table. Charge above the need is lost: 450 against a
    // step of 300 goes back to 0.
    nextState();
    attackCharge = 0;
    // Raised before the send, so the new level is in place when the attack goes out.
    if (step.levelUp != 0)
        if (SideStatusInf* st = r->status)
            st->exAttackLevel = std::clamp(st->getExAttackLevel() + step.levelUp, 0, 7);
    if (!x)
        return;
    if (step.action == CPUStoryStep::kExtra) {
        x->sendExtraAttack();
        return;
    }
    // A difficulty beyond the table uses the step up and sends nothing.
    const int d = getGameStatus()->getDifficulty();
    if (d > 3)
        return;
    if (step.action == CPUStoryStep::kBoss)
        x->sendBossAttack(step.levels[d]);
    else
        x->sendFlaggedBossAttack(step.levels[d]);
}

namespace {

using Step = CPUStoryStep;
// The casts are needed because braces reject narrowing from int parameters. Charges must fit 16
// bits and levels 8. An extra attack leaves levels at zero, which run does not read for that
// action.
constexpr Step extra(int charge, bool wait, int levelUp = 0)
{
    return {static_cast<int16_t>(charge), wait, static_cast<int8_t>(levelUp), Step::kExtra, {}};
}
constexpr Step boss(int charge, bool wait, int level)
{
    const auto l = static_cast<int8_t>(level);
    return {static_cast<int16_t>(charge), wait, 0, Step::kBoss, {l, l, l, l}};
}
constexpr Step bossBy(int charge, bool wait, int a, int b, int c, int d)
{
    return {static_cast<int16_t>(charge),
            wait,
            0,
            Step::kBoss,
            {static_cast<int8_t>(a), static_cast<int8_t>(b), static_cast<int8_t>(c),
             static_cast<int8_t>(d)}};
}
// The same step as bossBy except for the action, which makes run call sendFlaggedBossAttack.
constexpr Step flagged(int charge, bool wait, int a, int b, int c, int d)
{
    Step s = bossBy(charge, wait, a, b, c, d);
    s.action = Step::kFlaggedBoss;
    return s;
}

constexpr Step kStage1[] = {extra(300, false), extra(300, false), boss(400, true, 1),
                            flagged(200, true, 2, 3, 4, 6)};
// Read in order: 300 charge sends an extra attack, 300 more raises the level by 1 and sends
// another, 500 sends a boss attack of level 2, and 400 sends the flagged one of level 3, 4, 5 or 7
// by difficulty. The last two also wait until no attack slot is active.
constexpr Step kStage2[] = {extra(300, false), extra(300, false, 1), boss(500, true, 2),
                            flagged(400, true, 3, 4, 5, 7)};
constexpr Step kStage3[] = {extra(300, false), extra(300, false, 1), boss(500, true, 2),
                            extra(300, false, 1), flagged(600, true, 4, 5, 6, 8)};
constexpr Step kStage4[] = {extra(300, false),  extra(350, false, 1),
                            boss(500, true, 1), extra(300, false, 1),
                            boss(500, true, 3), flagged(300, true, 4, 5, 6, 8)};
constexpr Step kStage5[] = {
    extra(300, false),   boss(300, false, 1), extra(150, true, 2),           extra(300, true, 1),
    boss(300, false, 4), extra(300, true, 1), flagged(100, true, 5, 6, 7, 8)};
constexpr Step kStage6[] = {extra(300, false),
                            boss(200, false, 0),
                            boss(200, false, 2),
                            extra(200, true, 2),
                            extra(200, true, 1),
                            extra(400, false, 1),
                            boss(200, false, 3),
                            bossBy(300, true, 10, 11, 12, 13),
                            flagged(100, true, 14, 15, 16, 17)};

// Takes the length from the array type, so a step added to a table is counted without further
// change.
template <size_t N> constexpr int countOf(const Step (&)[N])
{
    return static_cast<int>(N);
}

} // namespace

CPUStage1StoryInf::CPUStage1StoryInf() : CPUScriptedStoryInf(kStage1, countOf(kStage1)) {}
CPUStage2StoryInf::CPUStage2StoryInf() : CPUScriptedStoryInf(kStage2, countOf(kStage2)) {}
CPUStage3StoryInf::CPUStage3StoryInf() : CPUScriptedStoryInf(kStage3, countOf(kStage3)) {}
CPUStage4StoryInf::CPUStage4StoryInf() : CPUScriptedStoryInf(kStage4, countOf(kStage4)) {}
CPUStage5StoryInf::CPUStage5StoryInf() : CPUScriptedStoryInf(kStage5, countOf(kStage5)) {}
CPUStage6StoryInf::CPUStage6StoryInf() : CPUScriptedStoryInf(kStage6, countOf(kStage6)) {}

// The caller owns the result; CPUInf deletes it in its destructor. Null can mean a stage without a
// script or a failed allocation.
CPUStoryInf* createStoryScript(int stage)
{
    switch (stage) {
    case 1:
        return new (std::nothrow) CPUStage1StoryInf;
    case 2:
        return new (std::nothrow) CPUStage2StoryInf;
    case 3:
        return new (std::nothrow) CPUStage3StoryInf;
    case 4:
        return new (std::nothrow) CPUStage4StoryInf;
    case 5:
        return new (std::nothrow) CPUStage5StoryInf;
    case 6:
        return new (std::nothrow) CPUStage6StoryInf;
    default:
        return nullptr;
    }
}
