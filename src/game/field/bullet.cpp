// The bullet pool: records, lists, firing patterns, the per-frame update and
// the draw groups.
#include "game/field/bullet.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtfuncs.h"
#include "game/field/bulletmsg.h"
#include "game/field/bulletpriv.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Bullets take their z from here; the shooter's own z only enters the aim calculation.
constexpr float kSpawnZ = 0.1f;
// Applied to the layer speed of shooters that allow it while the side's slowBulletFlag is set.
// baseSpeed keeps the value before slowing.
constexpr float kSlowBulletFactor = 0.85f;
// Step limit handed to wrapAngle(), so that a huge angle cannot keep a frame looping.
constexpr int kAngleSteps = 33;
constexpr uint32_t kDefaultCancelColour = 0xffd08080;
constexpr int kDefaultGrazeInterval = 120;
// Updates a new bullet gets before the bounds test applies to it, so one fired from outside the
// field has time to enter. Starting at 5, the sixth update is the first that can release it for
// being outside.
constexpr int kBoundsGrace = 5;
// Slot in g_sprtSelectFuncs that init() fills with bulletColourSprite and that each bullet sprite
// names as its selectFunc. Both uses must agree.
constexpr int kSelectBulletColour = 1;

// Asks for every cache line that [from, to) touches.
void prefetchLines(const void* from, const void* to)
{
    constexpr uintptr_t kLine = 64;
    const uintptr_t end = reinterpret_cast<uintptr_t>(to);
    for (uintptr_t a = reinterpret_cast<uintptr_t>(from) & ~(kLine - 1); a < end; a += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(a));
}
// Nested firing (bullets firing bullets, enemies made by bullets firing):
// deeper patterns fire nothing, so a list that fires itself at once ends.
constexpr int kMaxShootDepth = 8;

// Current nesting of shoot(). Its early returns all come before the increment, so each increment
// is matched by the decrement at the end.
int g_shootDepth = 0;

// Mode 1's cancel scripts by colour.
constexpr int32_t kCancelMode1[8] = {6, 10, 14, 18, 22, 26, 30, 36};
// Indexed by the mode minus 7.
constexpr int32_t kCancelMode7To10[4] = {263, 266, 269, 278};

bool isFinite(const Vec3Inf& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Brings an angle into [-pi, pi] as spawning does: two bounded passes.
float spawnAngle(float a)
{
    return wrapAngle(wrapAngle(a, kAngleSteps), kAngleSteps);
}

struct AimResult {
    float angle, speed;
};

// Angle and speed of bullet j of layer i by the aim mode.
AimResult aimPattern(const BulletShooter& e, int j, int i, float aim, float speed)
{
    const int n = e.countPerLayer, m = e.layerCount;
    const float a1 = e.angle1, a2 = e.angle2, s1 = e.speed1, s2 = e.speed2;
    const float ring = static_cast<float>(j) * kTwoPi / static_cast<float>(n);
    switch (e.aimMode) {
    case 0:
    case 1: {
        // A fan that fills outwards, with odd j on the negative side. Five bullets lie at 0, -1,
        // 1, -2 and 2 times angle2; four lie at 0.5, -0.5, 1.5 and -1.5 times, so an even fan
        // leaves its centre line open.
        const float k = n % 2 ? static_cast<float>((j + 1) / 2) : static_cast<float>(j / 2) + 0.5f;
        float offset = a2 * k;
        if (j % 2)
            offset = -offset;
        return {offset + a1 + (e.aimMode == 0 ? aim : 0.0f), speed};
    }
    case 2:
    case 3:
        // An even ring in which angle2 turns each further layer against the one before.
        return {ring + static_cast<float>(i) * a2 + a1 + (e.aimMode == 2 ? aim : 0.0f), speed};
    case 4:
    case 5:
        // The same ring turned by half a step, so the aimed direction falls into a gap. With 8
        // bullets the step is 45 degrees and the shift 22.5.
        return {kPi / static_cast<float>(n) + ring + static_cast<float>(i) * a2 + a1 +
                    (e.aimMode == 4 ? aim : 0.0f),
                speed};
    case 6:
        // Random directions within angle2 to either side of angle1; the speed still follows the
        // layer.
        return {a1 + a2 * randSignedUnit(g_randGame), speed};
    case 7:
        // Here speed2 is the width of the random range and not its end: 2 and 3 give speeds from 2
        // up to 5.
        return {ring + static_cast<float>(i) * a2 + a1, s1 + s2 * randUnit(g_randGame)};
    case 8: {
        // Angle first, then speed. Changing the order of the draws would change the pattern that a
        // given random state produces.
        const float r = randSignedUnit(g_randGame);
        const float u = randUnit(g_randGame);
        return {a1 + a2 * r, s1 + s2 * u};
    }
    case 9:
    case 10: {
        float offset;
        // The layers form the fan here, while each layer's bullets spread around the circle. An
        // odd layer count puts layer 0 on the centre; an even one straddles it.
        if (m % 2) {
            offset = ring + a2 * static_cast<float>((i + 1) / 2);
            // Mirrored layers share a speed. With 5 layers the rounded index is 0, 2, 2, 4, 4, so
            // speeds go from speed1 at the centre through the midpoint to speed2 outside. The test
            // for more than one layer avoids dividing by zero.
            if (m > 1)
                speed =
                    s1 + (s2 - s1) * static_cast<float>((i + 1) & ~1) / static_cast<float>(m - 1);
        } else {
            offset = ring + a2 * (static_cast<float>(i / 2) + 0.5f);
            if (m > 1)
                speed = s1 + (s2 - s1) * static_cast<float>(i & ~1) / static_cast<float>(m - 1);
        }
        if (i % 2)
            offset = -offset;
        return {offset + a1 + (e.aimMode == 9 ? aim : 0.0f), speed};
    }
    case 11: {
        // Bullet velocities lie on an ellipse with speed1 along x and speed2 along y. angle1 is
        // added after the direction is found, so it turns the whole ellipse without changing its
        // shape.
        const float vx = std::cos(ring) * s1, vy = std::sin(ring) * s2;
        return {atan2Float(vy, vx) + a1, std::sqrt(vx * vx + vy * vy)};
    }
    case 12: {
        // Starts half a step in. The speed falls with the vertical share of the direction: with
        // speed2 at 0.5, a bullet going straight up or down has half the speed and a sideways one
        // keeps all of it.
        const float t = (static_cast<float>(j) * kTwoPi + kPi) / static_cast<float>(n);
        return {t + a1, speed * (1.0f - s2 * std::fabs(std::sin(t)))};
    }
    default:
        return {0.0f, speed};
    }
}

} // namespace

// --- Shared helpers of the bullet files ------------------------------------------

void logBulletLookOnce(int type, int colour)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        logError(kMsgBulletLook, type, colour);
    }
}

// The cancel script a type's cancel mode gives; `modes` is the highest mode
// the caller's switch covers (others leave `current`).
int32_t cancelScriptOfMode(const BulletTypeTable& t, int colour, int modes, int32_t current)
{
    const int mode = t.cancelMode;
    // Lets callers that handle fewer modes share the table: setType() covers modes up to 6, so for
    // modes 7 to 10 the bullet keeps the cancel script it had.
    if (mode > modes)
        return current;
    switch (mode) {
    case 0:
        // Two scripts per colour, starting at 6: colour 3 gives 12.
        return colour * 2 + 6;
    case 1:
        return colour >= 0 && colour < 8 ? kCancelMode1[colour] : 0;
    case 2:
        return -1;
    case 3:
        return 18;
    case 4:
        return 8;
    case 5:
        return 14;
    case 6:
        return colour >= 0 && colour < BulletTypeTable::kColours ? t.colours[colour].cancelScript
                                                                 : 0;
    case 7:
    case 8:
    case 9:
    case 10:
        return kCancelMode7To10[mode - 7];
    default:
        return current;
    }
}

// True once the whole sprite has left the field; one that just touches an edge already counts as
// outside. The top limit is a parameter because it need not be the field's own edge.
bool outsideField(float x, float y, float halfW, float halfH, float top)
{
    return x + halfW <= -kFieldHalfWidth || x - halfW >= kFieldHalfWidth || y + halfH <= top ||
           y - halfH >= kFieldHeight;
}

// --- BulletShooter -------------------------------------------------------------------------

void BulletShooter::clear()
{
    *this = BulletShooter{};
    speed1 = 2.0f;
    countPerLayer = 1;
    layerCount = 1;
    shotSound = 21;
    secondSound = 38;
    flags = 0x23;
}

// --- The pool ------------------------------------------------------------------------------

BulletInf::BulletInf()
    : first(records), groupFirst{}, groupLast{}, liveCount(0), exclusionRadiusSq(0.0f),
      bounceWidth(0.0f), bounceHeight(0.0f), cancelSprts{}, frameCounter(0), rewardedCancels(0),
      areaCancels(0), poolWords{}, bulletFile(nullptr), side(0), row(nullptr)
{
    for (BulletDataInf& b : records) {
        // Needed beside clearBulletRecord(), which leaves the embedded sprite untouched. The free
        // list stays empty until init() succeeds, so nothing can spawn before then.
        b.sprt.zeroAll();
        clearBulletRecord(&b);
    }
    freeList.init();
    activeList.init();
}

// Returns null both when memory runs out and when init() fails, and deletes the half-made pool in
// the second case. The destructor copes with that because row and bulletFile start as null.
BulletInf* BulletInf::create(int side)
{
    BulletInf* t = new (std::nothrow) BulletInf;
    if (!t)
        return nullptr;
    if (t->init(side) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

int BulletInf::init(int s)
{
    bulletFile = loadAnimAnyThread(kBulletFileSlot, "bullet.anm");
    if (!bulletFile) {
        // No game can start without the bullets' sprites.
        logError(kMsgBulletFileMissing);
        return -1;
    }
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    row->bullet = this;
    setSprtSide(side);
    g_sprtSelectFuncs[kSelectBulletColour] = bulletColourSprite;
    // Records the end marker by its state. clearBulletRecord() wipes it, so reset() has to set it
    // again.
    records[kSentinel].state = kBulletSentinel;
    calcNode = newCalcNode(&BulletInf::calc, kCalcBullet, this);
    drawNode = newDrawNode(&BulletInf::draw, kDrawBullet, this);
    buildFreeList();
    return 0;
}

BulletInf::~BulletInf()
{
    // The row may already point to another pool, so it is cleared only if it still names this one.
    // The sprite file gets the same kind of check below.
    if (row && row->bullet == this)
        row->bullet = nullptr;
    if (g_sprtCtrl && bulletFile && g_sprtCtrl->group(kBulletFileSlot) == bulletFile)
        g_sprtCtrl->deleteSprtsOfGroup(bulletFile);
    for (BulletDataInf& b : records)
        b.sprt.freeExtra();
}

// Puts records 0 to kBullets - 1 on the free list, and no others. Each goes to the front, so the
// highest index is handed out first. The list must be empty beforehand, as the links are
// overwritten without being unlinked.
void BulletInf::buildFreeList()
{
    for (int i = 0; i < kBullets; ++i) {
        BulletDataInf& b = records[i];
        b.link = ListLinkInf{};
        b.link.node = &b;
        b.index = i;
        listPushFront(freeList, &b.link);
    }
}

// Returns the pool to its state before the first shot. The file's sprites are deleted first,
// because the loop then wipes the ids that refer to them; the lists are rebuilt after it, because
// the loop also resets every link.
void BulletInf::reset()
{
    if (g_sprtCtrl && bulletFile)
        g_sprtCtrl->deleteSprtsOfGroup(bulletFile);
    for (int i = 0; i < kRecords; ++i) {
        records[i].sprt.freeExtra();
        records[i].sprt.zeroAll();
        clearBulletRecord(&records[i]);
        // Clearing has zeroed the index, so it is written back, also for records that
        // buildFreeList() does not cover.
        records[i].index = i;
        cancelSprts[i] = SprtID{};
    }
    records[kSentinel].state = kBulletSentinel;
    freeList.init();
    buildFreeList();
    activeList.init();
    bounceWidth = bounceHeight = 0.0f;
    rewardedCancels = 0;
    for (int32_t& w : poolWords)
        w = 0;
    for (int g = 0; g < kDrawGroups; ++g)
        groupFirst[g] = groupLast[g] = nullptr;
    liveCount = 0;
}

void BulletInf::setAuxFloats(float width, float height)
{
    bounceWidth = width;
    bounceHeight = height;
}

BulletInf* sideBullets(int side)
{
    return sideTaskRow(side)->bullet;
}

// --- Records ---------------------------------------------------------------------------------

void clearBulletRecord(BulletDataInf* b)
{
    // Everything but the embedded sprite: the words from pos up to it (the
    // extra sprite's id among them is zero either way) and all after it.
    b->link = ListLinkInf{};
    b->link.node = b;
    b->flags = 0;
    b->immuneFrames = 0;
    b->extraSprt = SprtID{};
    char* base = reinterpret_cast<char*>(b);
    char* from = reinterpret_cast<char*>(&b->pos);
    char* sprite = reinterpret_cast<char*>(&b->sprt);
    char* after = reinterpret_cast<char*>(&b->sprt + 1);
    std::memset(from, 0, static_cast<size_t>(sprite - from));
    std::memset(after, 0, sizeof(BulletDataInf) - static_cast<size_t>(after - base));
}

BulletInf* BulletDataInf::pool() const
{
    return row ? row->bullet : nullptr;
}

void BulletDataInf::release()
{
    // A free record is already in the free list; releasing it again would disturb that list, so
    // repeated calls do nothing.
    if (state == kBulletFree)
        return;
    BulletInf* p = pool();
    // The record moves from the active list to the front of the free list, so it is the next one
    // to be reused. The embedded sprite is left as it is and is freed by applyTypeLook() at the
    // next spawn.
    listUnlink(&link);
    if (p)
        listPushFront(p->freeList, &link);
    state = kBulletFree;
    timerSet(age, 0);
    timerSet(frameTimer, 0);
    timerSet(grazeRepeat, 0);
    timerSet(grazeStreak, 0);
    timerSet(noGraze, 0);
    // The updated-this-frame mark goes too: a record released by its own
    // update would otherwise skip the first update of its next bullet.
    flags &= ~(kBulletLive | kBulletScaled | kBulletFrozen | kBulletUpdated);
    lastEnemyId = 0;
    releaseWord = 0;
    extraSprt.deleteSprt();
}

bool BulletDataInf::frameSize(float* w, float* h)
{
    const SprtDataInf* d = sprt.getSpriteData();
    // Without sprite data the two sizes are not written, so callers must check the result before
    // using them. update() skips wrapping and the bounds test in that case.
    if (!d)
        return false;
    *w = d->width * scale;
    *h = d->height * scale;
    return true;
}

// --- Firing ----------------------------------------------------------------------------------

int BulletInf::shoot(const BulletShooter* e)
{
    if (!e)
        return 0;
    if (!isBulletLook(e->type, e->colour)) {
        logBulletLookOnce(e->type, e->colour);
        return 0;
    }
    // Depths 0 to 7 fire, which allows eight nested patterns; a ninth is dropped and logged once.
    if (g_shootDepth >= kMaxShootDepth) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            logError(kMsgBulletFireDepth, kMaxShootDepth);
        }
        return 0;
    }
    ++g_shootDepth;
    const Vec3Inf at{e->x, e->y, e->z};
    // Taken once for the whole pattern, so all its bullets share one aim. Without a player they
    // aim along positive y.
    const float aim = row && row->player ? row->player->aimAngleFrom(&at) : kHalfPi;
    // Every bullet of one pattern starts at the same point, so once the
    // exclusion radius has released as many as the pool holds, it would
    // release the rest too.
    int excluded = 0;
    bool full = false;
    for (int i = 0; i < e->layerCount && !full && excluded < kBullets; ++i) {
        for (int j = 0; j < e->countPerLayer; ++j) {
            const int r = spawnOne(e, j, i, aim);
            if (r == 1) {
                full = true;
                break;
            }
            // Excluded bullets go back to the free list, so the pool never runs empty on them and
            // this count has to end the loops instead.
            if (r < 0 && ++excluded >= kBullets)
                break;
        }
    }
    // Played once per pattern, whether or not a bullet was spawned.
    if (e->flags & kShooterPlaysSound)
        g_soundCtrl.playSEAtX(e->shotSound, e->x);
    --g_shootDepth;
    return 0;
}

// Takes a record from the free list and sets up bullet j of layer i. Returns 0 when it flies, 1
// when the pool is empty, which ends the pattern, and -1 when the exclusion radius swallowed it,
// which does not.
int BulletInf::spawnOne(const BulletShooter* e, int j, int i, float aim)
{
    ListLinkInf* l = freeList.head.next;
    if (!l)
        return 1;
    listUnlink(l);
    listPushFront(activeList, l);
    BulletDataInf* b = static_cast<BulletDataInf*>(l->node);
    b->side = side;
    b->row = row;
    b->timeScale[0].scale = b->timeScale[1].scale = 1.0f;

    const int m = e->layerCount;
    float layerSpeed = e->speed1;
    // Evenly spaced from speed1 to speed2: with 4 and 1 over four layers the speeds are 4, 3, 2
    // and 1. A single layer keeps speed1, and skipping the formula avoids a division by zero.
    if (m >= 2)
        layerSpeed =
            e->speed1 - (e->speed1 - e->speed2) * static_cast<float>(i) / static_cast<float>(m - 1);
    b->baseSpeed = layerSpeed;
    if (e->slowAllowed && row && row->status && row->status->slowBulletFlag)
        layerSpeed *= kSlowBulletFactor;
    const AimResult ar = aimPattern(*e, j, i, aim, layerSpeed);
    b->angle = spawnAngle(ar.angle);
    b->speed = ar.speed;

    b->pos = Vec3Inf{e->x, e->y, kSpawnZ};
    b->flags |= kBulletLive;
    b->state = kBulletFlying;
    timerSet(b->age, 0);
    timerSet(b->frameTimer, 0);
    b->immuneFrames = 0;
    b->scale = 1.0f;
    b->scaleInterp.clear();

    // Bullets that would start too close to the player are given back before their look and
    // behaviours are set up. The record already counts as flying here, so release() does not take
    // it for a free one.
    if (exclusionRadiusSq > 0.0f && row && row->player) {
        const float dx = b->pos.x - row->player->pos.x, dy = b->pos.y - row->player->pos.y;
        if (dx * dx + dy * dy < exclusionRadiusSq) {
            b->release();
            return -1;
        }
    }

    // Needed before the appear step below, which moves the bullet back along its velocity.
    b->setVelocityFromAngle();
    b->type = e->type;
    b->colour = e->colour;
    b->typeRecord = bulletTypeRecord(e->type);
    b->flags = (b->flags & ~(kBulletFlag4 | kBulletReleaseNext)) | kBulletCollides;
    b->lastEnemyId = 0;
    b->grazeInterval = kDefaultGrazeInterval;
    timerSet(b->grazeRepeat, 0);
    timerSet(b->grazeStreak, 0);
    timerSet(b->noGraze, 0);
    b->grazeAllowance = 1;
    b->spawnWord = 0;
    b->jumpCounter = 0;

    // Rebuilds the sprite from nothing, so it has to come before the interrupts set below, which
    // would otherwise be lost.
    b->applyTypeLook(kLookFromShooter);
    b->exSound = e->secondSound;
    b->boundsGrace = kBoundsGrace;
    b->shooterFlags = e->flags;
    b->exMask[0] = b->exMask[1] = 0;
    b->exIndex = e->firstEx;
    // Each bullet works through its own copy of the behaviour list, so the shooter can change or
    // go away afterwards.
    std::memcpy(b->ex, e->ex, sizeof b->ex);

    const bool appears = e->firstEx >= 0 && e->firstEx < BulletDataInf::kExCount &&
                         b->ex[e->firstEx].kind == kExAppear;
    if (appears) {
        const BulletExInf& x = b->ex[e->firstEx];
        if (x.a != 1)
            b->sprt.setInterrupt(x.a + 7);
        b->state = kBulletAppearing;
        // Starts four frames of travel behind the firing point. Appearing bullets move half a step
        // per update, so after eight of them the bullet reaches that point: at speed 2 it starts 8
        // units back and gains 1 each time.
        b->pos = vec3Sub(b->pos, vec3Scale(b->velocity, 4.0f));
        // The appear entry has been used here, so the chain continues with the next one.
        ++b->exIndex;
    } else {
        b->sprt.setInterrupt(2);
    }
    b->exBudget = kExEntriesPerUpdate;
    b->runExChain();
    b->sprt.update();
    return 0;
}

// Steps 8 and 9 of a spawn, of setType and of the change-look behaviour.
void BulletDataInf::applyTypeLook(int from)
{
    const BulletTypeTable& t = *typeRecord;
    hitWidth = hitHeight = t.hitSize;
    drawGroup = t.drawGroup;
    BulletInf* p = pool();
    SprtGroupInf* file = p ? p->bulletFile : nullptr;
    // Extra data is freed before the sprite is zeroed, since zeroing would lose the only reference
    // to it.
    sprt.freeExtra();
    sprt.zeroAll();
    sprt.initDefaults();
    sprt.selectFunc = kSelectBulletColour;
    sprt.owner = this;
    sprt.side = static_cast<uint8_t>(side);
    if (file)
        file->restartSprt(&sprt, t.script);
    else
        sprt.offset = -1;
    // A missing script leaves the instance zeroed.
    sprt.owner = this;
    // Owner and select function are set a second time because restarting the script may have wiped
    // them; bulletColourSprite is reached through this index.
    sprt.selectFunc = kSelectBulletColour;
    flags |= kBulletRound;
    sprt.originMode = 1;
    extraSprt.deleteSprt();
    if (t.extraScript && file)
        file->createSprtEx(&extraSprt, t.extraScript, &pos.x, 0.0f, -1, nullptr);

    switch (from) {
    case kLookFromShooter:
        cancelColour = kDefaultCancelColour;
        cancelScript = cancelScriptOfMode(t, colour, 10, -1);
        // The colour index is not checked here. It relies on the isBulletLook() test that shoot()
        // and setType() make first.
        if (t.cancelMode == 6)
            cancelColour = t.colours[colour].tint;
        cancelEffect = 0;
        break;
    case kLookFromSetType:
        cancelColour = kDefaultCancelColour;
        cancelScript = cancelScriptOfMode(t, colour, 6, cancelScript);
        cancelEffect = 0;
        break;
    // The change-look behaviour keeps the bullet's cancel colour and cancel effect; the other two
    // ways in reset them.
    default:
        cancelScript = cancelScriptOfMode(t, colour, 10, cancelScript);
        break;
    }
}

void BulletDataInf::setType(int newType, int newColour)
{
    // An invalid look leaves the bullet exactly as it was. The new type record has to be in place
    // before applyTypeLook(), which reads it.
    if (!isBulletLook(newType, newColour)) {
        logBulletLookOnce(newType, newColour);
        return;
    }
    type = static_cast<int16_t>(newType);
    colour = static_cast<int16_t>(newColour);
    typeRecord = bulletTypeRecord(newType);
    applyTypeLook(kLookFromSetType);
}

void BulletDataInf::move(float step)
{
    pos.x += velocity.x * step;
    pos.y += velocity.y * step;
    pos.z += velocity.z * step;
}

// velocity is derived from angle and speed, so code that changes either must call this for the
// change to take effect. The z motion is dropped.
void BulletDataInf::setVelocityFromAngle()
{
    velocity.x = std::cos(angle) * speed;
    velocity.y = std::sin(angle) * speed;
    velocity.z = 0.0f;
}

// --- The per-frame update ----------------------------------------------------------------------

namespace {

// Puts the game speed back on every way out of an update.
struct GameSpeedGuard {
    float saved = g_gameSpeed;
    ~GameSpeedGuard() { g_gameSpeed = saved; }
};

} // namespace

// Advances the bullet by one frame. Returns -1 when it was released, after which the caller must
// not go on with the record, and 0 otherwise.
int BulletDataInf::update()
{
    // Tells calcOne() that this bullet has had its update, so one updated earlier in the same
    // frame is not advanced twice.
    flags |= kBulletUpdated;
    timerTick(frameTimer);
    if (flags & kBulletReleaseNext) {
        release();
        return -1;
    }
    GameSpeedGuard guard;
    exBudget = kExEntriesPerUpdate;
    const bool frozen = (flags & kBulletFrozen) != 0;
    // Lowers the global speed for this bullet alone, so that movement and whatever else reads it
    // follow the bullet's own time. Both scales multiply: 0.5 and 0.5 give a quarter of the speed.
    if (state != kBulletAppearing && state != kBulletHit && state != kBulletCancelling && !frozen)
        g_gameSpeed = guard.saved * timeScale[0].scale * timeScale[1].scale;

    if (exActive(kExScale)) {
        scale = interpStep(scaleInterp);
        if (scaleInterp.duration == 0) {
            setExActive(kExScale, false);
            // The flag goes only if scaling ended at exactly 1. Any other final size still has to
            // be written to the sprite in draw().
            if (scale == 1.0f)
                flags &= ~kBulletScaled;
        }
    }

    switch (state) {
    case kBulletAppearing:
        move(0.5f);
        timeScale[0].scale = timeScale[1].scale = 1.0f;
        g_gameSpeed = 1.0f;
        // The sprite script ends the appearance by setting this variable. The bullet then runs the
        // flying case in the same update, so in that frame it makes both moves.
        if (sprt.vars.i[0] == 0)
            break;
        state = kBulletFlying;
        [[fallthrough]];
    case kBulletFlying:
        runExLoop();
        // Tested again and not taken from the earlier copy, because the behaviours just run may
        // have frozen the bullet.
        if (!(flags & kBulletFrozen))
            move(g_gameSpeed);
        break;
    case kBulletHit:
        timeScale[0].scale = timeScale[1].scale = 1.0f;
        g_gameSpeed = 1.0f;
        move(0.5f);
        break;
    case kBulletCancelling:
        timeScale[0].scale = timeScale[1].scale = 1.0f;
        g_gameSpeed = 1.0f;
        break;
    default:
        break;
    }

    // Out of play. A position that is not a number never tests as outside,
    // so it counts as out of play at once.
    if (!isFinite(pos)) {
        release();
        return -1;
    }
    float w, h;
    if (frameSize(&w, &h)) {
        // Wrapping comes before the bounds test, so a bullet it brings back to the other side is
        // not released for having left.
        if (exActive(kExWrap) && stepWrap())
            setExActive(kExWrap, false);
        if (!exActive(kExStayOutside) && boundsGrace <= 0 &&
            outsideField(pos.x, pos.y, w / 2, h / 2, kReleaseTop)) {
            release();
            return -1;
        }
    }
    if (immuneFrames > 0)
        --immuneFrames;
    if (boundsGrace > 0)
        --boundsGrace;
    // A frozen bullet's sprite script stands still too, so it cannot end and release the bullet.
    if (!(flags & kBulletFrozen)) {
        // A script that ended (now or at the cancel's tick) releases the bullet.
        if (sprt.update() == 1 || sprt.offset < 0) {
            release();
            return -1;
        }
    }
    return 0;
}

// --- The chain nodes ---------------------------------------------------------------------------

void BulletInf::appendToDrawGroup(BulletDataInf* b)
{
    const int g = b->drawGroup;
    b->drawNext = nullptr;
    if (groupLast[g])
        groupLast[g]->drawNext = b;
    else
        groupFirst[g] = b;
    groupLast[g] = b;
}

// One bullet's share of the frame. A held bullet is neither updated nor tested against the player,
// but it is still listed for drawing, counted and aged.
void BulletInf::calcOne(BulletDataInf* b, bool held)
{
    if (!held) {
        // A nonzero result means the record was released, so it must not reach the draw list or
        // the count.
        if (!(b->flags & kBulletUpdated) && b->update() != 0)
            return;
        if (SprtInf* x = b->extraSprt ? b->extraSprt.get() : nullptr)
            x->entityPos = b->pos;
        // Bullets still appearing are tested once a frame too, whatever
        // their age: a second test would tick their graze timers twice.
        if (!(b->flags & kBulletFrozen) &&
            (b->state == kBulletFlying || b->state == kBulletAppearing))
            b->collidePlayer();
        // Cleared only after use, so the mark lasts from the update to this point and the next
        // frame starts afresh.
        b->flags &= ~kBulletUpdated;
    }
    // Frozen bullets are left out of the drawing but still count as live and grow older.
    if (!(b->flags & kBulletFrozen))
        appendToDrawGroup(b);
    ++liveCount;
    b->age.speedIndex = 0;
    timerTick(b->age);
}

// Issues cache hints for the next two bullets and changes no state, so leaving it out would affect
// speed and not results.
void BulletInf::prefetchUpcoming() const
{
    const ListLinkInf* l = activeList.upcoming();
    if (!l)
        return;
    // Records from their links by address alone: loading a link's node
    // would wait for the very line asked for.
    const char* link0 = reinterpret_cast<const char*>(&records[0].link);
    const char* rec0 = reinterpret_cast<const char*>(&records[0]);
    auto recordOf = [&](const ListLinkInf* k) {
        return reinterpret_cast<const BulletDataInf*>(reinterpret_cast<const char*>(k) -
                                                      (link0 - rec0));
    };
    // The next bullet's leading words were asked for a bullet ago: its
    // behaviour index is at hand, so ask for the entry the chain reads, and
    // for the sprite's tick words (from its colour mode to the position it
    // follows).
    const BulletDataInf* b = recordOf(l);
    const int i = b->exIndex;
    // The index can lie outside the list, for instance when a shooter has no behaviours, so it is
    // checked before an address is formed.
    if (i >= 0 && i < BulletDataInf::kExCount)
        __builtin_prefetch(&b->ex[i].kind);
    const SprtInf& s = b->sprt;
    prefetchLines(&s.colorMode, &s.posParent + 1);
    // The leading per-frame words of the bullet after it, a bullet early.
    if (const ListLinkInf* n = l->next) {
        const BulletDataInf* c = recordOf(n);
        prefetchLines(c, &c->grazeRepeat);
    }
}

int BulletInf::calc(void* owner)
{
    BulletInf* t = static_cast<BulletInf*>(owner);
    // With this flag the frame is skipped before the draw lists are cleared, so draw() can still
    // show the bullets of the last frame. kPlayBulletsHeld below instead rebuilds the lists
    // without moving anything.
    if (anyPlayFlag(kPlayHoldsBullets))
        return 1;
    ++t->frameCounter;
    setSprtSide(t->side);
    // The lists are rebuilt in every calc(), and this must happen before the loop: old heads could
    // lead to records released since.
    for (int g = 0; g < kDrawGroups; ++g)
        t->groupFirst[g] = t->groupLast[g] = nullptr;
    t->liveCount = 0;
    const bool held = anyPlayFlag(kPlayBulletsHeld);
    for (BulletDataInf* b = t->iterFirst(); b; b = t->iterNext()) {
        t->prefetchUpcoming();
        t->calcOne(b, held);
    }
    t->iterEnd();
    return 1;
}

int BulletInf::draw(void* owner)
{
    BulletInf* t = static_cast<BulletInf*>(owner);
    if (anyPlayFlag(kPlayHoldsDrawing) || !g_sprtCtrl)
        return 1;
    // Layer 12's set-up: the side's playfield view without fog.
    g_sprtCtrl->setupLayerView(12, t->side);
    // Groups are drawn in ascending order, so drawGroup sets which bullets come later and thus
    // over the others.
    for (int g = 0; g < kDrawGroups; ++g) {
        for (BulletDataInf* b = t->groupFirst[g]; b; b = b->drawNext) {
            SprtInf& s = b->sprt;
            s.entityPos = b->pos;
            if (s.userByte) {
                // The quarter turn means that a bullet travelling along negative y, at minus 90
                // degrees, is drawn unrotated. Sprites with a zero userByte keep the rotation
                // their script gives them.
                s.rotation.z = wrapAngle(b->angle + kHalfPi, kAngleSteps);
                s.rotationChanged = 1;
            }
            if (b->flags & kBulletScaled) {
                s.scale = Vec2Inf{b->scale, b->scale};
                s.scaleChanged = 1;
            }
            g_sprtCtrl->drawSprt(&s);
        }
    }
    return 1;
}
