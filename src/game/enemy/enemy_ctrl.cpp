// The per-side enemy manager: its script store with the include sections and
// the file images both sides share, enemy creation and ids, the per-frame
// pass, the searches over the side's enemies, and teardown.
#include "game/enemy/enemy.h"

#include "core/fileio.h"
#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "core/view.h"
#include "game/enemy/eclinclude.h"
#include "game/field/effect.h"
#include "game/stage/background.h"
#include "game/player/player.h"
#include "game/base/status.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <new>

int32_t g_lastEnemyId = 0;
uint32_t g_nextEnemyId = 1;
EnemyInf* g_listedEnemies[0x10000] = {};

void resetEnemyGlobals()
{
    g_lastEnemyId = 0;
    g_nextEnemyId = 1;
    std::fill(std::begin(g_scriptGlobals), std::end(g_scriptGlobals), 0);
    std::fill(std::begin(g_waveValues), std::end(g_waveValues), 0);
}

namespace {

// "データが壊れています" in Shift-JIS, as the log keeps it.
constexpr char kMsgDataBroken[] =
    "\x83"
    "f\x81[\x83^\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7";

// The include sections' sprite files live in sprite-file slots 13 + 2 k +
// side, k below 15: the slots the managers release.
constexpr int kFirstAnmSlot = 13;
constexpr int kLastAnmSlot = 42;
constexpr int kMaxIncludedAnm = 15;
constexpr int kFirstIncludedIndex = 2;
constexpr int kBackgroundIndex = 29;

int32_t takeEnemyId(int side)
{
    const uint32_t id = g_nextEnemyId;
    g_lastEnemyId = static_cast<int32_t>(id);
    uint32_t low = (id + 1) & 0xffffu;
    if (low == 0)
        low = 1;
    g_nextEnemyId = low | static_cast<uint32_t>(side) << 16;
    return static_cast<int32_t>(id);
}

// The script file images of the whole program, read once and shared by both
// sides' stores, which point into them. They stay until the last manager is
// gone, so that one side may end while the other still runs its scripts.
struct CachedFile {
    char name[kEnemyNameBytes];
    uint8_t* image;
    size_t size;
};
constexpr int kCacheEntries = 64;
CachedFile g_fileCache[kCacheEntries];
int g_fileCacheCount = 0;
int g_liveManagers = 0;

const CachedFile* findCached(const char* name)
{
    for (int i = 0; i < g_fileCacheCount; ++i)
        if (std::strcmp(g_fileCache[i].name, name) == 0)
            return &g_fileCache[i];
    return nullptr;
}

void freeFileCache()
{
    for (int i = 0; i < g_fileCacheCount; ++i)
        std::free(g_fileCache[i].image);
    g_fileCacheCount = 0;
}

// The sprite files of the include sections go with the last manager too:
// both sides may draw from the same file.
void releaseIncludedAnims()
{
    if (!g_sprtCtrl)
        return;
    for (int slot = kFirstAnmSlot; slot <= kLastAnmSlot; ++slot) {
        g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(slot));
        g_sprtCtrl->unloadAnim(slot);
    }
}

bool nameFits(const char* name)
{
    return std::memchr(name, 0, kEnemyNameBytes) != nullptr;
}

SprtGroupInf* findLoadedAnim(const char* name)
{
    for (int slot = 0; g_sprtCtrl && slot < SprtCtrlInf::kGroupSlots; ++slot) {
        SprtGroupInf* g = g_sprtCtrl->group(slot);
        if (g && !g->failed.load() && std::strcmp(g->fileName, name) == 0)
            return g;
    }
    return nullptr;
}

} // namespace

// --- The script store --------------------------------------------------------------

int EclResourceInf::loadFile(const char* name)
{
    EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    if (!m || !name)
        return -1;
    if (!nameFits(name)) {
        logError("enemy script file name too long (64 bytes or more): %.64s...\r\n", name);
        return -1;
    }
    for (int i = 0; i < m->loadedCount; ++i)
        if (std::strcmp(m->loadedNames[i], name) == 0)
            return -1; // read before: includes that come round again end here
    if (m->loadedCount >= EnemyCtrlInf::kMaxLoadedNames) {
        logError("enemy script file %s: more than %d files on one side\r\n", name,
                 EnemyCtrlInf::kMaxLoadedNames);
        return -1;
    }
    std::strcpy(m->loadedNames[m->loadedCount++], name);
    const CachedFile* f = findCached(name);
    if (!f) {
        if (g_fileCacheCount >= kCacheEntries) {
            logError("enemy script file %s: more than %d files in all\r\n", name, kCacheEntries);
            return -1;
        }
        size_t size = 0;
        uint8_t* image = ::loadFile(name, &size, 0);
        if (!image) {
            logError("enemy script file %s cannot be read\r\n", name);
            return -1;
        }
        CachedFile& c = g_fileCache[g_fileCacheCount++];
        std::strcpy(c.name, name);
        c.image = image;
        c.size = size;
        f = &c;
    }
    return addFile(f->image, f->size, name) >= 0 ? 0 : -1;
}

int EclResourceInf::readIncludeSection(const uint8_t* section, size_t size)
{
    EnemyCtrlInf* m = row ? row->enemyCtrl : nullptr;
    const EclIncludeSection inc = eclReadIncludeSection(section, size);
    if (!m || !inc.hasAnim)
        return 0;
    for (size_t k = 0; k < inc.sprites.size(); ++k) {
        const char* name = inc.sprites[k];
        if (k >= kMaxIncludedAnm) {
            logError("enemy sprite file %.64s refused: more than %d in one include section\r\n",
                     name, kMaxIncludedAnm);
            break;
        }
        if (!nameFits(name)) {
            logError("enemy sprite file %.64s... refused: name of 64 bytes or more\r\n", name);
            continue;
        }
        const int index = kFirstIncludedIndex + static_cast<int>(k);
        if (m->anmGroups[index])
            continue;
        SprtGroupInf* g = findLoadedAnim(name);
        if (!g)
            g = loadAnimAnyThread(kFirstAnmSlot + 2 * static_cast<int>(k) + side, name);
        if (!g) {
            logError("enemy sprite file %s: %s\r\n", name, kMsgDataBroken);
            return -1;
        }
        m->anmGroups[index] = g;
    }
    if (inc.damage == EclIncludeSection::kSpriteNamesCut) {
        logError("enemy script include section damaged: sprite file names run past it\r\n");
        return -1;
    }
    for (const char* name : inc.scripts)
        loadFile(name);
    if (inc.damage == EclIncludeSection::kScriptNamesCut) {
        logError("enemy script include section damaged: script file names run past it\r\n");
        return -1;
    }
    return 0;
}

// --- The manager -------------------------------------------------------------------

EnemyCtrlInf::EnemyCtrlInf()
{
    ++g_liveManagers;
    takeEnemyId(0);
    enemies.init();
    timerSet(frameTimer, 0);
    timerSet(countdownTimer, 0);
}

EnemyCtrlInf* EnemyCtrlInf::create(int s, const char* name)
{
    EnemyCtrlInf* m = new (std::nothrow) EnemyCtrlInf;
    if (!m)
        return nullptr;
    m->side = s != 0 ? 1 : 0;
    m->row = sideTaskRow(m->side);
    m->row->enemyCtrl = m;
    m->resource = new (std::nothrow) EclResourceInf(m->side, m->row);
    m->loadedCount = 0;
    if (m->resource)
        m->resource->loadFile(name);
    m->calcNode = newCalcNode(&EnemyCtrlInf::calc, kCalcEnemy, m);
    m->drawNode = newDrawNode(&EnemyCtrlInf::draw, kDrawEnemy, m);
    timerSet(m->frameTimer, 0);
    m->maxEnemies = 99999;
    return m;
}

void EnemyCtrlInf::destroySide(int s)
{
    SideTaskRow* r = sideTaskRow(s);
    delete r->enemyCtrl;
    r->enemyCtrl = nullptr;
}

void EnemyCtrlInf::enable()
{
    TaskInf::enable();
}

EnemyCtrlInf::~EnemyCtrlInf()
{
    // The nodes go first: when the chains were shut down before, they are
    // freed already and must not be touched by clearAll.
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = drawNode = nullptr;
    clearAll();
    delete resource;
    resource = nullptr;
    if (--g_liveManagers == 0) {
        freeFileCache();
        releaseIncludedAnims();
    }
    if (row && row->enemyCtrl == this)
        row->enemyCtrl = nullptr;
}

namespace {

// A new enemy runs its first frame inside its creation, before it is listed
// or counted, so an enemy that makes another at once nests creations on the
// stack. Scripts nest a few deep; a sub that makes itself at once would nest
// until the stack runs out, and one that makes itself twice would double at
// every step. Past the bound, every creation still inside the outermost one
// is refused, with one error for the chain.
constexpr int kMaxNestedCreations = 32;
int g_creationDepth = 0;
bool g_creationRefused = false;

struct CreationNest {
    CreationNest() { ++g_creationDepth; }
    ~CreationNest()
    {
        if (--g_creationDepth == 0)
            g_creationRefused = false;
    }
    CreationNest(const CreationNest&) = delete;
    CreationNest& operator=(const CreationNest&) = delete;
};

bool creationRefused(const char* name)
{
    if (g_creationRefused)
        return true;
    if (g_creationDepth < kMaxNestedCreations)
        return false;
    g_creationRefused = true;
    logError("enemy sub %.64s not made: enemies making enemies in their first frame nest "
             "more than %d deep; none more are made until the outermost one is done\r\n",
             name, kMaxNestedCreations);
    return true;
}

} // namespace

EnemyInf* EnemyCtrlInf::createEnemy(const char* name, const EnemyParamInf* params)
{
    if (!name)
        name = "";
    if (creationRefused(name))
        return nullptr;
    EnemyInf* e = new (std::nothrow) EnemyInf;
    if (!e)
        return nullptr;
    e->reset();
    e->side = side;
    e->row = row ? row : sideTaskRow(side);
    e->id = takeEnemyId(side);
    e->store = resource;
    e->setSub(name);
    e->mainThread.offset = 0;
    e->mainThread.time = 0.0f;
    EnemyParamInf none{};
    e->applyParams(params ? *params : none);
    e->dropRecord.side = side;
    // The first instructions run at once, inside this call.
    {
        CreationNest nest;
        e->tick();
    }
    // Alternates with the id whatever the script chose.
    e->deathSound = 3 + (e->id & 1);
    if (e->deathScript == 0) {
        e->deathAnm = 1;
        e->deathScript = 37;
        if (e->mainAnm == 2) {
            switch (e->mainScript) {
            case 5:
            case 25:
            case 53:
            case 91:
                e->deathScript = 33;
                break;
            case 15:
            case 106:
                e->deathScript = 45;
                break;
            case 10:
            case 56:
            case 96:
                e->deathScript = 41;
                break;
            case 30:
                e->deathScript = 51;
                break;
            case 35:
                e->deathScript = 50;
                break;
            case 40:
                e->deathScript = 49;
                break;
            default:
                break;
            }
        }
    }
    listPushFront(enemies, &e->listLink);
    e->idSlot = static_cast<int32_t>(static_cast<uint32_t>(e->id) & 0xffffu);
    g_listedEnemies[e->idSlot] = e;
    ++enemyCount;
    return e;
}

namespace {

EnemyInf* walkForId(const ListHeadInf& list, int32_t id)
{
    for (ListLinkInf* l = list.head.next; l; l = l->next) {
        EnemyInf* e = static_cast<EnemyInf*>(l->node);
        if (e->id == id)
            return e;
    }
    return nullptr;
}

// The enemy the table holds for the id, listed by its side's manager, or
// null when the table cannot tell (no entry, or another id of the same low
// half).
EnemyInf* listedById(int32_t id)
{
    EnemyInf* e = g_listedEnemies[static_cast<uint32_t>(id) & 0xffffu];
    const EnemyCtrlInf* m = e ? e->ctrl() : nullptr;
    return m && e->id == id && e->listLink.list == &m->enemies ? e : nullptr;
}

} // namespace

// Ids are unique among the enemies alive at once, so the table's enemy is
// the one; only an id the table does not hold needs the walk.
EnemyInf* EnemyCtrlInf::findEnemy(int32_t id)
{
    if (id == 0)
        return nullptr;
    if (EnemyInf* e = listedById(id))
        return e->listLink.list == &enemies ? e : nullptr;
    return walkForId(enemies, id);
}

EnemyInf* findEnemyBothSides(int32_t id)
{
    if (id == 0)
        return nullptr;
    if (EnemyInf* e = listedById(id))
        return e;
    for (SideTaskRow& r : g_sideTaskTable.rows)
        if (r.enemyCtrl)
            if (EnemyInf* e = walkForId(r.enemyCtrl->enemies, id))
                return e;
    return nullptr;
}

EnemyInf* EnemyCtrlInf::getLinkedEnemy(int slot)
{
    if (slot < 0 || slot >= kEnemyLinkedSlots)
        return nullptr;
    return findEnemyBothSides(linkedIds[slot]);
}

SprtGroupInf* EnemyCtrlInf::getAnmGroup(int index)
{
    if (index < 0 || index >= kAnmGroups)
        return nullptr;
    switch (index) {
    case 0:
        return row && row->bullet ? row->bullet->bulletFile : nullptr;
    case 1:
        return row && row->effect ? row->effect->effectFile : nullptr;
    case kBackgroundIndex:
        return g_backGroundInf ? g_backGroundInf->sprtGroup : nullptr;
    default:
        return anmGroups[index];
    }
}

// Only this side's sprites go: the other side may draw from the same files.
void EnemyCtrlInf::releaseSprites()
{
    if (!g_sprtCtrl)
        return;
    LockGuard lock(kLockSprites);
    SprtListInf& set = g_sprtCtrl->lists[side];
    for (ListHeadInf* list : {&set.game, &set.ui})
        for (ListLinkInf* l = list->head.next; l; l = l->next) {
            SprtInf* s = static_cast<SprtInf*>(l->node);
            const int slot = s->scriptSlot;
            if (slot >= kFirstAnmSlot && slot <= kLastAnmSlot && s->deleteState == 0)
                s->deleteState = 1;
        }
}

void EnemyCtrlInf::clearAll()
{
    releaseSprites();
    for (void* p = enemies.iterFirst(); p; p = enemies.iterNext())
        delete static_cast<EnemyInf*>(p);
    enemies.iterEnd();
    for (int32_t& id : linkedIds)
        id = 0;
    loadedCount = 0;
    if (calcNode)
        calcNode->flags &= ~kNodeEnabled;
    if (drawNode)
        drawNode->flags &= ~kNodeEnabled;
    countdownFrames = 0;
    sharedWords[0] = sharedWords[1] = 0;
}

// The enemies stay where they are; they only leave the list.
int EnemyCtrlInf::resetList()
{
    timerSet(frameTimer, 0);
    while (ListLinkInf* l = enemies.head.next) {
        EnemyInf* e = static_cast<EnemyInf*>(l->node);
        if (e->idSlot >= 0 && g_listedEnemies[e->idSlot] == e)
            g_listedEnemies[e->idSlot] = nullptr;
        e->idSlot = -1;
        listUnlink(l);
    }
    enemies.init();
    return 0;
}

namespace {

// The id of the enemy nearest to the point in x and y, closer than the
// squared distance, among those `takes` accepts; the first found (the
// newest) wins a tie.
template <typename Takes>
int32_t nearestEnemy(const ListHeadInf& list, const Vec3Inf* point, float distanceSq, Takes takes)
{
    int32_t best = 0;
    for (const ListLinkInf* l = list.head.next; l; l = l->next) {
        const EnemyInf* e = static_cast<const EnemyInf*>(l->node);
        if (!takes(*e) || (e->protectFlags & (kProtectBombLook | kProtectUntested)))
            continue;
        const float dx = e->motion.pos.x - point->x, dy = e->motion.pos.y - point->y;
        const float d = dx * dx + dy * dy;
        if (d < distanceSq) {
            distanceSq = d;
            best = e->id;
        }
    }
    return best;
}

} // namespace

int32_t EnemyCtrlInf::findNearestEnemy(const Vec3Inf* point, float radius)
{
    return nearestEnemy(enemies, point, radius * radius, [](const EnemyInf& e) {
        return !(e.flags & (kEnemyNotNearest | kEnemySimpleSprites));
    });
}

int32_t EnemyCtrlInf::findNearestGhost(const Vec3Inf* point)
{
    return nearestEnemy(enemies, point, 320.0f * 320.0f, [](const EnemyInf& e) {
        return (e.flags & kEnemySpiritKind) &&
               !(e.flags & (kEnemyPurified | kEnemyNotNearest | kEnemySimpleSprites));
    });
}

void EnemyCtrlInf::countdownStep()
{
    if (countdownFrames <= 0)
        return;
    if (countdownTimer.current > 0)
        timerTickDown(countdownTimer);
    if (countdownTimer.current <= 0) {
        countdownFrames = 0;
        timerSet(countdownTimer, 0);
    }
}

namespace {

// Asks for the lines of each slot sprite that syncSprites touches (the user
// byte, the entity position, and the rotation and scale a rotation mode
// writes) and for the position of its parent slot's sprite, which it reads.
// The slot sprites lie scattered over a pool of tens of megabytes; asked for
// while the enemy before this one runs, they have a whole enemy's frame to
// arrive. A slot whose sprite is gone only costs a useless request. Kept out
// of the optimiser's whole-program analysis: it finds that the function
// changes nothing and would drop every call, the prefetches with them.
[[gnu::noipa]] void prefetchSlotSprites(const EnemyInf& e)
{
    const SprtCtrlInf* c = g_sprtCtrl;
    if (!c)
        return;
    const auto pooled = [c](SprtID id) -> const SprtInf* {
        if (id.value == 0 || id.slot() == SprtID::kSlotMask)
            return nullptr;
        return &c->pool[id.slot()].sprt;
    };
    for (int i = 0; i < kEnemyFollowingSlots; ++i) {
        const SprtInf* s = pooled(e.sprites[i]);
        if (!s)
            continue;
        __builtin_prefetch(&s->userByte, 1);
        __builtin_prefetch(&s->entityPos, 1);
        __builtin_prefetch(&s->rotation.z, 1);
        __builtin_prefetch(&s->scale.x, 1);
        const int parent = e.spriteParents[i];
        if (parent < 0 || parent >= kEnemySlots || (e.flags & kEnemySimpleSprites))
            continue;
        if (const SprtInf* p = pooled(e.sprites[parent]))
            __builtin_prefetch(&p->pos);
    }
}

// The enemy whose list link `l` is, worked out from addresses alone: the walk
// has only just asked for the link's own line.
const EnemyInf* enemyOfLink(const ListLinkInf* l, const EnemyInf& any)
{
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    return reinterpret_cast<const EnemyInf*>(at(l) - (at(&any.listLink) - at(&any)));
}

} // namespace

int EnemyCtrlInf::calc(void* owner)
{
    EnemyCtrlInf* m = static_cast<EnemyCtrlInf*>(owner);
    if (!isGameRunning() || anyPlayFlag(kPlayHoldsEnemies))
        return kChainNext;
    setSprtSide(m->side);
    m->shotDamage = m->otherDamage = 0;
    m->countdownStep();
    bool first = true;
    for (void* p = m->enemies.iterFirst(); p; p = m->enemies.iterNext()) {
        EnemyInf* e = static_cast<EnemyInf*>(p);
        if (first)
            prefetchSlotSprites(*e);
        first = false;
        if (const ListLinkInf* next = m->enemies.upcoming())
            prefetchSlotSprites(*enemyOfLink(next, *e));
        if ((e->flags & kEnemyKilled) || e->tick() != 0)
            delete e;
        else
            e->flags &= ~kEnemyTicked;
    }
    m->enemies.iterEnd();
    if (PlayerInf* p = m->row ? m->row->player : nullptr) {
        // Whatever raised the factor during the last frame has had its effect.
        if (p->damageFactor > 1.01f)
            p->flags |= kPlayerDamageRaised;
        else
            p->flags &= ~kPlayerDamageRaised;
        p->damageFactor = 1.0f;
    }
    timerTick(m->frameTimer);
    return kChainNext;
}

int EnemyCtrlInf::draw(void* owner)
{
    EnemyCtrlInf* m = static_cast<EnemyCtrlInf*>(owner);
    if (g_sprtCtrl && g_sprtCtrl->viewKey != m->side + 3) {
        selectViewSide(0, m->side);
        g_mother.disableFog();
        g_sprtCtrl->viewKey = m->side + 3;
    }
    return kChainNext;
}
