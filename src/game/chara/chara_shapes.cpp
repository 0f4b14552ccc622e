/*
 * Carries the lean, the polygon hits, the bomb frame and the flights that several characters build
 * on. A controller's launchFlight creates a ShapeFlightInf, whose init draws a duration and lays a
 * curve from one field to the other in screen coordinates. Its update follows the curve, moves the
 * pooled sprite and at the end creates an enemy in the rival's list. The launch block ties these
 * steps together: words 3 to 5 give the landing point in field coordinates, and the marker word
 * can choose the enemy.
 */
#include "game/chara/chara_shapes.h"

#include "core/log.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/statehash_fields.h"
#include "core/window.h"
#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/bullet.h"
#include "game/field/hit.h"
#include "game/field/laser.h"
#include "game/player/player.h"

#include <cstring>
#include <new>

namespace chara {

namespace {

constexpr int kRivalFlightFile = 3;
constexpr int kFlightSpread = 60;
constexpr int kFlightBase = 70;
constexpr int kWrapSteps = 33;

Vec3Inf displayPoint(const Vec3Inf& p)
{
    return Vec3Inf{p.x * g_displayScale, p.y * g_displayScale, p.z};
}

// Finds the area's owner from the id itself: bit 16 is the side, so 0x10005 belongs to side 1. An
// id of 0 means no area, and one that is no longer found is passed over.
void markReports(int32_t id)
{
    if (!id)
        return;
    if (HitCtrlInf* owner = sideTaskRow((id >> 16) & 1)->hitCtrl)
        if (HitInf* a = owner->findHit(id))
            a->kind |= kHitReportsHit;
}

} // namespace

bool g_shapeFlightBadIndexLogged = false;

float leanTarget(int side)
{
    const PlayerInf* p = playerOf(side);
    // A sideways step of 0.1 or less either way counts as standing, and so does a missing player.
    const float step = p ? p->step[0] : 0.0f;
    if (step < -0.1f)
        return -kLeanAngle;
    if (step > 0.1f)
        return kLeanAngle;
    return 0.0f;
}

// Closes a tenth of the remaining gap on each call: from 0 towards 7 degrees it gives 0.7, then
// 1.33, so it slows down as it nears the goal.
float leanStep(float tilt, int side)
{
    return wrapAngle(tilt + (leanTarget(side) - tilt) * kLeanRate, kWrapSteps);
}

void startLean(AuraInf& a, float& tilt)
{
    if (PlayerInf* p = playerOf(a.side))
        a.motion.pos = p->pos;
    tilt = leanTarget(a.side);
    a.motion.angle = tilt;
    a.motion.speed = 0.0f;
    timerSet(a.timer, 0);
}

void stepLean(AuraInf& a, float& tilt)
{
    tilt = leanStep(tilt, a.side);
    if (PlayerInf* p = playerOf(a.side))
        a.motion.pos = p->pos;
    a.motion.angle = normalizeAngle(tilt);
}

// ---- shapes against the side ------------------------------------------------------

void cancelPolygon(int side, const Vec3Inf& centre, float r, float angle, int corners)
{
    SideTaskRow* row = sideTaskRow(side);
    if (row->bullet)
        row->bullet->cancelInPolygon(&centre, r, angle, corners, 0, 99999, 0);
    if (row->laser)
        row->laser->cancelInPolygon(&centre, r, angle, corners);
}

void addPolygonArea(int side, const Vec3Inf& centre, float r, float angle, int corners, int power)
{
    HitCtrlInf* h = sideTaskRow(side)->hitCtrl;
    if (!h)
        return;
    // Starts at 0 so that markReports does nothing if no id is written.
    int32_t id = 0;
    h->addPolygonHit(&id, r, centre, angle, corners, power);
    markReports(id);
}

// ---- the bomb frame ---------------------------------------------------------------

int ShapeBombInf::update()
{
    // Through the closing frames too.
    if (PlayerInf* p = playerOf(side))
        timerSet(p->invincibleTimer, kInvincibleFrames);
    // The motion goes first so that the shape drawn and tested in the base update uses this
    // frame's position.
    motion.updateVelocity();
    motion.applyVelocity();
    return CharaBombInf::update();
}

// ---- the flights ------------------------------------------------------------------

ShapeFlightInf::~ShapeFlightInf()
{
    // Needed because update can end a flight without deleting the sprite, when the round is over
    // or the index is bad.
    pooledSprite.deleteSprt();
}

Vec3Inf ShapeFlightInf::endPoint() const
{
    // The first three work words hold the bits of floats, written by init; copying bytes reads
    // them back without a numeric conversion.
    Vec3Inf v;
    std::memcpy(&v.x, &work[0], 4);
    std::memcpy(&v.y, &work[1], 4);
    std::memcpy(&v.z, &work[2], 4);
    return v;
}

int ShapeFlightInf::init(const EnemyParamInf* block)
{
    ExtraAttackBaseInf::init(block);
    // The draw is made unsigned before the remainder, which keeps the result from going negative:
    // 65535 leaves 15, for a flight of 85 frames.
    flightDuration =
        static_cast<int>(static_cast<uint16_t>(rand16(g_randGame)) % kFlightSpread) + kFlightBase;
    for (int i = 0; i < 3; ++i)
        work[3 + i] = launchWord(params, 3 + i);
    // The path is in 640 x 480 units whatever the screen mode; only the
    // sprite is placed at the display's scale.
    const Vec3Inf start = screenPointOf(side, params.pos);
    const Vec3Inf end =
        screenPointOf(1 - side, Vec3Inf{launchFloat(params, 3), launchFloat(params, 4), 0.0f});
    motion.pos = start;
    std::memcpy(&work[0], &end.x, 4);
    std::memcpy(&work[1], &end.y, 4);
    std::memcpy(&work[2], &end.z, 4);
    // Both draws are taken even when the block brings its own tangents.
    const float r1 = randSignedUnit(g_randGame);
    const float r2 = randSignedUnit(g_randGame);
    Vec3Inf t0{100.0f * r1, 200.0f, 0.0f};
    Vec3Inf t1{100.0f * r2, -300.0f, 0.0f};
    if (launchWord(params, kLaunchTangentsWord) != 0) {
        t0 = Vec3Inf{launchFloat(params, 6), launchFloat(params, 7), launchFloat(params, 8)};
        t1 = Vec3Inf{launchFloat(params, 9), launchFloat(params, 10), launchFloat(params, 11)};
    }
    interpStartHermiteVec3(interp, flightDuration, start, end, t0, t1);
    // The object's own sprite is neither run nor drawn: the pooled one shows it.
    sprite.freeExtra();
    sprite.zeroAll();
    sprite.initDefaults();
    sprite.owner = this;
    const Vec3Inf shown = displayPoint(start);
    // In the rival's list: the rival's manager owns the file.
    EnemyCtrlInf* m = sideTaskRow(1 - side)->enemyCtrl;
    // Without the rival's manager or the file, the flight runs its full time with nothing to show.
    // The side is switched before the sprite is created because it belongs to the rival.
    if (SprtGroupInf* file = m ? m->getAnmGroup(kRivalFlightFile) : nullptr) {
        setSprtSide(1 - side);
        file->createSprt(&pooledSprite, kind->script, &shown.x, 0.0f, -1, 0, nullptr);
    }
    if (kind->keepsSubIndex)
        subIndex = launchWord(params, kLaunchMarkerWord);
    return 0;
}

const char* ShapeFlightInf::landingSub() const
{
    // A single sub is used whatever the index says. With three subs, indexes 0 to 2 are valid, and
    // -1 or 3 gives null.
    if (kind->subCount == 1)
        return kind->subs[0];
    // The index comes with the launch block, which an enemy script can fill.
    if (subIndex < 0 || subIndex >= kind->subCount)
        return nullptr;
    return kind->subs[subIndex];
}

int ShapeFlightInf::update()
{
    motion.pos = interpStep(interp);
    // With a duration of 70, timer values up to 69 only move the sprite; at 70 the flight lands
    // and returns 1 on every path.
    if (timer.current < flightDuration) {
        pooledSprite.setEntityPos(displayPoint(motion.pos));
        timerTick(timer);
        return 0;
    }
    if (isRoundOver())
        return 1;
    const char* sub = landingSub();
    if (!sub) {
        if (!g_shapeFlightBadIndexLogged) {
            g_shapeFlightBadIndexLogged = true;
            logPrintf("extra attack: sub index %d has no enemy\r\n", static_cast<int>(subIndex));
        }
        return 1;
    }
    const int rival = 1 - side;
    setSprtSide(rival);
    if (EnemyCtrlInf* m = sideTaskRow(rival)->enemyCtrl) {
        EnemyParamInf b;
        b.clear();
        // The enemy takes field coordinates from the block, not motion.pos, which is in screen
        // coordinates. Its z comes from word 5, although the curve itself ends at z 0.
        b.pos = Vec3Inf{launchFloat(params, 3), launchFloat(params, 4), launchFloat(params, 5)};
        b.life = kind->life;
        m->createEnemy(sub, &b);
    }
    pooledSprite.deleteSprt();
    return 1;
}

void ShapeFlightInf::hashExtra(StateHash& h) const
{
    h.add(subIndex);
}

// ---- the controllers ----------------------------------------------------------------

namespace {

// Serves both controller classes, which do not derive from each other. The flight keeps a pointer
// to kind, so kind must outlive it. The result is 0 even when no flight was made, so callers
// cannot tell the cases apart.
int launchShapeFlight(const ShapeFlightKind& kind, const EnemyParamInf* block,
                      ExtraAttackCharaBaseInf& owner)
{
    if (isRoundOver())
        return 0;
    auto* o = new (std::nothrow) ShapeFlightInf(kind);
    if (!o)
        return 0;
    o->init(block);
    listPushFront(owner.objects, &o->link);
    return 0;
}

} // namespace

int ShapeControllerInf::launchFlight(const ShapeFlightKind& kind, const EnemyParamInf* block)
{
    return launchShapeFlight(kind, block, *this);
}

int ShapeControllerInf::setTarget(const Vec3Inf* pos)
{
    timerSet(skillTimer, 0);
    // A null position keeps the earlier target, but the pattern still restarts.
    if (pos)
        targetPoint = *pos;
    skillState = 10;
    return 0;
}

void ShapeControllerInf::hashExtra(StateHash& h) const
{
    h.add(skillState);
    h.add(launchCount);
    hashState(h, skillCountdown);
}

int BusyShapeControllerInf::launchFlight(const ShapeFlightKind& kind, const EnemyParamInf* block)
{
    return launchShapeFlight(kind, block, *this);
}

int BusyShapeControllerInf::setTarget(const Vec3Inf* pos)
{
    // A negative timer means that no pattern runs. A release during one is ignored and leaves its
    // target alone, yet still returns 0.
    if (skillBusy != 0 || skillTimer.current >= 0)
        return 0;
    timerSet(skillTimer, 0);
    if (pos)
        targetPoint = *pos;
    skillState = 10;
    return 0;
}

int BusyShapeControllerInf::launchSkill()
{
    // Only the busy word is checked, not the timer, so the skill can replace a release pattern
    // that is still running.
    if (skillBusy != 0)
        return -1;
    skillBusy = 1;
    timerSet(skillTimer, 0);
    skillState = 11;
    return 0;
}

void BusyShapeControllerInf::hashExtra(StateHash& h) const
{
    h.add(skillState);
    h.add(skillBusy);
    h.add(launchCount);
}

} // namespace chara
