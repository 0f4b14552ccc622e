// The laser manager of a side, what every laser kind shares (the ex loop and
// reader rows, the player test of one box, sampling and cancel effects) and
// the inert beam records.
#include "game/field/laser.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/playflags.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/bulletmsg.h"
#include "game/field/lasermsg.h"
#include "game/field/laserpriv.h"
#include "game/player/aura.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace laserimpl;

namespace {

// Turns a field x into the pan value for playSE: x 96 gives 500 and x -192 gives -1000. The cast
// at the call drops the fraction.
constexpr float kExSoundPanScale = 5.2083335f;
// A pass of the ex loop needs a behaviour that ended; each start costs one
// entry of the frame's allowance, and every slot can end once more.
constexpr int kMaxLoopPasses = kExEntriesPerUpdate + LaserDataInf::kExCount + 2;

// One row of the ex loop's table. A null step means that runExLoop picks the routine itself, from
// the mode stored in the behaviour's slot.
struct StepEntry {
    uint32_t kind;
    int (LaserDataInf::*step)();
};

// Puts the game speed back on every way out of a pass.
struct GameSpeedGuard {
    float saved = g_gameSpeed;
    ~GameSpeedGuard() { g_gameSpeed = saved; }
};

// The flag is shared by all kinds and looks, so just the first bad look of a run is logged; later
// ones are refused silently.
void logLookOnce(int kind, int type, int colour)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        logError(kMsgLaserLook, kind, type, colour);
    }
}

// Whether a record can make a laser: its type and colour index the type
// table, a curved one has 2 to 512 points.
bool recordValid(int kind, const void* record)
{
    int type = 0, colour = 0;
    switch (kind) {
    case kLaserLine: {
        const auto* p = static_cast<const LaserLineParams*>(record);
        type = p->type;
        colour = p->colour;
        break;
    }
    case kLaserInfinite: {
        const auto* p = static_cast<const LaserInfiniteParams*>(record);
        type = p->type;
        colour = p->colour;
        break;
    }
    case kLaserCurve: {
        const auto* p = static_cast<const LaserCurveParams*>(record);
        // The point count is tested before anything is allocated. A record with 1 or 513 points
        // makes no laser, and the first such count is logged.
        if (p->points < 2 || p->points > LaserCurveParams::kMaxPoints) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                logError(kMsgLaserPoints, p->points);
            }
            return false;
        }
        type = p->type;
        colour = p->colour;
        break;
    }
    // Kinds without a case here, the beam among them, pass with no test of their look.
    default:
        return true;
    }
    if (isBulletLook(type, colour))
        return true;
    logLookOnce(kind, type, colour);
    return false;
}

// Allocation does not throw, so null means either an unknown kind or no memory. The caller owns
// the object until it is linked into a manager.
LaserDataInf* makeLaser(int kind)
{
    switch (kind) {
    case kLaserLine:
        return new (std::nothrow) LaserLineInf;
    case kLaserInfinite:
        return new (std::nothrow) LaserInfiniteInf;
    case kLaserCurve:
        return new (std::nothrow) LaserCurveInf;
    case kLaserBeam:
        return new (std::nothrow) LaserBeamInf;
    default:
        return nullptr;
    }
}

} // namespace

// Gives 0, the same answer as a failed spawn, when the side has no row or no laser manager.
int32_t laserimpl::spawnOnSide(const SideTaskRow* row, int kind, const void* record)
{
    return row && row->laser ? row->laser->spawn(kind, record) : 0;
}

// --- Records
// ---------------------------------------------------------------------------------------

void initLaserLineParams(LaserLineParams* p)
{
    *p = LaserLineParams{};
}

void initLaserInfiniteParams(LaserInfiniteParams* p)
{
    *p = LaserInfiniteParams{};
    p->growthSpeed = 8.0f;
}

void initLaserCurveParams(LaserCurveParams* p)
{
    *p = LaserCurveParams{};
}

void initLaserBeamParams(LaserBeamParams* p)
{
    *p = LaserBeamParams{};
}

// --- The manager
// -----------------------------------------------------------------------------------

LaserInf::LaserInf()
    : count(0), lastId(kFirstId), laserFile(nullptr), measureTotal(0), side(0), row(nullptr)
{
    list.init();
}

// The sprite file is loaded before anything is registered. If that fails, the manager is deleted
// while it has no nodes and the row's laser pointer is still untouched. The row gets the pointer
// only after both nodes exist.
LaserInf* LaserInf::create(int s)
{
    LaserInf* t = new (std::nothrow) LaserInf;
    if (!t)
        return nullptr;
    t->laserFile = loadAnimAnyThread(kLaserFileSlot, "bullet.anm");
    if (!t->laserFile) {
        logPrintf(kMsgBulletFileMissing);
        delete t;
        return nullptr;
    }
    // These table entries are global and not per side. Each manager writes the same two functions,
    // so creating the second side's manager changes nothing for the first.
    g_sprtSelectFuncs[kSelectLaserType] = laserTypeSprite;
    g_sprtSelectFuncs[kSelectLaserColour] = laserColourSprite;
    t->calcNode = newCalcNode(&LaserInf::calc, kCalcLaser, t);
    t->drawNode = newDrawNode(&LaserInf::draw, kDrawLaser, t);
    t->side = s != 0 ? 1 : 0;
    t->row = sideTaskRow(t->side);
    t->row->laser = t;
    t->list.init();
    return t;
}

LaserInf::~LaserInf()
{
    // The base removes the nodes; the row's slot stays for whoever deletes
    // the manager to clear.
    deleteAllLasers();
}

LaserInf* sideLasers(int side)
{
    return sideTaskRow(side)->laser;
}

// lastId starts at kFirstId and is raised before it is returned, so a new manager's first laser
// gets kFirstId + 1; kFirstId itself comes up only after the wrap. Ids still held by live lasers
// are not looked for.
int32_t LaserInf::nextId()
{
    // Counts up to the largest id and starts again at the first.
    lastId = lastId >= 0x7fffffff || lastId < kFirstId ? kFirstId : lastId + 1;
    return lastId;
}

// Returns the new id, or 0 when the side is full, the kind is out of range, the record is null or
// invalid, or memory runs out. A refused request uses up no id.
int32_t LaserInf::spawn(int kind, const void* record)
{
    if (count >= kMaxLasers || kind < kLaserLine || kind > kLaserBeam || !record)
        return 0;
    if (!recordValid(kind, record))
        return 0;
    LaserDataInf* l = makeLaser(kind);
    if (!l)
        return 0;
    const int32_t id = nextId();
    // The id is set before init because init may replace it: a beam takes scriptId from its own
    // record.
    l->scriptId = id;
    // Linking comes before init, so the laser is already counted and can be found in the list
    // while init runs.
    linkLaser(l);
    l->init(record);
    return id;
}

// New lasers go to the front of the list, so if kExRelabel has given several the same id, the
// newest one is found. The walk follows the links directly and does not use iterFirst or iterNext.
LaserDataInf* LaserInf::findLaser(int32_t id)
{
    for (ListLinkInf* k = list.head.next; k; k = k->next) {
        LaserDataInf* l = static_cast<LaserDataInf*>(k->node);
        if (l->scriptId == id)
            return l;
    }
    return nullptr;
}

void LaserInf::linkLaser(LaserDataInf* l)
{
    // The node must hold a LaserDataInf pointer and not one to the derived class, because every
    // walk casts it straight back to that type.
    l->link.node = l;
    listPushFront(list, &l->link);
    ++count;
}

void LaserInf::unlinkLaser(LaserDataInf* l)
{
    listUnlink(&l->link);
    --count;
}

// release runs while the laser is still linked, and unlinking must come before delete because the
// link is part of the object.
void LaserInf::removeLaser(LaserDataInf* l)
{
    l->release();
    unlinkLaser(l);
    delete l;
}

// Takes the head again on each turn, so no pointer into a deleted laser is ever followed. Unlike
// removeLaser it does not call release, and it clears the count once at the end.
void LaserInf::deleteAllLasers()
{
    while (ListLinkInf* k = list.head.next) {
        LaserDataInf* l = static_cast<LaserDataInf*>(k->node);
        listUnlink(k);
        delete l;
    }
    count = 0;
}

// Runs the query on each unfinished laser with the side's sprite scope set, and adds up the
// results. With onlyStepped, lasers that have not yet come through a full pass of update are left
// out, since that is where kLaserStepped is set.
template <typename Query> int LaserInf::sumOver(bool onlyStepped, Query query)
{
    SprtSideScope scope(side);
    int sum = 0;
    for (LaserDataInf* l = iterFirst(); l; l = iterNext())
        if (l->state != kLaserFinished && (!onlyStepped || (l->flags & kLaserStepped)))
            sum += query(l);
    iterEnd();
    return sum;
}

// Unlike the other area cancels, which pass a fixed 1, this one lets the caller choose the immune
// argument.
int LaserInf::cancelInCircle(const Vec3Inf* centre, float radius, int immune)
{
    return sumOver(false,
                   [&](LaserDataInf* l) { return l->cancelInCircle(centre, radius, 0, immune); });
}

// The one area cancel that skips lasers which have not been stepped yet, so a laser spawned since
// the last update is not touched by it.
int LaserInf::cancelInRect(const Vec3Inf* centre, const Vec3Inf* size, float angle)
{
    return sumOver(true,
                   [&](LaserDataInf* l) { return l->cancelInRect(centre, size, angle, 0, 1); });
}

int LaserInf::cancelInPolygon(const Vec3Inf* centre, float r, float angle, int sides)
{
    return sumOver(
        false, [&](LaserDataInf* l) { return l->cancelInPolygon(centre, r, angle, sides, 0, 1); });
}

int LaserInf::cancelInEllipse(const Vec3Inf* centre, float rx, float ry, float angle)
{
    return sumOver(
        false, [&](LaserDataInf* l) { return l->cancelInEllipse(centre, rx, ry, angle, 0, 1); });
}

int LaserInf::cancelInStar(const Vec3Inf* centre, float r1, float r2, float angle)
{
    return sumOver(
        false, [&](LaserDataInf* l) { return l->cancelInStar(centre, r1, r2, angle, 5, 0, 1); });
}

int LaserInf::cancelAll(int mode)
{
    sumOver(false, [&](LaserDataInf* l) { return l->cancel(mode, 0); });
    return 1;
}

// Grace time and immunity are cleared before cancel, so neither is still standing when it runs.
// Finished lasers are visited too, which sumOver would skip.
int LaserInf::endAll()
{
    SprtSideScope scope(side);
    for (LaserDataInf* l = iterFirst(); l; l = iterNext()) {
        timerSet(l->grace, 0);
        l->immunity = 0;
        l->cancel(1, 0);
    }
    iterEnd();
    return 0;
}

// One frame for every laser of the side: first the removal countdown, then the step, then the age.
// Lasers are deleted inside the loop, so iterNext must not depend on the laser it last returned.
int LaserInf::update()
{
    setSprtSide(side);
    for (LaserDataInf* l = iterFirst(); l; l = iterNext()) {
        int c = l->countdown();
        if (c != 0) {
            // The countdown lives in two bits of flags, starting at bit 1. A value of 1 becomes 2
            // and a value of 2 becomes 3; either removes the laser before it is stepped again.
            c = (c + 1) & 3;
            l->flags = (l->flags & ~kLaserCountdown) | (static_cast<uint32_t>(c) << 1);
            if (c >= 2) {
                removeLaser(l);
                continue;
            }
        }
        // A finished laser is removed without another step, because the left test decides first. A
        // step that returns non-zero asks for the same removal.
        if (l->state == kLaserFinished || l->step() != 0) {
            removeLaser(l);
            continue;
        }
        // The age advances after the step, so the step sees the value from before this frame.
        timerTick(l->life);
        l->flags |= kLaserStepped;
    }
    iterEnd();
    return 1;
}

int LaserInf::calc(void* owner)
{
    LaserInf* t = static_cast<LaserInf*>(owner);
    if (anyPlayFlag(kPlayHoldsItemsAndLasers))
        return 1;
    // A paused game still updates the lasers, but at game speed zero, so changes multiplied by
    // g_gameSpeed, such as those in stepAcceleration, come to nothing. The hold flag above skips
    // the update altogether.
    if (isPlayPaused()) {
        GameSpeedGuard guard;
        g_gameSpeed = 0.0f;
        t->update();
    } else {
        t->update();
    }
    return 1;
}

int LaserInf::draw(void* owner)
{
    LaserInf* t = static_cast<LaserInf*>(owner);
    // g_sprtCtrl has to be tested here, since drawLaserSprite uses it without a check of its own.
    if (anyPlayFlag(kPlayHoldsDrawing) || !g_sprtCtrl)
        return 1;
    setSprtSide(t->side);
    // Layer 12's set-up: the side's playfield view without fog.
    g_sprtCtrl->setupLayerView(12, t->side);
    for (LaserDataInf* l = t->iterFirst(); l; l = t->iterNext())
        if (l->state != kLaserFinished)
            l->draw();
    t->iterEnd();
    return 1;
}

// --- Sprite-select routines
// ------------------------------------------------------------------------

int laserTypeSprite(SprtInf* s, int n)
{
    // The sprite's owner must be the laser, which setupBody arranges. Without an owner the
    // script's own number n is passed back unchanged.
    const LaserDataInf* l = s ? static_cast<const LaserDataInf*>(s->owner) : nullptr;
    return l ? bulletColourEntrySprite(bulletTypeRecord(l->type), l->colour, n) : n;
}

int laserColourSprite(SprtInf* s, int)
{
    const LaserDataInf* l = s ? static_cast<const LaserDataInf*>(s->owner) : nullptr;
    // Colour 3 picks sprite 527; a sprite without an owner is treated as colour 0.
    return 524 + (l ? l->colour : 0);
}

// --- The common laser
// ------------------------------------------------------------------------------

LaserDataInf::LaserDataInf()
    : flags(0), state(0), kind(0), life{}, grazeTime{}, kindTime{}, pos{}, velocity{}, angle(0),
      length(0), width(0), speed(0), distance(0), factorA(1.0f), factorB(1.0f),
      scriptId(0), slots{}, exIndex(0), exMask{}, jumpCounter(0), grace{}, stayOutside{},
      immunity(0), grazeColour(0), grazeStreak(0), hit(nullptr), hitCapacity(0), hitCount(0),
      type(0), colour(0), side(0), row(nullptr), exBudget(0)
{
    link.node = this;
    timerSet(life, 0);
}

LaserDataInf::~LaserDataInf()
{
    delete[] hit;
}

void LaserDataInf::setPosition(const Vec3Inf* p)
{
    pos = *p;
}

// Writes the point d units along the laser. x and y are overwritten, but z is added to what out
// already holds, so the caller must set out->z first: 0 gives the laser's own z.
void LaserDataInf::pointAt(float d, Vec3Inf* out)
{
    out->x = pos.x + std::cos(angle) * d;
    out->y = pos.y + std::sin(angle) * d;
    out->z = pos.z + out->z;
}

// Gives the address of the first position float in the record of the laser's kind. The cast trusts
// kind, which must already match the object's real class; any kind not listed is taken for a beam.
float* LaserDataInf::recordFloats()
{
    switch (kind) {
    case kLaserLine:
        return &static_cast<LaserLineInf*>(this)->params.pos.x;
    case kLaserInfinite:
        return &static_cast<LaserInfiniteInf*>(this)->params.origin.x;
    case kLaserCurve:
        return &static_cast<LaserCurveInf*>(this)->params.pos.x;
    default:
        return &static_cast<LaserBeamInf*>(this)->params.pos.x;
    }
}

LaserInf* LaserDataInf::manager() const
{
    return row ? row->laser : nullptr;
}

bool LaserDataInf::lookValid() const
{
    return isBulletLook(type, colour);
}

// Replaces the hit array with n zeroed entries. If memory runs out, hit is null and the capacity
// 0, which is why copyHitData and collideOneBox test the pointer.
void LaserDataInf::allocHit(int n)
{
    delete[] hit;
    hit = new (std::nothrow) LaserHitDataInf[static_cast<size_t>(n)]();
    hitCapacity = hit ? n : 0;
    hitCount = 0;
}

// type and colour must be set before this runs. The type's own tint is used only where its
// cancelMode is 6 and the colour lies inside the table; otherwise the default stays.
void LaserDataInf::initGraze()
{
    grazeColour = kDefaultGrazeColour;
    const BulletTypeTable* t = bulletTypeRecord(type);
    if (t && t->cancelMode == 6 && colour >= 0 && colour < BulletTypeTable::kColours)
        grazeColour = t->colours[colour].tint;
}

void LaserDataInf::playExSound(int32_t id) const
{
    if (id >= 0)
        g_soundCtrl.playSE(id, 0);
}

// The body of straight and fixed lasers, and the ordinary look of curved ones.
void LaserDataInf::setupBody(SprtInf* s, int selectFunc)
{
    LaserInf* m = manager();
    s->initDefaults();
    s->selectFunc = selectFunc;
    s->owner = this;
    s->side = static_cast<uint8_t>(side);
    // A curved laser has its own run of scripts, so type 4 uses script 149. The other kinds take
    // the script of the bullet type.
    const int script = kind == kLaserCurve ? type + 145 : bulletTypeScript(type);
    if (m && m->laserFile)
        m->laserFile->restartSprt(s, script);
    // Written a second time so that owner and select function hold whatever the restart did to
    // them; laserTypeSprite and laserColourSprite find the laser through the owner.
    s->owner = this;
    s->selectFunc = selectFunc;
}

void LaserDataInf::setupGlow(SprtInf* s, int script)
{
    LaserInf* m = manager();
    if (m && m->laserFile)
        m->laserFile->setupSprt(s, script);
    // Without parents the sprite is placed by its own position alone, as drawLaserSprite expects
    // when it writes entityPos.
    s->posParent = nullptr;
    s->parent = nullptr;
    s->side = static_cast<uint8_t>(side);
}

int LaserDataInf::copyHitData(LaserHitDataInf* out, int room)
{
    // makeHitData builds the boxes in the laser's own array and gives their number, which is then
    // cut to the caller's room and to the capacity: 40 boxes with room for 16 copy 16.
    const int n = std::min(makeHitData(nullptr), std::min(room, hitCapacity));
    if (n <= 0 || !hit)
        return 0;
    std::memcpy(out, hit, sizeof(LaserHitDataInf) * static_cast<size_t>(n));
    return n;
}

// True for the first call only, until kLaserExRan is cleared again. That call also marks the hit
// data as stale, so collideOneBox builds it anew from the moved laser.
bool LaserDataInf::beginFrame()
{
    if (flags & kLaserExRan)
        return false;
    flags = (flags | kLaserExRan) & ~kLaserHitBuilt;
    return true;
}

// Fills the single box of a bar. hit must be allocated, and its length and width are left to the
// caller. With pos at 0,0, angle 0 and length 100 the centre is 50,0. The return value is the
// number of boxes.
int LaserDataInf::finishBarHit(LaserHitDataInf* out, float hitSpeed)
{
    hit->centre = vec3Add(pos, polar(angle, length / 2));
    hit->centre.z = pos.z;
    hit->angle = hit->heading = angle;
    hit->speed = hitSpeed;
    hit->flags = (hit->flags & ~(kHitCircle | kHitEnemy)) | kHitLaser | kHitValid;
    if (out)
        *out = *hit;
    return 1;
}

void LaserDataInf::scaleBody(SprtInf* s)
{
    // Width across the image's height, length along its width.
    if (const SprtDataInf* d = s->getSpriteData(); d && d->height > 0 && d->width > 0) {
        // A laser 16 wide and 256 long with an image 64 wide and 32 high gets the scale 0.5, 4.0.
        // The test above keeps an empty image from causing a division by zero.
        s->scale = Vec2Inf{width / d->height, length / d->width};
        s->scaleChanged = 1;
    }
    s->update();
}

void LaserDataInf::finishBody(SprtInf* s)
{
    s->setInterrupt(2);
    s->update();
    // These fields are written after the update, so they replace whatever the script set there
    // while handling the interrupt.
    s->blendMode = 1;
    s->renderType = 1;
    s->hAnchor = 0;
    s->vAnchor = 2;
    s->originMode = 1;
}

void LaserDataInf::setupSource(SprtInf* s)
{
    setupGlow(s, colour + kScriptSource);
    s->update();
    s->setInterrupt(2);
    s->update();
    s->blendMode = 1;
    s->renderType = 1;
    s->originMode = 1;
}

void LaserDataInf::drawLaserSprite(SprtInf* s, const Vec3Inf& at, bool rotate)
{
    s->entityPos = at;
    if (rotate) {
        // The sprite is turned a quarter turn further than the laser: angle 0 is drawn with
        // rotation pi/2. With rotate false the last rotation stays.
        s->rotation.z = wrapAngle(angle + kHalfPi, kAngleSteps);
        s->rotationChanged = 1;
    }
    g_sprtCtrl->drawSprt(s);
}

float LaserDataInf::resolveAngle(float p, float spread)
{
    return resolveExAngle(side, pos, angle, p, spread);
}

// --- The ex loop
// -----------------------------------------------------------------------------------

void LaserDataInf::runExLoop()
{
    // The order of the rows is the order in which behaviours act within a pass. Each is tested
    // just before its turn, so one switched on by an earlier row still runs in the same pass.
    static constexpr StepEntry kOrder[] = {
        {kExBurst, &LaserDataInf::stepBurst},
        {kExAccelerate, &LaserDataInf::stepAccelerate},
        {kExReachSpeed, &LaserDataInf::stepReachSpeed},
        {kExTurn, &LaserDataInf::stepTurn},
        {kExRelaunch, nullptr}, // by its mode
        {kExBounce, &LaserDataInf::stepBounce},
        {kExWrap, &LaserDataInf::stepWrap},
        {kExHome, &LaserDataInf::stepHome},
        {kExStayOutside, &LaserDataInf::stepStayOutside},
    };
    // The allowance is refilled once per call and not per pass, which keeps a list of entries that
    // end at once from running on within a frame.
    exBudget = kExEntriesPerUpdate;
    for (int pass = 0; pass < kMaxLoopPasses; ++pass) {
        readEx();
        if (exMask[0] == 0 && exMask[1] == 0)
            return;
        bool ended = false;
        for (const StepEntry& s : kOrder) {
            if (!exActive(s.kind))
                continue;
            int r = 0;
            if (s.step) {
                r = (this->*s.step)();
            } else {
                // Any other mode does nothing and returns 0, so the behaviour stays active.
                switch (slots[kSlotRelaunch].mode) {
                case 0:
                    r = stepRelaunch();
                    break;
                case 1:
                    r = stepRelaunch1();
                    break;
                case 4:
                    r = stepRelaunch4();
                    break;
                default:
                    break;
                }
            }
            // A step that returns non-zero is over. Another pass then follows, so that readEx can
            // start entries that waited for it within the same frame.
            if (r) {
                setExActive(s.kind, false);
                ended = true;
            }
        }
        if (exActive(kExWait)) {
            TimerInf& t = slots[kSlotWait].timer;
            // The timer is tested before it is counted down, so the wait ends in the pass that
            // finds it at zero.
            if (t.current <= 0) {
                setExActive(kExWait, false);
                ended = true;
            } else {
                timerTickDown(t);
            }
        }
        // This counts passes and not frames: if a behaviour ends and the next pass still finds one
        // active, 5 drops to 3 in one frame.
        if (immunity != 0)
            --immunity;
        if (!ended)
            return;
    }
}

// The rows the straight and curved readers share.
bool LaserDataInf::readSharedEx(const BulletExInf& e, int i, SprtInf* main, int* advance)
{
    *advance = 1;
    // True means the entry was dealt with, and advance tells the reader how far to move on. False
    // leaves the entry to the reader of the laser's kind.
    switch (e.kind) {
    case kExImmunity:
        immunity = e.a;
        return true;
    case kExChangeLook: {
        BulletInf* pool = row ? row->bullet : nullptr;
        const int script = bulletTypeScript(e.a);
        // A type without a script leaves the sprite as it is, but the entry still counts as read,
        // so the list goes on.
        if (script < 0) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                logError(kMsgLaserChangeLook, e.a);
            }
            return true;
        }
        if (pool && pool->bulletFile && main) {
            pool->bulletFile->setupSprt(main, script + e.b);
            main->posParent = nullptr;
            main->parent = nullptr;
            main->update();
        }
        return true;
    }
    case kExCancel:
        state = kLaserHarmless;
        return true;
    case kExSound:
        g_soundCtrl.playSE(e.a, static_cast<int>(pos.x * kExSoundPanScale));
        return true;
    case kExWrap:
        setExActive(kExWrap, true);
        timerSet(slots[kSlotWrap].timer, e.a);
        return true;
    case kExFire:
        // The shot is described by two entries, so the reader passes over both, even when fire
        // returns early.
        fire(i);
        *advance = 2;
        return true;
    case kExRelabel:
        scriptId = e.a;
        return true;
    case kExBlend:
        if (main)
            main->blendMode = e.a != 0 ? 1 : 0;
        return true;
    case kExWait:
        // A wait of zero or less is read but never started, so it holds nothing up.
        if (e.a > 0) {
            setExActive(kExWait, true);
            timerSet(slots[kSlotWait].timer, e.a);
        }
        return true;
    default:
        return false;
    }
}

// Takes the entry by writable reference because reading a bounce lowers the count stored in the
// list.
bool LaserDataInf::readTimedEx(BulletExInf& e)
{
    switch (e.kind) {
    case kExBurst:
        setExActive(kExBurst, true);
        timerSet(slots[kSlotBurst].timer, 0);
        slots[kSlotBurst].word = 0;
        return true;
    case kExRelaunch: {
        BulletExSlotInf& s = slots[kSlotRelaunch];
        setExActive(kExRelaunch, true);
        s.direction = e.r;
        // A very low value stands for the speed at the moment of reading; changes of speed after
        // that do not alter the relaunch.
        s.rate = e.s <= kSpecialSmall ? speed : e.s;
        timerSet(s.timer, 0);
        s.duration = e.a;
        s.limit = e.b;
        s.counter = 0;
        s.mode = static_cast<uint64_t>(static_cast<int64_t>(e.c));
        return true;
    }
    case kExBounce:
        // With no bounces left the entry is still consumed, but nothing starts. This is what ends
        // the chain: 2 bounces become 1, then 0.
        if (e.a > 0) {
            BulletExSlotInf& s = slots[kSlotBounce];
            setExActive(kExBounce, true);
            s.rate = e.r < 0 ? speed : e.r;
            s.mode = static_cast<uint64_t>(static_cast<int64_t>(e.b));
            // The lasers the bounce makes replay the list with one bounce fewer.
            --e.a;
        }
        return true;
    default:
        return false;
    }
}

void LaserDataInf::fire(int i)
{
    // The pattern's second entry must be in the list.
    if (i + 1 >= kExCount)
        return;
    const BulletExInf* list = nullptr;
    switch (kind) {
    case kLaserLine:
        list = static_cast<LaserLineInf*>(this)->params.ex;
        break;
    case kLaserCurve:
        list = static_cast<LaserCurveInf*>(this)->params.ex;
        break;
    default:
        return;
    }
    const BulletExInf& e = list[i];
    const BulletExInf& f = list[i + 1];
    BulletShooter s;
    s.clear();
    // The bullets leave from the far end of the laser, at the laser's own z.
    const Vec3Inf at = vec3Add(pos, polar(angle, length));
    s.x = at.x;
    s.y = at.y;
    s.z = pos.z;
    // Low values mean the laser's own angle, high ones aim at the player from the muzzle, and what
    // lies between is the angle itself. Without a player, aiming falls back to a quarter turn.
    if (e.r <= kSpecial) {
        s.angle1 = angle;
    } else if (e.r >= kAngleAim) {
        const PlayerInf* p = row ? row->player : nullptr;
        s.angle1 = p ? p->aimAngleFrom(&at) : kHalfPi;
    } else {
        s.angle1 = e.r;
    }
    s.angle2 = e.s;
    s.speed1 = e.t <= kSpecial ? speed : e.t;
    s.speed2 = e.u;
    s.aimMode = static_cast<uint16_t>(e.a);
    s.firstEx = e.b;
    s.countPerLayer = static_cast<int16_t>(e.c);
    s.layerCount = static_cast<int16_t>(e.d);
    s.secondSound = -1;
    s.type = static_cast<int16_t>(f.a);
    s.colour = static_cast<int16_t>(f.b);
    s.flags = 0;
    std::memcpy(s.ex, list, sizeof s.ex);
    if (BulletInf* pool = row ? row->bullet : nullptr)
        pool->shoot(&s);
    // The cancel has to come after the shot, which still reads the laser's position, length and
    // list.
    if (f.c != 0)
        cancel(0, 0);
}

int LaserDataInf::stepAcceleration(int slot, uint32_t)
{
    BulletExSlotInf& s = slots[slot];
    // The duration is tested first, so a duration of 0 changes nothing. At game speed 1, 60 frames
    // at a rate of 0.05 add 3.0 to the speed.
    if (s.timer.current >= s.duration)
        return 1;
    speed += s.rate * g_gameSpeed;
    velocity.x += s.vec.x * g_gameSpeed;
    velocity.y += s.vec.y * g_gameSpeed;
    // With almost no velocity there is no usable direction, so the old angle is kept.
    if (std::fabs(velocity.x) > 0.0001f || std::fabs(velocity.y) > 0.0001f)
        angle = atan2Float(velocity.y, velocity.x);
    timerTick(s.timer);
    return 0;
}

int LaserDataInf::stepRelaunchMode0(int32_t exSound)
{
    BulletExSlotInf& s = slots[kSlotRelaunch];
    if (s.timer.current < s.duration) {
        // The laser slows to a stop: at speed 4 and half of the duration it moves at 2. speed
        // itself stays as it was. The division is reached only with a duration above zero.
        const float f = 1.0f - s.timer.currentF / static_cast<float>(s.duration);
        velocity = polar(angle, speed * f);
        timerTick(s.timer);
        return 0;
    }
    playExSound(exSound);
    ++s.counter;
    angle += s.direction;
    speed = s.rate;
    timerSet(s.timer, 0);
    velocity = polar(angle, speed);
    // A limit of 3 gives three relaunches; the third returns 1, and runExLoop then switches the
    // behaviour off.
    if (s.counter >= s.limit)
        return 1;
    timerTick(s.timer);
    return 0;
}

// --- The player test of one box
// --------------------------------------------------------------------

void LaserDataInf::collideOneBox(SprtInf* body, bool slowByAura, int mode)
{
    body->colorMode = 0;
    if (!(flags & kLaserHitBuilt))
        makeHitData(nullptr);
    if (!hit || !(hit->flags & kHitValid))
        return;
    PlayerInf* player = row ? row->player : nullptr;
    AuraCtrlInf* aura = row ? row->auraCtrl : nullptr;
    bool contact = false;
    Vec3Inf at{};
    auto auraContact = [&] {
        if (aura && aura->hitTestRect(&hit->centre, hit->angle, hit->length, hit->width)) {
            contact = true;
            at = aura->chargeOrigin;
            return true;
        }
        return false;
    };
    // With slowByAura the aura is tested before the player, and its touch sets factorB to 0.75.
    // Without it, the aura is tried only if the player test finds nothing.
    if (slowByAura) {
        factorA = 1.0f;
        if (auraContact())
            factorB = 0.75f;
    }
    const int r =
        player ? player->collideRect(&hit->centre, hit->length, hit->width, hit->angle, mode) : 0;
    if (r == 2) {
        contact = true;
        at = player->pos;
    } else if (r == 1) {
        // A result of 1 overrides an earlier touch of the aura, so the graze streak starts again.
        // The laser then cancels its own part in a square around the player.
        contact = false;
        const Vec3Inf size{kSelfCancelSize, kSelfCancelSize, 0.0f};
        cancelInRect(&player->pos, &size, 0.0f, 0, 1);
    } else if (!slowByAura) {
        auraContact();
    }
    if (!contact) {
        grazeStreak = 0;
        return;
    }
    ++grazeStreak;
    // A graze is credited on every eighth count of grazeTime. That timer moves only during contact
    // and is not reset when contact breaks, unlike the streak.
    if (grazeTime.current % 8 == 0 && player) {
        Vec3Inf nearest;
        nearestPointOnSegment(hit->centre, hit->length, hit->angle, at, &nearest);
        player->graze(&nearest, grazeColour);
    }
    // The tint fades as contact lasts: a streak of 1 gives 206, a streak of 56 gives 96, and it
    // stays at 96 from there on.
    int g = 2 * (104 - grazeStreak);
    g = g < 96 ? 96 : g > 240 ? 240 : g;
    body->colorMode = 1;
    body->color2 = 0xffff0080u | static_cast<uint32_t>(g) << 8;
    timerTick(grazeTime);
}

// --- Samples of straight and fixed lasers
// ----------------------------------------------------------

int LaserDataInf::sampleCount(bool inclusive) const
{
    // Written as a negated comparison so that a length that is not a number also gives no samples.
    if (!(length >= kSampleLength))
        return 0;
    // Very long lasers leave here, before the division is turned into an int.
    if (length >= kSampleLength * (kMaxSamples + 1))
        return kMaxSamples;
    // A length of exactly three sample lengths gives 3 samples when inclusive and 2 when not;
    // three and a half give 3 either way.
    const int whole = static_cast<int>(length / kSampleLength);
    // Exclusive: the last stretch must end before the head.
    const int n =
        inclusive || static_cast<float>(whole) * kSampleLength < length ? whole : whole - 1;
    return n < kMaxSamples ? n : kMaxSamples;
}

Vec2Inf LaserDataInf::sampleDirection() const
{
    return {std::cos(angle), std::sin(angle)};
}

Vec3Inf LaserDataInf::samplePoint(int k, const Vec2Inf& direction) const
{
    const float d = 8.0f + kSampleLength * static_cast<float>(k);
    return Vec3Inf{pos.x + direction.x * d, pos.y + direction.y * d, pos.z};
}

bool LaserCancelShape::touchesRect(const Vec3Inf& p, float w, float h, float rectAngle) const
{
    switch (shape) {
    case kRect:
        return hitRectRect(p, w, h, rectAngle, centre, a, b, angle);
    // For a circle only the centre of the tested box counts; its width, height and angle are
    // ignored. The rim belongs to the circle.
    case kCircle: {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        return dx * dx + dy * dy <= a * a;
    }
    case kPolygon:
        return hitRectPolygon(count, p, w, h, rectAngle, centre, a, angle);
    case kEllipse:
        return hitRectEllipse(p, w, h, rectAngle, centre, a, b, angle);
    default:
        return hitRectStar(count, p, w, h, rectAngle, centre, a, b, angle);
    }
}

Vec2Inf LaserCancelShape::frameTurn() const
{
    return localTurn(angle);
}

// Only the rectangle and the ellipse use back; the polygon and the star take the shape's angle
// itself.
bool LaserCancelShape::containsPoint(const Vec3Inf& p, const Vec2Inf& back) const
{
    switch (shape) {
    case kRect:
        return isPointInTurnedRect(centre, a, b, back, p);
    case kCircle: {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        return dx * dx + dy * dy <= a * a;
    }
    case kPolygon:
        return isPointInPolygon(count, p, centre, a, angle);
    case kEllipse:
        return isPointInTurnedEllipse(p, centre, a, b, back);
    default:
        return isPointInStar(count, p, centre, a, b, angle);
    }
}

LaserCancelShape LaserDataInf::rectShape(const Vec3Inf* c, const Vec3Inf* size, float a)
{
    // The parameter a is the angle here, while the shape's field a receives the x size and b the y
    // size.
    return {LaserCancelShape::kRect, *c, size->x, size->y, 0.0f, a, 0};
}

// marks needs room for n bytes, and each is written as 0 or 1. Every hit adds one to the side's
// areaCancels and makes its effect; the return value is the number of hits.
int LaserDataInf::markSamples(uint8_t* marks, int n, const LaserCancelShape& q)
{
    int marked = 0;
    BulletInf* pool = row ? row->bullet : nullptr;
    // Only the straight laser's rectangle cancel has a look of its own.
    const bool rectLook = kind == kLaserLine && q.shape == LaserCancelShape::kRect;
    const Vec2Inf direction = sampleDirection();
    for (int k = 0; k < n; ++k) {
        const Vec3Inf c = samplePoint(k, direction);
        marks[k] = q.touchesRect(c, kSampleLength, width, angle) ? 1 : 0;
        if (!marks[k])
            continue;
        ++marked;
        if (pool)
            ++pool->areaCancels;
        sampleEffect(c, rectLook);
    }
    return marked;
}

void LaserDataInf::sampleEffect(const Vec3Inf& at, bool rectQuery) const
{
    int script;
    // The first match decides, so 34 and 38 join the low types here. Type 31 gives 284 for a
    // rectangle and 260 otherwise; 35 has no effect. Each colour takes two scripts, so colour 3 on
    // 212 starts 218.
    if (type <= 17 || type == 34 || type == 38)
        script = 212;
    else if (type <= 31)
        script = rectQuery && type == 31 ? 284 : 260;
    else if (type <= 33)
        script = 284;
    else
        return;
    BulletInf* pool = row ? row->bullet : nullptr;
    SprtGroupInf* file = pool ? pool->bulletFile : nullptr;
    if (!file)
        return;
    SprtID id;
    file->createSprtEx(&id, script + 2 * colour, &at.x, 0.0f, -1, nullptr);
}

int LaserDataInf::containsBar(const Vec3Inf* p, float r) const
{
    const float dx = p->x - pos.x, dy = p->y - pos.y;
    const float c = std::cos(angle), s = std::sin(angle);
    // The point is turned into the laser's own frame, then tested as a square of half size r. With
    // length 100 at angle 0, a point 105 along with r 8 still touches, since 97 is within the
    // length.
    const float along = dx * c + dy * s, across = dy * c - dx * s;
    return along - r <= length && across - r <= width / 2 && along + r >= 0 &&
                   across + r >= -width / 2
               ? 2
               : 0;
}

// --- Beam records
// ----------------------------------------------------------------------------------

LaserBeamInf::LaserBeamInf() : params{}, spare(0.0f), lengths{}, second{}
{
    sprt.zeroAll();
}

LaserBeamInf::~LaserBeamInf()
{
    sprt.freeExtra();
}

int LaserBeamInf::init(const void* record)
{
    params = *static_cast<const LaserBeamParams*>(record);
    // A beam is harmless from the start, but not finished, so update and draw still visit it.
    state = kLaserHarmless;
    kind = kLaserBeam;
    pos = params.pos;
    side = params.side != 0 ? 1 : 0;
    row = sideTaskRow(side);
    length = params.length;
    angle = params.angle;
    colour = params.colour;
    scriptId = params.scriptId;
    for (float& l : lengths)
        l = length;
    width = 1.0f;
    spare = 0.0f;
    sprt.initDefaults();
    sprt.setBlendAdditive();
    return 0;
}

void LaserBeamInf::setHold(int flag)
{
    // Only the lowest bit of flag is taken: 1 sets the hold, while 0 and 2 both clear it. The
    // other flags keep their values.
    params.flags = (params.flags & ~1u) | (static_cast<uint32_t>(flag) & 1u);
}

// A beam is not cut into pieces. It starts the countdown that update works off, unless immune is
// set, and returns 0, so it adds nothing to the sums of the area cancels.
int LaserBeamInf::cancel(int, int immune)
{
    if (immune == 0)
        startCountdown();
    return 0;
}
