// Scripted bullet behaviours: the chain that starts a bullet's entries one
// after another, the entries that act at once, and the steps of the timed
// behaviours that run in the bullet's slots.
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/field/bulletpriv.h"
#include "game/enemy/enemy.h"
#include "game/field/laser.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kMinVelocity = 1e-4f;
// A threshold rather than an exact value: anything at or below it means "keep", so tests compare
// with <= and tolerate the rounding of a float read from a script.
constexpr float kSpecialValue = -999990.0f; // "keep" for angles and speeds
constexpr float kKeepSmall = -990.0f;       // "keep" for set-motion and bounce
constexpr float kAimSmall = 990.0f;
constexpr int kBurstFrames = 16;
constexpr float kBurstBoost = 5.0f;
// Chosen with the two constants above: 16 frames times 0.3125 is 5.0, so the boost has faded to
// exactly nothing at frame 16.
constexpr float kBurstFade = 0.3125f;
// Used in two fields with different meanings: in a it selects an enemy file instead of a bullet
// type, in b it asks for sprite interrupt 2. It must be masked off before either field is used as
// a number.
constexpr int32_t kLookFromEnemyFile = 0x8000;
constexpr int32_t kMoveRelative = 0x100;
constexpr int32_t kBounceOwnWalls = 0x20;
constexpr int32_t kBounceCountOnly = 0x10;
constexpr int32_t kInfiniteLaserCancels = 0x10000;
constexpr int32_t kEnemyLife = 10000;
// A pass of the loop needs a behaviour that ended; each start costs one
// entry of the update's allowance, and at most every slot can end once more.
constexpr int kMaxLoopPasses = kExEntriesPerUpdate + BulletDataInf::kSlots + 2;

Vec3Inf polar(float angle, float length)
{
    return Vec3Inf{std::cos(angle) * length, std::sin(angle) * length, 0.0f};
}

bool movesVisibly(const Vec3Inf& v)
{
    return std::fabs(v.x) > kMinVelocity || std::fabs(v.y) > kMinVelocity;
}

// Copies the bytes with memcpy because reading a float through an integer pointer would break the
// aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Interrupt numbers from scripts may be any int; the offset wraps.
int offsetInterrupt(int32_t a, int offset)
{
    // The sum is done unsigned because signed overflow is undefined in C++.
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(offset));
}

// Whether a timer has reached a duration.
bool reached(const TimerInf& t, int duration)
{
    return t.current >= duration;
}

// Pairs the kind word that marks a behaviour as active with the member that advances it. A step
// returns nonzero when the behaviour has ended, and runExLoop then clears the active mark.
struct StepEntry {
    uint32_t kind;
    int (BulletDataInf::*step)();
};

} // namespace

// --- Angles ------------------------------------------------------------------------------------

float BulletDataInf::aimAtPlayer()
{
    // With no player to aim at, the result is kHalfPi, which points straight down since y grows
    // towards the bottom of the field.
    PlayerInf* p = row ? row->player : nullptr;
    return p ? p->aimAngleFrom(&pos) : kHalfPi;
}

float BulletDataInf::resolveExAngle(float p, float w)
{
    return ::resolveExAngle(side, pos, angle, p, w);
}

// Decodes a script angle: p is either a literal angle or a large marker number whose range selects
// the base (current angle, player, enemy), and w is an offset or a random spread. The sum is not
// normalised here, so code that stores it as the bullet's angle has to do that. The side must have
// a task row.
float resolveExAngle(int side, const Vec3Inf& pos, float angle, float p, float w)
{
    const SideTaskRow* row = sideTaskRow(side);
    PlayerInf* pl = row->player;
    const float aim = pl ? pl->aimAngleFrom(&pos) : kHalfPi;
    // An unset w becomes half a turn. The random forms scale it by a random factor, while plain
    // aim adds it as a fixed offset.
    if (w <= kSpecialValue)
        w = kPi;
    if (p <= kSpecialValue)
        return angle;
    if (p >= kAngleAim && p < 1999990.0f)
        return aim + w;
    if (p >= kAngleAimRandom && p < kAngleCurrentRandom)
        return aim + w * randSignedUnit(g_randGame);
    if (p >= kAngleCurrentRandom && p < kAngleAimEnemy)
        return angle + w * randSignedUnit(g_randGame);
    if (p >= kAngleAimEnemy) {
        // The enemy the player designates, on this side or else on the
        // rival's (the CPU opponent's manager); none keeps the angle.
        const int32_t id = pl ? pl->aimEnemyId : 0;
        EnemyInf* en = nullptr;
        if (row->enemyCtrl)
            en = row->enemyCtrl->findEnemy(id);
        if (!en)
            if (EnemyCtrlInf* rival = sideTaskRow(side ? 0 : 1)->enemyCtrl)
                en = rival->findEnemy(id);
        if (!en)
            return angle;
        const Vec3Inf* ep = en->getPos();
        // A bullet exactly on the enemy has no direction to it, so straight down is used instead
        // of the angle of a zero vector.
        if (ep->x == pos.x && ep->y == pos.y)
            return kHalfPi;
        return atan2Float(ep->y - pos.y, ep->x - pos.x);
    }
    return p;
}

// --- The chain ---------------------------------------------------------------------------------

namespace {

void playExSound(int32_t id)
{
    if (id >= 0)
        g_soundCtrl.playSE(id, 0);
}

} // namespace

// Starts entries from exIndex until one has to wait, the list ends or the allowance is spent.
// Returning without moving exIndex is what makes an entry wait: the next call looks at the same
// one again.
void BulletDataInf::runExChain()
{
    // An index outside the list ends it, as the end of the list does.
    while (exIndex >= 0 && exIndex < kExCount) {
        // The allowance also stops a list that jumps back on itself for ever; without it such a
        // list would never leave this loop.
        if (exBudget <= 0)
            return;
        const BulletExInf& e = ex[exIndex];
        // A kind with no bits outside kExHighWord stops the chain here, and the index stays on it.
        if ((e.kind & ~kExHighWord) == 0)
            return;
        // A non-async entry waits for the running behaviours to finish, except kExStayOutside,
        // which may go on in the background.
        if (!e.async && anyExActiveBut(kExStayOutside))
            return;
        // Even an async entry waits while its own kind is active, because a kind has one slot and
        // starting it again would overwrite the running state.
        if (exActive(e.kind))
            return;
        --exBudget;
        startEntry(e, exIndex);
    }
}

void BulletDataInf::startEntry(const BulletExInf& e, int i)
{
    // The index moves on before the entry acts, since a jump overwrites it. Setting it afterwards
    // would undo the jump.
    exIndex = i + 1;
    switch (e.kind) {
    case kExAppear:
    case kExImmunity:
    case kExChangeLook:
    case kExCancel:
    case kExSound:
    case kExJump:
    case kExSetMotion:
    case kExBlend:
    case kExScale:
    case kExSnapshot:
    case kExEnemy:
    case kExDrawGroup:
    case kExHitSize:
        startImmediate(e, i);
        return;
    case kExFire:
        // Fire and laser entries take their remaining parameters from the entry after them, so the
        // chain skips both. Run as an entry of its own, the second would have its data read as a
        // kind.
        exIndex = i + 2;
        fire(i);
        return;
    case kExLaser:
        exIndex = i + 2;
        makeLaser(i);
        return;
    default:
        startTimed(e, i);
        return;
    }
}

void BulletDataInf::startImmediate(const BulletExInf& e, int i)
{
    switch (e.kind) {
    case kExAppear:
        sprt.setInterrupt(offsetInterrupt(e.a, 7));
        state = kBulletAppearing;
        // Steps the bullet back by four times its velocity: at x 100 with velocity 2 it starts
        // appearing at x 92.
        pos = vec3Sub(pos, vec3Scale(velocity, 4.0f));
        return;
    case kExImmunity:
        immuneFrames = e.a;
        return;
    case kExChangeLook:
        changeLook(e);
        return;
    case kExCancel:
        // Set ahead of the cancel call so that the value is already in place while the bullet is
        // being cancelled.
        if (e.a == 1)
            cancelScript = -1;
        cancel(0);
        return;
    case kExSound:
        g_soundCtrl.playSEAtX(e.a, pos.x);
        return;
    case kExJump:
        jump(e, i);
        return;
    case kExSetMotion:
        // The angle is packed into one number. From 990 up it means aim plus the distance from
        // 999, so 999.5 is half a radian past the player and 998.5 half a radian short. From -990
        // up to 990 it is a plain angle, and below that the current angle stays.
        if (e.r >= kAimSmall)
            angle = normalizeAngle(aimAtPlayer() + e.r - 999.0f);
        else if (e.r >= kKeepSmall)
            angle = normalizeAngle(e.r);
        // Speed has its own "keep" test, so an entry can change the angle alone, the speed alone
        // or both. Velocity is rebuilt afterwards in each case.
        if (!(e.s < kKeepSmall))
            speed = e.s;
        setVelocityFromAngle();
        return;
    case kExBlend:
        sprt.blendMode = e.a == 2 ? 2 : e.a == 1 ? 1 : 0;
        return;
    case kExScale:
        interpStart(scaleInterp, e.a, e.b, e.r, e.s);
        flags |= kBulletScaled;
        // Scaling is marked active although it has no step in runExLoop's table, so a second scale
        // entry waits in the chain until the mark is cleared.
        setExActive(kExScale, true);
        return;
    case kExSnapshot:
        // The snapshot slot is plain storage and is not marked active. Relaunch modes 2 and 3 read
        // the position and direction back from it.
        slots[kSlotSnapshot].vec = pos;
        slots[kSlotSnapshot].direction = angle;
        slots[kSlotSnapshot].rate = speed;
        return;
    case kExEnemy:
        makeEnemy(e);
        return;
    case kExDrawGroup:
        // Draw groups index the pool's six chains.
        if (e.a >= 0 && e.a < BulletInf::kDrawGroups)
            drawGroup = e.a;
        return;
    case kExHitSize:
        // A negative size asks for the bullet type's own hit size, which needs a type record;
        // otherwise the given number is stored as it is.
        hitWidth = hitHeight = e.r < 0.0f && typeRecord ? typeRecord->hitSize : e.r;
        return;
    default:
        return;
    }
}

void BulletDataInf::startTimed(const BulletExInf& e, int i)
{
    // Readies the slot of a behaviour. The entry is copied because the steps go on reading it
    // after the chain has moved on. The timer starts at 0 and counts up; behaviours that count
    // down set it again after this call. Fields not written here, such as vec, rate and value,
    // keep what an earlier use left, so each kind must set those it reads.
    auto start = [&](int slot) -> BulletExSlotInf& {
        BulletExSlotInf& s = slots[slot];
        s.entry = e;
        timerSet(s.timer, 0);
        s.duration = e.a;
        s.counter = 0;
        setExActive(e.kind, true);
        return s;
    };
    switch (e.kind) {
    case kExBurst:
        start(kSlotBurst);
        return;
    case kExAccelerate:
    case kExReachSpeed: {
        const bool reach = e.kind == kExReachSpeed;
        BulletExSlotInf& s = start(reach ? kSlotReachSpeed : kSlotAccelerate);
        // Reaching a speed in no frames takes one.
        s.rate = reach ? (e.r - speed) / static_cast<float>(e.a == 0 ? 1 : e.a) : e.r;
        s.direction = resolveExAngle(e.s, e.t);
        s.vec = polar(s.direction, s.rate);
        // The first entry of the list starts silently; the sound marks a change made later in the
        // bullet's life.
        if (i != 0)
            playExSound(exSound);
        return;
    }
    case kExTurn:
        start(kSlotTurn);
        if (i != 0)
            playExSound(exSound);
        return;
    case kExRelaunch:
        start(kSlotRelaunch);
        startRelaunch(e);
        return;
    case kExBounce:
        start(kSlotBounce);
        return;
    case kExStayOutside:
        // Replaces the 0 set by start with the frame count, because stepStayOutside counts down.
        timerSet(start(kSlotStayOutside).timer, e.a);
        return;
    case kExWrap:
        start(kSlotWrap);
        return;
    case kExMoveTo: {
        BulletExSlotInf& s = start(kSlotMoveTo);
        Vec3Inf target{e.r, e.s, pos.z};
        if (e.b & kMoveRelative)
            target = Vec3Inf{pos.x + e.r, pos.y + e.s, pos.z};
        interpStartVec3(moveInterp, e.a, e.b & 0xff, pos, target);
        // Kept so that stepMoveTo can restore it on arrival, whatever other behaviours did to the
        // speed on the way.
        moveSpeed = speed;
        s.vec = target;
        return;
    }
    case kExDrift:
        start(kSlotDrift).vec = polar(e.r, e.s);
        return;
    case kExFreeze:
        // A freeze of no frames is not started at all, so the frozen flag is not set and the chain
        // goes straight on.
        if (e.a > 0) {
            timerSet(start(kSlotFreeze).timer, e.a);
            flags |= kBulletFrozen;
        }
        return;
    case kExWait:
        if (e.a > 0)
            timerSet(start(kSlotWait).timer, e.a);
        return;
    case kExHome:
        start(kSlotHome);
        return;
    default:
        // Any other kind word advances the index without effect.
        return;
    }
}

void BulletDataInf::jump(const BulletExInf& e, int i)
{
    exIndex = exJumpTarget(e, i, jumpCounter);
}

// Decides where a counted jump goes. With b below 1 it jumps without limit. Otherwise the counter
// tracks the jumps left, and 0 means no count is running. With b = 3 the visits jump with the
// counter going to 3, 2 and 1, and the fourth resets it to 0 and falls through to i + 1. The
// bullet has one counter for its jumps, so counted jumps nested in one another share it.
int exJumpTarget(const BulletExInf& e, int i, int32_t& counter)
{
    if (e.b < 1)
        return e.a;
    if (counter == 0) {
        counter = e.b;
        return e.a;
    }
    if (counter == 1) {
        counter = 0;
        return i + 1;
    }
    --counter;
    return e.a;
}

// Works out the speed and angle for the relaunches once, when the behaviour starts; relaunch then
// reuses the stored pair each time. It runs after start has readied the slot.
void BulletDataInf::startRelaunch(const BulletExInf& e)
{
    BulletExSlotInf& s = slots[kSlotRelaunch];
    s.limit = e.b;
    // The mode is widened with its sign and cast back to signed in relaunch, so a negative mode
    // stays negative. There it means that the bullet keeps its angle.
    s.mode = static_cast<uint64_t>(static_cast<int64_t>(e.c));
    float relaunchSpeed = e.s <= kSpecialValue ? speed : e.s;
    // Resolved before the mode is looked at, so a random angle draws from g_randGame even in modes
    // 5 to 7, which ignore the result. Moving the call into the cases would shift the later draws.
    const float l = resolveExAngle(e.r, e.t);
    const BulletExSlotInf& snap = slots[kSlotSnapshot];
    float stored;
    switch (e.c) {
    case 2: {
        PlayerInf* p = row ? row->player : nullptr;
        // Aims from the position saved by the snapshot, not from where the bullet is now. Mode 3
        // likewise adds to the saved direction.
        stored = (p ? p->aimAngleFrom(&snap.vec) : kHalfPi) + l;
        break;
    }
    case 3:
        stored = l + snap.direction;
        break;
    case 5:
    case 6:
        stored = randSignedUnit(g_randGame) * e.r;
        break;
    case 7:
        stored = e.r <= kSpecialValue ? angle : e.r >= kAimSmall ? aimAtPlayer() : e.r;
        // Mode 7 reads s as a random spread around the current speed, replacing the speed chosen
        // above.
        relaunchSpeed = speed + randSignedUnit(g_randGame) * e.s;
        break;
    default:
        stored = l;
        break;
    }
    s.value[0] = relaunchSpeed;
    s.value[1] = stored;
}

// Ends one slow-down and sends the bullet off again. The stored speed becomes the bullet's speed
// and so the base of the next slow-down, for which the timer goes back to 0.
void BulletDataInf::relaunch()
{
    BulletExSlotInf& s = slots[kSlotRelaunch];
    playExSound(exSound);
    ++s.counter;
    const int64_t mode = static_cast<int64_t>(s.mode);
    // Modes 1 and 6 aim again at each relaunch, with the stored angle as an offset, so they follow
    // a player who has moved. The other non-negative modes reuse the stored angle itself.
    if (mode >= 0)
        angle = normalizeAngle(mode == 1 || mode == 6 ? aimAtPlayer() + s.value[1] : s.value[1]);
    speed = s.value[0];
    setVelocityFromAngle();
    timerSet(s.timer, 0);
}

// Changes the sprite either to a script of an enemy file or to another bullet type and colour. The
// first way leaves type, colour and typeRecord as they were. A look that cannot be found returns
// early, before the interrupt at the end.
void BulletDataInf::changeLook(const BulletExInf& e)
{
    if (e.a & kLookFromEnemyFile) {
        EnemyCtrlInf* ec = row ? row->enemyCtrl : nullptr;
        SprtGroupInf* g = ec ? ec->getAnmGroup(e.a & ~kLookFromEnemyFile) : nullptr;
        const int script = e.b & ~kLookFromEnemyFile;
        // A file or script the side's scripts do not have changes nothing.
        if (!g || !g->hasScript(script))
            return;
        sprt.freeExtra();
        sprt.zeroAll();
        sprt.initDefaults();
        // The owner and side are filled in after the sprite has been reset and before the new
        // script is started on it.
        sprt.owner = this;
        sprt.side = static_cast<uint8_t>(side);
        g->restartSprt(&sprt, script);
        sprt.owner = this;
        sprt.originMode = 1;
    } else {
        const int c = e.b & ~kLookFromEnemyFile;
        if (!isBulletLook(e.a, c)) {
            logBulletLookOnce(e.a, c);
            return;
        }
        type = static_cast<int16_t>(e.a);
        colour = static_cast<int16_t>(c);
        typeRecord = bulletTypeRecord(e.a);
        applyTypeLook(kLookFromEx);
    }
    if (e.b & kLookFromEnemyFile)
        sprt.setInterrupt(2);
}

void BulletDataInf::fire(int i)
{
    // Fire reads the following entry: the last entry has none.
    if (i + 1 >= kExCount)
        return;
    const BulletExInf& e = ex[i];
    const BulletExInf& f = ex[i + 1];
    BulletInf* p = pool();
    // An unknown look is logged and nothing is fired, but the cancel asked for by the second entry
    // still takes place below.
    if (!isBulletLook(f.a, f.b)) {
        logBulletLookOnce(f.a, f.b);
    } else if (p) {
        BulletShooter s{};
        s.x = pos.x;
        s.y = pos.y;
        s.z = pos.z;
        s.angle1 = resolveExAngle(e.r, f.u);
        s.angle2 = e.s;
        s.speed1 = e.t <= kSpecialValue ? speed : e.t;
        s.speed2 = e.u;
        s.aimMode = static_cast<uint16_t>(e.a);
        // The new bullets receive a copy of this bullet's whole list and start it at entry b, so
        // one list can describe both parent and children. A child that starts at or before the
        // fire entry may fire in its turn.
        s.firstEx = e.b;
        s.countPerLayer = static_cast<int16_t>(e.c);
        s.layerCount = static_cast<int16_t>(e.d);
        s.type = static_cast<int16_t>(f.a);
        s.colour = static_cast<int16_t>(f.b);
        s.flags = 0;
        s.secondSound = -1;
        std::memcpy(s.ex, ex, sizeof s.ex);
        p->shoot(&s);
    }
    if (f.c != 0)
        cancel(0);
}

// Builds a laser from two entries: a of the first selects a line laser (0) or an infinite one (1),
// and another value makes nothing. The laser gets a copy of the bullet's list, as fired bullets
// do.
void BulletDataInf::makeLaser(int i)
{
    if (i + 1 >= kExCount)
        return;
    const BulletExInf& e = ex[i];
    const BulletExInf& f = ex[i + 1];
    // The lasers are made by the side's laser manager; without one no laser
    // is made, and the bullet still ends as the entry asks.
    LaserInf* lasers = row ? row->laser : nullptr;
    const float current = e.s <= kSpecialValue ? speed : e.s;
    bool cancels = false;
    if (e.a == 0) {
        LaserLineParams p;
        initLaserLineParams(&p);
        p.pos = pos;
        p.angle = resolveExAngle(e.r, f.u);
        p.speed = current;
        p.startLength = e.t;
        p.fullLength = e.u;
        p.type = e.b;
        p.colour = e.c;
        p.flags = 1;
        p.stopDistance = f.r;
        p.width = f.s;
        p.spare = f.t;
        p.spawnSound = f.a;
        p.exSound = f.b;
        p.firstEx = f.c;
        std::memcpy(p.ex, ex, sizeof p.ex);
        p.side = side;
        if (lasers)
            lasers->spawn(kLaserLine, &p);
        cancels = e.d != 0;
    } else if (e.a == 1) {
        LaserInfiniteParams p;
        initLaserInfiniteParams(&p);
        p.origin = pos;
        // Worked out here instead of through resolveExAngle: keep and aim are the two markers
        // recognised, and aim takes no offset.
        if (e.r <= kSpecialValue)
            p.angle = angle;
        else if (e.r >= kAngleAim && e.r < 1999990.0f)
            p.angle = aimAtPlayer();
        else
            p.angle = e.r;
        p.growthSpeed = current;
        p.startLength = e.t;
        p.reach = e.u;
        p.type = e.b;
        p.colour = e.c;
        // d packs three things: the low byte holds flags, in which bit 2 is forced on, the next
        // byte is the first entry of the laser's list, and bit 0x10000 cancels the bullet. For
        // example 0x10305 gives flags 7, first entry 3 and a cancel.
        p.flags = (static_cast<uint32_t>(e.d) & 0xfd) | 2;
        p.firstEx = (e.d >> 8) & 0xff;
        p.width = f.r;
        p.warnTime = f.a;
        p.widenTime = f.b;
        p.holdTime = f.c;
        p.narrowTime = f.d;
        p.spare = f.s;
        p.spawnSound = 18;
        p.secondSound = -1;
        std::memcpy(p.ex, ex, sizeof p.ex);
        p.side = side;
        if (lasers)
            lasers->spawn(kLaserInfinite, &p);
        cancels = (e.d & kInfiniteLaserCancels) != 0;
    }
    if (cancels)
        cancel(0);
}

void BulletDataInf::makeEnemy(const BulletExInf& e)
{
    EnemyCtrlInf* ec = row ? row->enemyCtrl : nullptr;
    // Without a script name or an enemy manager the entry does nothing.
    if (!e.subName || !ec)
        return;
    EnemyParamInf p{};
    p.pos = pos;
    p.life = kEnemyLife;
    p.inherited[0] = static_cast<uint32_t>(e.a);
    p.inherited[1] = static_cast<uint32_t>(e.b);
    p.inherited[2] = static_cast<uint32_t>(e.c);
    p.inherited[3] = static_cast<uint32_t>(e.d);
    // The last four values are floats passed as raw bits in integer fields, so a reader has to
    // reinterpret them and not convert them.
    p.inherited[4] = floatBits(e.r);
    p.inherited[5] = floatBits(e.s);
    p.inherited[6] = floatBits(e.t);
    p.inherited[7] = floatBits(e.u);
    ec->createEnemy(e.subName, &p);
}

// --- The loop of the update --------------------------------------------------------------------

void BulletDataInf::runExLoop()
{
    // The order matters: steps share angle, speed, velocity and pos, so a later one sees, and may
    // overwrite, what an earlier one wrote in the same pass.
    static constexpr StepEntry kOrder[] = {
        {kExBurst, &BulletDataInf::stepBurst},
        {kExAccelerate, &BulletDataInf::stepAccelerate},
        {kExReachSpeed, &BulletDataInf::stepReachSpeed},
        {kExTurn, &BulletDataInf::stepTurn},
        {kExRelaunch, &BulletDataInf::stepRelaunch},
        {kExBounce, &BulletDataInf::stepBounce},
        {kExHome, &BulletDataInf::stepHome},
        {kExMoveTo, &BulletDataInf::stepMoveTo},
        {kExDrift, &BulletDataInf::stepDrift},
        {kExStayOutside, &BulletDataInf::stepStayOutside},
        {kExWait, &BulletDataInf::stepWait},
        {kExFreeze, &BulletDataInf::stepFreeze},
    };
    // Repeats while some behaviour has ended, so that an entry waiting for it starts in the same
    // update rather than a frame late. Behaviours still active are stepped again in the extra
    // pass.
    for (int pass = 0; pass < kMaxLoopPasses; ++pass) {
        // A freeze holds back the chain alone; the steps of behaviours already active still run
        // below.
        if (!exActive(kExFreeze))
            runExChain();
        bool ended = false;
        for (const StepEntry& s : kOrder) {
            if (exActive(s.kind) && (this->*s.step)()) {
                setExActive(s.kind, false);
                ended = true;
            }
        }
        if (!ended)
            return;
    }
}

// --- Steps -----------------------------------------------------------------------------------

int BulletDataInf::stepBurst()
{
    BulletExSlotInf& s = slots[kSlotBurst];
    // The test is "greater than", so frame 16, where the boost is 0, is still stepped. The
    // following call restores the plain velocity and ends the burst.
    if (s.timer.current > kBurstFrames) {
        setVelocityFromAngle();
        return 1;
    }
    // The boost goes into velocity and not into speed, which stays the value to return to. A
    // bullet of speed 2 starts at 7 and is at 4.5 on frame 8.
    const Vec3Inf v = polar(angle, speed + kBurstBoost - kBurstFade * s.timer.currentF);
    velocity.x = v.x;
    velocity.y = v.y;
    timerTick(s.timer);
    return 0;
}

// Shared by both accelerations, which differ in how startTimed set the rate and direction. The
// vector is added to velocity, and angle and speed are then taken from the result, so a push
// sideways bends the path.
int BulletDataInf::stepAcceleration(int slot)
{
    BulletExSlotInf& s = slots[slot];
    speed += s.rate * g_gameSpeed;
    velocity.x += s.vec.x * g_gameSpeed;
    velocity.y += s.vec.y * g_gameSpeed;
    // A nearly still bullet has no usable direction, so it keeps its last angle and the speed
    // summed above.
    if (movesVisibly(velocity)) {
        angle = atan2Float(velocity.y, velocity.x);
        speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    }
    timerTick(s.timer);
    return reached(s.timer, s.duration) ? 1 : 0;
}

int BulletDataInf::stepAccelerate()
{
    return stepAcceleration(kSlotAccelerate);
}

int BulletDataInf::stepReachSpeed()
{
    return stepAcceleration(kSlotReachSpeed);
}

int BulletDataInf::stepTurn()
{
    BulletExSlotInf& s = slots[kSlotTurn];
    // Here s is the turn and r the change of speed per frame, both scaled by the game speed; the
    // stored entry is read directly.
    angle = normalizeAngle(angle + s.entry.s * g_gameSpeed);
    speed += s.entry.r * g_gameSpeed;
    setVelocityFromAngle();
    timerTick(s.timer);
    return reached(s.timer, s.duration) ? 1 : 0;
}

int BulletDataInf::stepRelaunch()
{
    BulletExSlotInf& s = slots[kSlotRelaunch];
    // A slow-down of no frames relaunches at once.
    if (s.duration != 0) {
        // The slow-down scales velocity and leaves speed alone. Over 4 frames at normal speed the
        // factors are 1, 0.75, 0.5 and 0.25, and the relaunch comes at the end of the fourth.
        const float left = 1.0f - s.timer.currentF / static_cast<float>(s.duration);
        const Vec3Inf v = polar(angle, speed * left);
        velocity.x = v.x;
        velocity.y = v.y;
        timerTick(s.timer);
        if (!reached(s.timer, s.duration))
            return 0;
    }
    relaunch();
    return s.counter >= s.limit ? 1 : 0;
}

int BulletDataInf::stepBounce()
{
    BulletExSlotInf& s = slots[kSlotBounce];
    const BulletExInf& e = s.entry;
    const BulletInf* p = pool();
    float w = 2 * kFieldHalfWidth, h = kFieldHeight;
    // The box set on the pool comes before the entry's own walls, and the whole field is used when
    // neither is given. The box is centred on the field in each case.
    if (p && p->bounceWidth > 0.0f) {
        w = p->bounceWidth;
        h = p->bounceHeight;
    } else if (e.b & kBounceOwnWalls) {
        w = e.s;
        h = e.t;
    }
    const float top = kFieldCentreY - h / 2, bottom = kFieldCentreY + h / 2;
    const float right = w / 2, left = -w / 2;
    if (!(pos.y < top || pos.y >= bottom || pos.x >= right || pos.x < left))
        return 0;
    // With the count-only flag a crossing is counted and heard, but position and angle are not
    // mirrored.
    const bool reflect = !(e.b & kBounceCountOnly);
    bool bounced = false;
    // Handles one wall if its bit is set in b. The position is mirrored about the wall: 3 units
    // beyond it becomes 3 units inside. In a corner two walls act in turn, and the two flips
    // together reverse the direction.
    auto edge = [&](int bit, bool crossed, bool vertical, float at) {
        if (!(e.b & bit) || !crossed)
            return;
        if (reflect) {
            if (vertical) {
                angle = -angle;
                pos.y = 2 * at - pos.y;
            } else {
                angle = kPi - angle;
                pos.x = 2 * at - pos.x;
            }
        }
        bounced = true;
    };
    edge(1, pos.y < top, true, top);
    edge(2, pos.y >= bottom, true, bottom);
    edge(8, pos.x >= right, false, right);
    edge(4, pos.x < left, false, left);
    angle = normalizeAngle(angle);
    // Done after a crossing of the box even when the bit of that wall is off, so the new speed
    // applies then too, while the count stays the same.
    if (e.r > kKeepSmall)
        speed = e.r;
    setVelocityFromAngle();
    if (bounced) {
        ++s.counter;
        playExSound(exSound);
    }
    return s.counter >= e.a ? 1 : 0;
}

int BulletDataInf::stepWrap()
{
    float w, h;
    // The wrap waits until the frame has left the field completely; without a frame size there is
    // nothing to measure, so nothing happens.
    if (!frameSize(&w, &h) || !outsideField(pos.x, pos.y, w / 2, h / 2, 0.0f))
        return 0;
    BulletExSlotInf& s = slots[kSlotWrap];
    const int32_t b = s.entry.b;
    // Shifts by the field plus one frame, which lands the bullet just beyond the opposite edge but
    // still partly visible. With a frame 16 high, y = -9 becomes 7 below the bottom, within the
    // half frame of 8, so it does not wrap straight back. One edge is handled per call.
    if ((b & 1) && pos.y < 0.0f)
        pos.y += kFieldHeight + h;
    else if ((b & 2) && pos.y > kFieldHeight)
        pos.y -= kFieldHeight + h;
    else if ((b & 4) && pos.x < -kFieldHalfWidth)
        pos.x += 2 * kFieldHalfWidth + w;
    else if ((b & 8) && pos.x > kFieldHalfWidth)
        pos.x -= 2 * kFieldHalfWidth + w;
    else
        return 0;
    ++s.counter;
    playExSound(exSound);
    return s.counter >= s.entry.a ? 1 : 0;
}

// Outside the field and heading away from it: the field's corners (grown
// by the frame) do not lie ahead on both sides of the bullet's direction.
bool BulletDataInf::headsAway()
{
    float w = 0.0f, h = 0.0f;
    frameSize(&w, &h);
    if (!outsideField(pos.x, pos.y, w / 2, h / 2, 0.0f))
        return false;
    const float x0 = -kFieldHalfWidth - w / 2, x1 = kFieldHalfWidth + w / 2;
    const float y0 = -h / 2, y1 = kFieldHeight + h / 2;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    const float dx = std::cos(angle), dy = std::sin(angle);
    bool rightAhead = false, leftAhead = false;
    for (const auto& c : corners) {
        float ux = c[0] - pos.x, uy = c[1] - pos.y;
        const float len = std::sqrt(ux * ux + uy * uy);
        if (len > 0.0f) {
            ux /= len;
            uy /= len;
        }
        const float cross = dx * uy - dy * ux;
        const float dot = dx * ux + dy * uy;
        // Corners behind the bullet are ignored. Corners ahead on both sides mean that the field
        // lies across its path; if one side has none, the direction misses it. A bullet exactly on
        // a corner gets 0 for both products, counts as having both sides and is not heading away.
        if (dot >= 0.0f) {
            rightAhead = rightAhead || cross <= 0.0f;
            leftAhead = leftAhead || cross >= 0.0f;
        }
    }
    return !rightAhead || !leftAhead;
}

// Ends when the countdown runs out or, if b is set, as soon as the bullet is outside and its
// direction no longer meets the field.
int BulletDataInf::stepStayOutside()
{
    BulletExSlotInf& s = slots[kSlotStayOutside];
    timerTickDown(s.timer);
    if (s.timer.current <= 0)
        return 1;
    return s.entry.b != 0 && headsAway() ? 1 : 0;
}

int BulletDataInf::stepMoveTo()
{
    BulletExSlotInf& s = slots[kSlotMoveTo];
    const Vec3Inf at = interpStep(moveInterp);
    // Velocity is the gap between the bullet and the curve's current point, so the angle follows
    // the path; a gap too small to show leaves the angle alone.
    velocity = vec3Sub(at, pos);
    if (movesVisibly(velocity))
        angle = atan2Float(velocity.y, velocity.x);
    timerTick(s.timer);
    if (!reached(s.timer, s.duration))
        return 0;
    // Put exactly on the target, so no rounding from the curve remains. The bullet then goes on at
    // its saved speed in the last direction it moved.
    pos = s.vec;
    speed = moveSpeed;
    setVelocityFromAngle();
    return 1;
}

int BulletDataInf::stepDrift()
{
    BulletExSlotInf& s = slots[kSlotDrift];
    // Moves the position directly and leaves velocity, angle and speed untouched, so a drift adds
    // to whatever other motion the bullet has.
    pos.x += s.vec.x * g_gameSpeed;
    pos.y += s.vec.y * g_gameSpeed;
    timerTick(s.timer);
    return reached(s.timer, s.duration) ? 1 : 0;
}

// The bullet stays frozen through the frame its count reaches 0, so a
// freeze of n frames holds it for n whole frames.
int BulletDataInf::stepFreeze()
{
    BulletExSlotInf& s = slots[kSlotFreeze];
    // Tested before counting: a freeze of 2 counts to 1, then to 0, and is lifted by the step
    // after that.
    if (s.timer.current > 0) {
        timerTickDown(s.timer);
        return 0;
    }
    flags &= ~kBulletFrozen;
    return 1;
}

int BulletDataInf::stepWait()
{
    BulletExSlotInf& s = slots[kSlotWait];
    // Counts first and tests afterwards, unlike stepFreeze, so the wait ends in the same step in
    // which its count reaches 0.
    timerTickDown(s.timer);
    return s.timer.current <= 0 ? 1 : 0;
}

int BulletDataInf::stepHome()
{
    BulletExSlotInf& s = slots[kSlotHome];
    const BulletExInf& e = s.entry;
    const Vec3Inf want = polar(aimAtPlayer() + e.s, e.r);
    // Closes the fraction t of the gap to the wanted velocity in each step. With t = 0.25 and a
    // wanted x of 4, a start from 0 gives 1 and then 1.75, so the bullet curves towards the
    // player; t = 1 turns it at once.
    velocity.x += (want.x - velocity.x) * e.t;
    velocity.y += (want.y - velocity.y) * e.t;
    velocity.z = 0.0f;
    // Speed and angle are taken back from the blended velocity, so that a behaviour which later
    // rebuilds velocity from them continues the same motion.
    speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    angle = atan2Float(velocity.y, velocity.x);
    timerTick(s.timer);
    return reached(s.timer, s.duration) ? 1 : 0;
}
