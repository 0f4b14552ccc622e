/*
 * Runs one side's items from spawn to pickup. Spawning takes a record from one of two fixed free
 * lists and links it into the active list, and release puts it back. Each calc pass steps the
 * active items through a small state machine: waiting, rising, falling, or pulled towards the
 * player, then tests them for leaving the field and for pickup. Drawing is a separate pass over
 * the same list. The player, bomb, status and effect objects are reached through the side's row,
 * so create must fill the row before anything is spawned or stepped.
 */
#include "game/field/item.h"

#include "core/frameorder.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/sound.h"
#include "core/sprite/sprtctrl.h"
#include "game/field/effect.h"
#include "game/player/bomb.h"
#include "game/base/matchlink.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kMaxKind = 20;
constexpr int kKindBonus = 20; // every tenth request becomes a kind 2
constexpr int kFirstCancelKind = 9;
constexpr int kLastCancelKind = 14;
// Compared with the item's y plus its sprite's own offset; y grows downwards, so smaller values
// lie above the field.
constexpr float kFieldTopMargin = -8.0f;
constexpr float kReleaseBelow = 472.0f;
constexpr float kReleaseSide = 156.0f;
constexpr float kSpawnClampX = 192.0f;
constexpr float kFallAccel = 0.03f;
constexpr float kMaxFallSpeed = 2.0f;
constexpr float kPullAccel = 0.2f;
constexpr float kMaxPullSpeed = 12.0f;
constexpr float kNearestRange = 120.0f;
constexpr int kBombPullFrames = 60;
constexpr int kAnnounceSprite = 94;
constexpr int kSoundCollect = 37;
constexpr int kSoundPowerAnnounce = 74;
constexpr int kSoundAnnounce = 48;
constexpr int kGaugeCap = 2500;

// Main and arrow scripts by kind; -1 none.
struct KindScripts {
    int16_t main, arrow;
};
// Indexed by the kind after spawnItem has rewritten it: 15 becomes 6 and 20 becomes 2, so those
// two rows are not used to start a sprite. Kinds 9 to 14 have no arrow script. A kind with main -1
// still moves and can be collected, but is not drawn.
constexpr KindScripts kKindScripts[kMaxKind + 1] = {
    {-1, -1},   {115, 137}, {116, 138}, {117, 139}, {118, 140}, {119, 141}, {120, 142},
    {121, 143}, {122, 144}, {123, -1},  {124, -1},  {125, -1},  {126, -1},  {127, -1},
    {128, -1},  {-1, -1},   {-1, -1},   {-1, -1},   {-1, -1},   {-1, -1},   {-1, -1},
};

bool isCancelKind(int kind)
{
    return kind >= kFirstCancelKind && kind <= kLastCancelKind;
}

SprtGroupInf* bulletFile()
{
    return g_sprtCtrl ? g_sprtCtrl->group(ItemInf::kBulletFileSlot) : nullptr;
}

// Overwrites the link without unlinking it, so the lists that held the record must be initialised
// again before it is pushed anywhere, as reset does.
void clearRecord(ItemDataInf* it)
{
    it->extraSprt.deleteSprt();
    it->sprt.freeExtra();
    it->sprt.zeroAll();
    it->arrowSprt.freeExtra();
    it->arrowSprt.zeroAll();
    it->link = ListLinkInf{};
    it->link.node = it;
    it->pos = it->velocity = Vec3Inf{};
    it->launchSpeed = it->angle = it->attractSpeed = 0.0f;
    it->age = TimerInf{};
    it->state = it->kind = it->arrowWord = it->spawnDelay = 0;
    it->poolWord = it->callerWord = it->announceSound = it->side = 0;
    it->row = nullptr;
}

// Puts a sprite on a script of the bullet file, or leaves it stopped and
// hidden when the file or script is missing.
void startSprite(SprtInf& s, int script, int side)
{
    SprtGroupInf* file = bulletFile();
    if (script >= 0 && file && file->ready() && file->hasScript(script)) {
        file->startSprt(&s, script);
        s.side = static_cast<uint8_t>(side);
        return;
    }
    s.offset = -1;
    s.drawable = 0;
}

void stopSprite(SprtInf& s)
{
    s.offset = -1;
    s.drawable = 0;
}

// Adds in 64 bits and clamps, so a growing total stops at the int32 limit instead of wrapping to a
// negative value.
int32_t clampAdd(int32_t a, int32_t b)
{
    const int64_t s = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
}

// Counts through unsigned arithmetic because signed overflow is undefined in C++; past INT32_MAX
// the count wraps.
int32_t nextCount(int32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
}

float distSq(const Vec3Inf& a, const Vec3Inf& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

ItemInf::ItemInf()
    : word0(0), drawNode2(nullptr), fallFactor(1.0f), liveCount(0), spawnCounter(0),
      kind20Counter(0), widerDelayWord(0), cancelWord(0), dropRate(100), dropAccumulator(0),
      side(0), row(nullptr)
{
    active.init();
    generalFree.init();
    cancelFree.init();
}

ItemInf* ItemInf::create(int side)
{
    ItemInf* t = new (std::nothrow) ItemInf;
    if (!t)
        return nullptr;
    t->side = side != 0 ? 1 : 0;
    t->row = sideTaskRow(t->side);
    t->row->item = t;
    t->calcNode = newCalcNode(&ItemInf::calc, kCalcItem, t);
    t->drawNode = newDrawNode(&ItemInf::draw, kDrawItems, t);
    t->drawNode2 = newDrawNode(&ItemInf::drawPrepare, kDrawItemsPrepare, t);
    t->reset();
    return t;
}

// drawNode2 is removed here, separately from the base class's work. The row is cleared only if it
// still points at this object, so a manager registered later keeps its place.
ItemInf::~ItemInf()
{
    removeChainNodeLocked(g_funcCtrl, drawNode2);
    drawNode2 = nullptr;
    for (ItemDataInf& it : items) {
        it.extraSprt.deleteSprt();
        it.sprt.freeExtra();
        it.arrowSprt.freeExtra();
    }
    if (row && row->item == this)
        row->item = nullptr;
}

void ItemInf::enable()
{
    TaskInf::enable();
    if (drawNode2)
        drawNode2->flags |= kNodeEnabled;
}

// Returns the manager to its starting state, dropping the active items without any pickup effect.
// Records are cleared first, then the three lists are emptied, and only then is each record pushed
// onto its home list; pushing before the init would lose the records.
void ItemInf::reset()
{
    for (int i = 0; i < kItems; ++i) {
        ItemDataInf* it = &items[i];
        // The home list is fixed by index, which keeps the two pools apart: a flood of cancel
        // items cannot use up the records of the general ones.
        it->home = i < kGeneralItems ? &generalFree : &cancelFree;
        clearRecord(it);
    }
    active.init();
    generalFree.init();
    cancelFree.init();
    for (int i = 0; i < kItems; ++i)
        listPushFront(*items[i].home, &items[i].link);
    spawnCounter = 0;
    kind20Counter = 0;
    cancelWord = 0;
    widerDelayWord = 0;
    fallFactor = 1.0f;
    dropAccumulator = 0;
    dropRate = 100;
}

// The wider delays stay unused while nothing counts into their word.
int ItemInf::cancelDelay() const
{
    if (widerDelayWord >= 1024)
        return spawnCounter % 32 + 16;
    if (widerDelayWord >= 512)
        return spawnCounter % 16 + 8;
    if (widerDelayWord >= 256)
        return spawnCounter % 8 + 4;
    return spawnCounter % 4;
}

// The record is already in the active list when it is returned, so the caller must fill it with
// startCancelItem before the next pass. Null when the cancel pool is empty; the request is then
// lost, not queued.
ItemDataInf* ItemInf::takeCancelRecord()
{
    ListLinkInf* l = cancelFree.head.next;
    if (!l)
        return nullptr;
    listUnlink(l);
    listPushFront(active, l);
    return static_cast<ItemDataInf*>(l->node);
}

// Only prepares the item: its main script is started by step once the wait is over. The caller
// must have advanced spawnCounter already, since the delay is taken from it.
void ItemInf::startCancelItem(ItemDataInf* it, int kind, const Vec3Inf& point, float angle,
                              float speed, int callerWord, int announceSound)
{
    it->spawnDelay = cancelDelay();
    it->state = kItemWaiting;
    // Whatever the record showed before stays hidden until the item appears.
    stopSprite(it->sprt);
    stopSprite(it->arrowSprt);
    it->kind = kind;
    it->arrowWord = kind;
    it->poolWord = cancelWord;
    it->pos = Vec3Inf{point.x, point.y, 0.0f};
    it->velocity = Vec3Inf{std::cos(angle) * speed, std::sin(angle) * speed, 0.0f};
    it->launchSpeed = speed;
    it->angle = angle;
    it->attractSpeed = 0.0f;
    timerSet(it->age, 0);
    it->callerWord = callerWord;
    it->announceSound = announceSound;
    it->side = side;
    it->row = row;
}

// Returns null for a kind outside 0 to 20, a null point, an empty pool, or a kind 20 request that
// has not yet earned an item. Cancel kinds take their own path, which ignores colour and
// spawnDelay.
ItemDataInf* ItemInf::spawnItem(int kind, const Vec3Inf* point, uint32_t colour, float angle,
                                float speed, int spawnDelay, int callerWord, int announceSound)
{
    // Wave lists give -1 for "no drop".
    if (kind < 0 || kind > kMaxKind || !point)
        return nullptr;
    // Advances even when no item results, so the stagger of later cancel items depends on
    // requests, not on successful spawns.
    spawnCounter = nextCount(spawnCounter);
    if (isCancelKind(kind)) {
        ItemDataInf* it = takeCancelRecord();
        if (it)
            startCancelItem(it, kind, *point, angle, speed, callerWord, announceSound);
        return it;
    }
    // Each request adds difficulty + 1, and an item comes out once the sum reaches 10. At
    // difficulty 0 that is the tenth request; at 3 the sums are 4, 8, 12, so the third. The excess
    // is discarded, not carried over.
    if (kind == kKindBonus) {
        kind20Counter += getGameStatus()->getDifficulty() + 1;
        if (kind20Counter < 10)
            return nullptr;
        kind20Counter = 0;
        kind = 2;
    }
    if (kind == 15)
        kind = 6;
    ListLinkInf* l = generalFree.head.next;
    if (!l)
        return nullptr;
    listUnlink(l);
    listPushFront(active, l);
    ItemDataInf* it = static_cast<ItemDataInf*>(l->node);
    it->state = kItemFalling;
    float x = point->x;
    if (x < -kSpawnClampX)
        x = -kSpawnClampX;
    else if (x > kSpawnClampX)
        x = kSpawnClampX;
    it->pos = Vec3Inf{x, point->y, 0.0f};
    it->velocity = Vec3Inf{std::cos(angle) * speed, std::sin(angle) * speed, 0.0f};
    it->launchSpeed = speed;
    it->angle = angle;
    timerSet(it->age, 0);
    it->announceSound = announceSound;
    it->attractSpeed = 0.0f;
    it->spawnDelay = spawnDelay;
    it->kind = kind;
    it->arrowWord = 0;
    it->callerWord = callerWord;
    it->side = side;
    it->row = row;
    // With a delay above zero, step makes the announcement when the countdown reaches 0, so it
    // coincides with the item appearing.
    if (spawnDelay == 0)
        announce(it);
    const KindScripts& k = kKindScripts[kind];
    if (k.main < 0) {
        stopSprite(it->sprt);
        stopSprite(it->arrowSprt);
    } else {
        startSprite(it->sprt, k.main, side);
        startSprite(it->arrowSprt, k.arrow, side);
        it->sprt.color = colour;
    }
    it->extraSprt = SprtID{};
    return it;
}

// Adds dropRate percent of an item per call and spawns one for each full 100. At rate 250 a first
// call makes two items and leaves 50, so the next call makes three.
void ItemInf::accumulateDrop(const Vec3Inf* point)
{
    if (!point)
        return;
    dropAccumulator = clampAdd(dropAccumulator, dropRate);
    while (dropAccumulator > 99) {
        // Drawn before the pool is asked, so the game's random sequence advances equally whether
        // or not a record is free. The launch is straight up, turned by 10 degrees per unit of r.
        const float r = randSignedUnit(g_randGame);
        spawnCounter = nextCount(spawnCounter);
        if (ItemDataInf* it = takeCancelRecord())
            startCancelItem(it, kFirstCancelKind, *point, r * 0.17453294f - kHalfPi, 2.0f, 0, -1);
        dropAccumulator -= 100;
    }
}

// The nearest active item strictly closer than 120, or null. Waiting and delayed items count too,
// and on equal distance the one met first wins.
ItemDataInf* ItemInf::findNearestItem(const Vec3Inf* point)
{
    if (!point)
        return nullptr;
    ItemDataInf* best = nullptr;
    float bestSq = kNearestRange * kNearestRange;
    for (void* p = active.iterFirst(); p; p = active.iterNext()) {
        ItemDataInf* it = static_cast<ItemDataInf*>(p);
        const float d = distSq(it->pos, *point);
        if (d < bestSq) {
            bestSq = d;
            best = it;
        }
    }
    active.iterEnd();
    return best;
}

// Kinds 1 and 2 use the sound given at spawn, where a negative value means silence but still shows
// the sprite. Kinds 4 to 7 and 15 to 19 have fixed sounds; others announce nothing.
void ItemInf::announce(ItemDataInf* it)
{
    const int k = it->kind;
    int sound;
    if (k == 1 || k == 2)
        sound = it->announceSound;
    else if ((k >= 4 && k <= 7) || (k >= 15 && k <= 19))
        sound = k == 4 || k == 5 ? kSoundPowerAnnounce : kSoundAnnounce;
    else
        return;
    EffectInf* fx = row->effect;
    if (SprtGroupInf* file = fx ? fx->effectFile : nullptr; file && g_sprtCtrl) {
        // The sprite controller's current side is shared, so it is put back after the sprite is
        // made.
        const int was = g_sprtCtrl->curSide;
        g_sprtCtrl->setSprtSide(side);
        SprtID id;
        file->createSprtEx(&id, kAnnounceSprite, &it->pos.x, 0.0f, -1, nullptr);
        g_sprtCtrl->setSprtSide(was);
    }
    if (sound >= 0)
        g_soundCtrl.playSE(sound, 0);
}

// Must be called on an item in the active list. The record can be reused by the next spawn, so
// callers return at once without touching it again.
void ItemInf::release(ItemDataInf* it)
{
    it->state = kItemFree;
    it->extraSprt.deleteSprt();
    listUnlink(&it->link);
    listPushFront(*it->home, &it->link);
}

// Pulled in by the line, a bomb's first frames or a running dialogue.
bool ItemInf::attractionHolds() const
{
    const PlayerInf* p = row->player;
    if (!p)
        return false;
    if (p->state != 2 && p->state != 4 && p->pos.y < p->itemCollectLineY)
        return true;
    if (const BombInf* b = row->bomb; b && b->busy == 1 && b->bombTimer.current < kBombPullFrames)
        return true;
    return dialogueRunning();
}

// Aims afresh at the player each frame, so the item follows a moving target. Needs a player in the
// row.
void ItemInf::moveAttracted(ItemDataInf* it)
{
    const PlayerInf* p = row->player;
    const float dx = p->pos.x - it->pos.x, dy = p->pos.y - it->pos.y;
    // An item exactly on the player has no direction, so a fixed downward angle is used.
    it->angle = dx == 0.0f && dy == 0.0f ? kHalfPi : atan2Float(dy, dx);
    it->velocity = Vec3Inf{std::cos(it->angle) * it->attractSpeed,
                           std::sin(it->angle) * it->attractSpeed, 0.0f};
    it->pos.x += it->velocity.x * g_gameSpeed;
    it->pos.y += it->velocity.y * g_gameSpeed;
    // The speed is tested before the increase, so it may settle slightly over the limit: 11.9
    // passes and becomes 12.1, then stays.
    if (it->attractSpeed < kMaxPullSpeed)
        it->attractSpeed += kPullAccel;
}

// Returns true when the item was picked up and released. Otherwise it may still start the slow
// pull on a falling item inside the larger radius. A rising item can be picked up but not drawn
// in.
bool ItemInf::collect(ItemDataInf* it)
{
    const PlayerInf* p = row->player;
    if (!p || p->state == 2)
        return false;
    const float d = distSq(it->pos, p->pos);
    if (d < p->itemCollectRadius * p->itemCollectRadius) {
        if (isCancelKind(it->kind))
            if (SideStatusInf* st = row->status) {
                // A cancel item adds 15 percent of the side's rate, so a rate of 100 adds 15. The
                // sum is made in 64 bits and held between 0 and 2500.
                const int64_t g =
                    static_cast<int64_t>(st->gaugeMax) + st->getItemGaugeRate() * 15 / 100;
                st->gaugeMax = static_cast<int32_t>(g < 0 ? 0 : (g > kGaugeCap ? kGaugeCap : g));
            }
        g_soundCtrl.playSEAtX(kSoundCollect, it->pos.x);
        release(it);
        return true;
    }
    if (it->state == kItemFalling && d < p->itemAttractRadius * p->itemAttractRadius) {
        it->state = kItemAttractedSlowly;
        // Starts at a third of the full pull speed; moveAttracted then builds it up frame by
        // frame.
        it->attractSpeed = p->itemAttractSpeed / 3.0f;
    }
    return false;
}

// Advances one item by a frame. The early returns for waiting and delayed items skip movement,
// pickup, the age timer and liveCount.
void ItemInf::step(ItemDataInf* it)
{
    const PlayerInf* p = row->player;
    const float g = g_gameSpeed;
    switch (it->state) {
    case kItemWaiting:
        // The test is for below zero, so a delay of 0 appears at the first step and a delay of 3
        // at the fourth.
        if (--it->spawnDelay < 0) {
            it->state = kItemRising;
            startSprite(it->sprt, kKindScripts[it->kind].main, side);
            stopSprite(it->arrowSprt);
        }
        return;
    case kItemFalling:
        if (it->spawnDelay > 0) {
            if (--it->spawnDelay == 0)
                announce(it);
            return;
        }
        if (attractionHolds()) {
            it->state = kItemAttracted;
            it->attractSpeed = p->itemAttractSpeed;
            moveAttracted(it);
            break;
        }
        it->pos.x += it->velocity.x * g * fallFactor;
        it->pos.y += it->velocity.y * g * fallFactor;
        it->velocity.y += kFallAccel * g * fallFactor;
        // Once the upward launch is spent the sideways motion is dropped, and the item falls
        // straight down.
        if (it->velocity.y >= 0.0f)
            it->velocity.x = 0.0f;
        if (it->velocity.y > kMaxFallSpeed)
            it->velocity.y = kMaxFallSpeed;
        break;
    case kItemRising:
        it->pos.x += it->velocity.x * g;
        it->pos.y += it->velocity.y * g;
        // Rising ignores fallFactor and every pull. Launched straight up at 2.0 with game speed 1,
        // an item needs about 67 frames before it turns to falling and can be attracted.
        it->velocity.y += kFallAccel * g;
        if (it->velocity.y >= 0.0f)
            it->state = kItemFalling;
        break;
    case kItemAttracted:
    case kItemAttractedSlowly:
        if (!p) {
            it->state = kItemFalling;
            break;
        }
        // A player in state 4 lets go of pulled items, which then fall from rest.
        if (p->state == 4) {
            it->velocity = Vec3Inf{0, 0, 0};
            it->state = kItemFalling;
            break;
        }
        if (it->state == kItemAttractedSlowly && attractionHolds()) {
            it->state = kItemAttracted;
            it->attractSpeed = p->itemAttractSpeed;
        }
        moveAttracted(it);
        break;
    default:
        return;
    }
    // Pulled items are exempt, so one being drawn in from outside these bounds is not lost. There
    // is no upper bound, since items above the field come back down.
    if ((it->state == kItemFalling || it->state == kItemRising) &&
        (it->pos.y > kReleaseBelow || std::fabs(it->pos.x) >= kReleaseSide)) {
        release(it);
        return;
    }
    if (collect(it))
        return;
    if (it->sprt.drawable)
        it->sprt.update();
    if (it->arrowSprt.drawable)
        it->arrowSprt.update();
    it->extraSprt.setEntityPos(it->pos);
    timerTick(it->age);
    ++liveCount;
}

int ItemInf::calc(void* owner)
{
    ItemInf* t = static_cast<ItemInf*>(owner);
    if (anyPlayFlag(kPlayHoldsItemsAndLasers))
        return 1;
    setSprtSide(t->side);
    t->liveCount = 0;
    // Cleared each pass, so the thresholds in cancelDelay apply to what was counted since the last
    // one.
    t->widerDelayWord = 0;
    // A lowered fall factor recovers by 0.1 per pass: from 0.25 it takes eight passes and stops at
    // about 1.05.
    if (t->fallFactor < 1.0f)
        t->fallFactor += 0.1f;
    for (void* p = t->active.iterFirst(); p; p = t->active.iterNext())
        t->step(static_cast<ItemDataInf*>(p));
    t->active.iterEnd();
    return 1;
}

// Draws nothing itself; it only sets up a layer view through its own chain node, apart from the
// one that runs draw.
int ItemInf::drawPrepare(void* owner)
{
    ItemInf* t = static_cast<ItemInf*>(owner);
    if (anyPlayFlag(kPlayHoldsDrawing) || !g_sprtCtrl)
        return 1;
    g_sprtCtrl->setupLayerView(6, t->side);
    return 1;
}

int ItemInf::draw(void* owner)
{
    ItemInf* t = static_cast<ItemInf*>(owner);
    if (anyPlayFlag(kPlayHoldsDrawing) || !g_sprtCtrl)
        return 1;
    g_sprtCtrl->setupLayerView(12, t->side);
    for (void* p = t->active.iterFirst(); p; p = t->active.iterNext()) {
        ItemDataInf* it = static_cast<ItemDataInf*>(p);
        if (!it->sprt.drawable || it->spawnDelay > 0)
            continue;
        it->sprt.entityPos = it->pos;
        // An item above the field shows its arrow on the field's top edge.
        if (it->pos.y + it->sprt.pos.y < kFieldTopMargin) {
            SprtInf& a = it->arrowSprt;
            a.entityPos = Vec3Inf{it->pos.x, 0.0f, it->pos.z};
            if (a.drawable) {
                const float sum = a.pos.y + 8.0f;
                // Opacity is linear, from 0 at sum 0 to 255 at 32: a sum of 16 gives 127.5, stored
                // as 127. Only the top byte of the colour is replaced.
                const float alpha = sum >= 32.0f ? 255.0f : sum * 7.96875f;
                const int al =
                    alpha <= 0.0f ? 0 : (alpha >= 255.0f ? 255 : static_cast<int>(alpha));
                a.color = (a.color & 0x00FFFFFF) | static_cast<uint32_t>(al) << 24;
                a.pos.y = 8.0f;
                g_sprtCtrl->drawSprt(&a);
            }
            it->arrowWord = 1;
        } else {
            it->arrowSprt.entityPos = it->pos;
            g_sprtCtrl->drawSprt(&it->sprt);
            it->arrowWord = 0;
        }
    }
    t->active.iterEnd();
    return 1;
}
