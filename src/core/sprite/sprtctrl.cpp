/*
 * Owns the sprite instances, from creation through lookup by handle to release, and the animation
 * files loaded into slots. A creation call takes an instance from the pool, sets it up from a
 * script, ticks it once, then puts it in the game or UI list of one side, which gives it its id.
 * Handles are resolved through that id, so a stale one finds nothing. Deleting only marks
 * instances; freeSprt does the actual release. kLockSprites guards lists and family links. Files
 * are read by loadAnim, then finished one texture at a time by postloadStep.
 */
#include "core/sprite/sprtctrl.h"

#include "core/locktable.h"
#include "core/log.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprteffect.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtmsg.h"

#include <windows.h>

#include <new>

// The free functions below test this for null, but the list insertions and giveId do not, so it
// must be set before an instance joins a list.
SprtCtrlInf* g_sprtCtrl = nullptr;

namespace {

// The thread that made the manager: it pumps the texture steps.
std::atomic<DWORD> g_pumpThread{0};

SprtInf* ownerOf(ListLinkInf* link)
{
    return link ? static_cast<SprtInf*>(link->node) : nullptr;
}

SprtInf* firstChild(SprtInf* s)
{
    return ownerOf(s->childrenHead.next);
}

SprtInf* nextSibling(SprtInf* s)
{
    return ownerOf(s->childNode.next);
}

// Visits every descendant of `root` depth first (a child, then its family,
// then the next child) without recursion, so that long chains of children
// cannot exhaust the stack. `f` returns true to stop.
template <typename F> SprtInf* walkDescendants(SprtInf* root, F f)
{
    // With children A and B, where A has child A1, the order is A, A1, B. After a leaf the walk
    // climbs through `parent` until an ancestor has a next sibling, and ends on reaching the root.
    // `f` must not unlink the instance it is given, since its links are followed afterwards.
    SprtInf* c = firstChild(root);
    while (c) {
        if (f(c))
            return c;
        if (SprtInf* d = firstChild(c)) {
            c = d;
            continue;
        }
        while (c && c != root) {
            if (SprtInf* n = nextSibling(c)) {
                c = n;
                break;
            }
            c = c->parent;
        }
        if (c == root)
            break;
    }
    return nullptr;
}

// The child goes in right behind the head, so the newest child comes first. Its prev link is then
// never null, which freeSprt uses to tell whether an instance is in a family.
void linkChild(SprtInf* parent, SprtInf* child)
{
    ListLinkInf* head = &parent->childrenHead;
    ListLinkInf* link = &child->childNode;
    link->prev = head;
    link->next = head->next;
    if (head->next)
        head->next->prev = link;
    head->next = link;
}

SprtID giveId(SprtInf* s)
{
    // The id joins the slot number in the low bits with a serial above it. A reused slot gets
    // another serial, so handles to its former occupant stop matching.
    uint32_t serial = g_sprtCtrl->nextSerial();
    s->id.value = (static_cast<uint32_t>(s->poolIndex) & SprtID::kSlotMask) |
                  (serial << SprtID::kSerialShift);
    // Publishing the id makes a pooled instance findable, so this must come after its setup.
    // Instances from the heap have no entry here and are found by searching the lists.
    if (g_sprtCtrl->isPooled(s))
        g_sprtCtrl->slotIds[s->poolIndex].store(s->id.value, std::memory_order_release);
    return s->id;
}

// Inserts a new instance by its creation flags and writes its id.
void insertByFlags(SprtListInf* set, SprtInf* s, uint32_t flags, SprtID* out)
{
    bool front = flags & kCreateFront, ui = flags & kCreateUi;
    SprtID id = ui ? (front ? set->prependUi(s) : set->appendUi(s))
                   : (front ? set->prepend(s) : set->append(s));
    // Done after the setup and first tick, so it overrides whatever pauseMode these left.
    if (ui)
        s->pauseMode = 0;
    *out = id;
}

} // namespace

// --- Lists -----------------------------------------------------------------

void SprtListInf::init()
{
    game.init();
    ui.init();
    draw.init();
}

SprtID SprtListInf::append(SprtInf* s)
{
    // Like its three siblings, counts the change in listChanges, as freeSprt does for a removal,
    // and hands out the id only once the instance is linked.
    listPushBack(game, &s->listNode);
    ++g_sprtCtrl->listChanges;
    return giveId(s);
}

SprtID SprtListInf::prepend(SprtInf* s)
{
    listPushFront(game, &s->listNode);
    ++g_sprtCtrl->listChanges;
    return giveId(s);
}

SprtID SprtListInf::appendUi(SprtInf* s)
{
    listPushBack(ui, &s->listNode);
    ++g_sprtCtrl->listChanges;
    return giveId(s);
}

SprtID SprtListInf::prependUi(SprtInf* s)
{
    listPushFront(ui, &s->listNode);
    ++g_sprtCtrl->listChanges;
    return giveId(s);
}

void SprtListInf::clear()
{
    // The head is read again each time because freeSprt unlinks the instance and may run a destroy
    // function that changes the list.
    for (ListHeadInf* l : {&game, &ui})
        while (l->head.next)
            g_sprtCtrl->freeSprt(ownerOf(l->head.next));
}

// --- The manager -------------------------------------------------------------

SprtCtrlInf::SprtCtrlInf()
    : stageMode(0), blendMode(0), vertexMode(0), filter(0), addressU(0), addressV(0), fogCache(0),
      textureKey(-1), lastSprite(nullptr), captures{}, screenOffsetX(0), screenOffsetY(0),
      originX(0), originY(0), sideOffsetX(0), sideOffsetY(0), viewKey(0), curSide(0), lists{},
      pool(nullptr), slotIds(nullptr), freeList{}, groups{}, serial(0), worldMatrix{},
      texFactor(0xFFFFFFFF), quadBuffer(nullptr), quadTemplate{}, scratch{}, batch(nullptr),
      quadCount(0), quadWrite(0), quadStart(0), plainWrite(0),
      plainStart(0), modulate{128, 128, 128, 128}, modulateOn(0), stats{}, nodes{},
      nodeChains(nullptr), listChanges(0), indexedChanges(0)
{
    g_pumpThread = GetCurrentThreadId();
    worldMatrix.identity();
    batch = new SprtBatchInf;
    // The corners run in the order (0,0), (1,0), (0,1), (1,1): bit 0 of the index gives u and bit
    // 1 gives v.
    for (int i = 0; i < 4; ++i) {
        scratch[i].rhw = 1.0f;
        scratch[i].u = static_cast<float>(i & 1);
        scratch[i].v = static_cast<float>(i >> 1);
    }
    for (SprtCaptureInf& c : captures)
        c.slot = -1;
    lists[0].init();
    lists[1].init();
    freeList.init();
    pool = new SprtSlotInf[kPoolSize];
    // The trailing parentheses zero the table. 0 means a free slot, and findSprt rejects the
    // handle 0 before looking here.
    slotIds = new std::atomic<uint32_t>[kPoolSize]();
    for (int i = 0; i < kPoolSize; ++i) {
        SprtSlotInf& slot = pool[i];
        slot.sprt.initDefaults();
        slot.sprt.poolIndex = i;
        slot.node = ListLinkInf{};
        slot.node.node = &slot;
        slot.inUse = 0;
        slot.index = i;
        // Pushed to the front, so the slot with the highest index is handed out first.
        listPushFront(freeList, &slot.node);
    }
    // Ticking the default instance must run nothing.
    defaultSprt.offset = -1;
    registerNodes();
    // Effects asked for by scripts go straight to their kinds until an
    // effect task takes the hook over.
    if (!g_sprtScene.spawnEffect)
        g_sprtScene.spawnEffect = [](int side, int kind, const effectSpawnRecord* rec, SprtInf* s) {
            spawnSprtEffect(s, kind, rec, side);
        };
    if (IDirect3DDevice9* dev = sprtDevice())
        dev->SetVertexShader(nullptr);
}

SprtCtrlInf::~SprtCtrlInf()
{
    removeNodes();
    // Must come before the pool arrays go, because freeSprt writes to the slots and their ids. It
    // also deletes the instances that came from the heap.
    for (SprtListInf& set : lists)
        for (ListHeadInf* l : {&set.game, &set.ui})
            while (l->head.next)
                freeSprt(ownerOf(l->head.next));
    delete[] pool;
    delete[] slotIds;
    releaseQuadVertexBuffer();
    delete batch;
}

uint32_t SprtCtrlInf::nextSerial()
{
    // Runs through 17 bits and leaves out 0: after 0x1ffff comes 1.
    serial = (serial + 1) & 0x1ffff;
    if (serial == 0)
        serial = 1;
    return serial;
}

SprtInf* SprtCtrlInf::allocSprt()
{
    // With the pool used up, the instance comes from the heap and is marked with kHeapSlot, so
    // freeSprt deletes it instead of returning it to a slot. This method takes no lock itself; the
    // creation methods hold kLockSprites around it.
    if (!freeList.head.next) {
        SprtInf* s = new SprtInf;
        s->initDefaults();
        s->poolIndex = kHeapSlot;
        return s;
    }
    ListLinkInf* node = freeList.head.next;
    listUnlink(node);
    SprtSlotInf* slot = static_cast<SprtSlotInf*>(node->node);
    SprtInf* s = &slot->sprt;
    s->poolIndex = slot->index;
    slot->inUse = 1;
    s->posParent = nullptr;
    s->parent = nullptr;
    // Clearing a link also clears its `node`, which ownerOf needs to get back to the instance, so
    // it is set again.
    for (ListLinkInf* n : {&s->listNode, &s->childNode, &s->childrenHead}) {
        *n = ListLinkInf{};
        n->node = s;
    }
    return s;
}

void SprtCtrlInf::freeSprt(SprtInf* s)
{
    LockGuard lock(kLockSprites);
    // Out of its list before the destroy function runs, so that function cannot meet it in a list
    // walk. A pooled instance can still be found by id until its slot entry is cleared below.
    listUnlink(&s->listNode);
    ++listChanges;
    if (s->destroyFunc)
        callSprtDestroyFunc(s);
    listUnlink(&s->drawNode);
    listUnlink(&s->freeNode);
    // Children freed later must not reach back into this record.
    if (s->childNode.prev)
        listUnlink(&s->childNode);
    // The children are cut loose, not freed. Taking a family down together is the work of
    // deleteSprtTree, which marks every member.
    while (SprtInf* c = firstChild(s)) {
        listUnlink(&c->childNode);
        c->parent = nullptr;
    }
    s->posParent = nullptr;
    s->parent = nullptr;
    if (isPooled(s)) {
        SprtSlotInf* slot = &pool[s->poolIndex];
        slot->inUse = 0;
        // The slot is on the free list before its clean-up is finished. That works because the
        // lock is held until the end, and creation takes the same lock.
        listPushFront(freeList, &slot->node);
        s->freeExtra();
        s->id.value = 0;
        slotIds[s->poolIndex].store(0, std::memory_order_relaxed);
        s->offset = -1;
        // The next occupant starts from the template; what the template does
        // not carry must not leak over from this one.
        s->owner = nullptr;
        s->slowdown = 0.0f;
    } else {
        // Nothing may touch `s` after this; unlike a slot, its memory is gone.
        delete s;
    }
}

SprtInf* SprtCtrlInf::findSprt(uint32_t id)
{
    if (id == 0)
        return nullptr;
    uint32_t slot = id & SprtID::kSlotMask;
    // The highest slot number stands for instances outside the pool. Only the lists know them, so
    // this case needs a search, under the lock.
    if (slot == SprtID::kSlotMask) {
        LockGuard lock(kLockSprites);
        for (SprtListInf& set : lists)
            for (ListHeadInf* l : {&set.game, &set.ui})
                for (ListLinkInf* n = l->head.next; n; n = n->next)
                    if (ownerOf(n)->id.value == id)
                        return ownerOf(n);
        return nullptr;
    }
    // A slot's handle is set when its instance joins a list and cleared when
    // it is freed, so a match is a live instance. Slots never move: one read
    // needs no lock (the lock would not cover the caller's use anyway); the
    // acquire pairs with giveId's release, so a handle seen is a sprite made.
    return slotIds[slot].load(std::memory_order_acquire) == id ? &pool[slot].sprt : nullptr;
}

void SprtCtrlInf::deleteSprtTree(SprtInf* s)
{
    if (!s)
        return;
    LockGuard lock(kLockSprites);
    // Only state 0 is changed, so an instance already being deleted keeps its state. Returning
    // false lets the walk go on to every descendant. Nothing is freed here, so pointers held by
    // the caller stay valid for now.
    auto mark = [](SprtInf* m) {
        if (m->deleteState == 0)
            m->deleteState = 1;
        return false;
    };
    mark(s);
    walkDescendants(s, mark);
}

void SprtCtrlInf::deleteSprtTree(SprtID id)
{
    deleteSprtTree(findSprt(id.value));
}

void SprtCtrlInf::deleteSprtsOfGroup(SprtGroupInf* g)
{
    if (!g)
        return;
    LockGuard lock(kLockSprites);
    for (SprtListInf& set : lists)
        for (ListHeadInf* l : {&set.game, &set.ui})
            for (ListLinkInf* n = l->head.next; n; n = n->next) {
                SprtInf* s = ownerOf(n);
                // An instance may take its script from one file and its sprites from another, so a
                // match on either slot is enough.
                if ((s->scriptSlot == g->slot || s->spriteSlot == g->slot) && s->deleteState == 0)
                    s->deleteState = 1;
            }
}

SprtInf* findSprt(uint32_t id)
{
    return g_sprtCtrl ? g_sprtCtrl->findSprt(id) : nullptr;
}

void setSprtSide(int side)
{
    if (g_sprtCtrl)
        g_sprtCtrl->setSprtSide(side);
}

namespace {

void deliverInterrupt(uint32_t id, int n, bool tick)
{
    LockGuard lock(kLockSprites);
    SprtInf* s = findSprt(id);
    if (!s)
        return;
    // Reaches the instance and its direct children, but not their children. With `tick` each one
    // is updated right after receiving the interrupt, the parent before its children.
    s->setInterrupt(n);
    if (tick)
        s->update();
    for (SprtInf* c = firstChild(s); c; c = nextSibling(c)) {
        c->setInterrupt(n);
        if (tick)
            c->update();
    }
}

} // namespace

void interruptSprt(uint32_t id, int n)
{
    deliverInterrupt(id, n, false);
}

void interruptSprtNow(uint32_t id, int n)
{
    deliverInterrupt(id, n, true);
}

// --- Instance family operations ----------------------------------------------

void SprtInf::hide()
{
    LockGuard lock(kLockSprites);
    visible = 0;
    walkDescendants(this, [](SprtInf* c) {
        c->visible = 0;
        return false;
    });
}

void SprtInf::show()
{
    LockGuard lock(kLockSprites);
    visible = 1;
    // Sets the whole family visible, including a member that had been hidden on its own before.
    walkDescendants(this, [](SprtInf* c) {
        c->visible = 1;
        return false;
    });
}

SprtInf* SprtInf::findDescendant(int script, int n)
{
    LockGuard lock(kLockSprites);
    // -2 asks for the last direct child, which is the oldest because linkChild inserts at the
    // front; `n` is not used then.
    if (script == -2) {
        SprtInf* last = nullptr;
        for (SprtInf* c = firstChild(this); c; c = nextSibling(c))
            last = c;
        return last;
    }
    // Counts the matches still to pass over: n = 0 gives the first match and n = 1 the second.
    // Script -1 matches every descendant.
    int remaining = n;
    return walkDescendants(this, [&](SprtInf* c) {
        if (c == this || !(script == -1 || c->scriptNumber == script))
            return false;
        return remaining-- == 0;
    });
}

SprtID SprtInf::findDescendantId(int script)
{
    SprtInf* d = findDescendant(script, 0);
    return d ? d->id : SprtID{};
}

// --- Handles -------------------------------------------------------------------

SprtInf* SprtID::get()
{
    SprtInf* s = findSprt(value);
    // A stale handle is cleared on the way, so later calls return at once. Methods that go through
    // findSprt directly leave the handle as it is.
    if (!s)
        value = 0;
    return s;
}

SprtInf* SprtID::getOrDefault()
{
    // The default instance is one object shared by all stale handles. It lets callers read without
    // a null test, but the manager must exist.
    SprtInf* s = get();
    return s ? s : &g_sprtCtrl->defaultSprt;
}

void SprtID::deleteSprt()
{
    if (g_sprtCtrl)
        g_sprtCtrl->deleteSprtTree(findSprt(value));
    // The handle is cleared at once, although the instance itself is only marked.
    value = 0;
}

void SprtID::setInterrupt(int n)
{
    interruptSprt(value, n);
}

void SprtID::interruptNow(int n)
{
    interruptSprtNow(value, n);
}

void SprtID::hide()
{
    if (SprtInf* s = findSprt(value))
        s->hide();
}

void SprtID::show()
{
    if (SprtInf* s = findSprt(value))
        s->show();
}

SprtInf* SprtID::findDescendant(int script, int n)
{
    SprtInf* s = get();
    return s ? s->findDescendant(script, n) : nullptr;
}

void SprtID::findDescendantId(SprtID* out, int script)
{
    SprtInf* d = findDescendant(script, 0);
    *out = d ? d->id : SprtID{};
}

void SprtID::replaceScript(int script)
{
    // createSprtSimple takes kLockSprites again while it is held here, so the lock must let the
    // same thread in twice.
    LockGuard lock(kLockSprites);
    SprtInf* old = findSprt(value);
    if (!old)
        return;
    // An offset of -1 leaves the old instance with no script to run. It is not freed here.
    old->offset = -1;
    old->drawable = 0;
    SprtGroupInf* g = g_sprtCtrl->group(old->scriptSlot);
    if (!g)
        return;
    // Writes the new instance's id over this handle, or 0 if the group has no such script. The new
    // one starts at the origin; the old position is not passed on.
    g->createSprtSimple(this, script, -1);
    old->scriptSlot = g->slot;
    old->spriteSlot = g->slot;
}

void SprtID::setSprite(int n)
{
    if (SprtInf* s = findSprt(value))
        s->setSprite(n);
}

int SprtID::tick()
{
    // A stale handle ticks the default instance, whose offset of -1 makes it run nothing.
    return getOrDefault()->update();
}

void SprtID::getWorldPos(Vec3Inf* out)
{
    getOrDefault()->getWorldPos(out);
}

uint8_t SprtID::getAlpha()
{
    SprtInf* s = get();
    // Alpha is the top byte of the colour; a sprite that is gone counts as fully transparent.
    return s ? static_cast<uint8_t>(s->color >> 24) : 0;
}

void SprtID::setColour(uint32_t argb)
{
    if (SprtInf* s = get())
        s->color = argb;
}

void SprtID::setScale(float x, float y)
{
    if (SprtInf* s = findSprt(value))
        s->scale = Vec2Inf{x, y};
}

void SprtID::setScale2(float x, float y)
{
    if (SprtInf* s = findSprt(value))
        s->scale2 = Vec2Inf{x, y};
}

void SprtID::setPosition(const Vec3Inf& v)
{
    if (SprtInf* s = findSprt(value))
        s->pos = v;
}

void SprtID::setEntityPos(const Vec3Inf& v)
{
    if (SprtInf* s = findSprt(value))
        s->entityPos = v;
}

void SprtID::setRotationZ(float angle)
{
    if (SprtInf* s = findSprt(value))
        s->setRotationZ(angle);
}

// --- Creation --------------------------------------------------------------------

SprtID* SprtGroupInf::createSprt(SprtID* out, int script, const float* position, float rotZ,
                                 int layer, uint32_t flags, SprtInf** outSprt)
{
    LockGuard lock(kLockSprites);
    // Cleared first, so each early return leaves a handle that finds nothing.
    out->value = 0;
    if (outSprt)
        *outSprt = nullptr;
    if (!g_sprtCtrl || !ready() || !hasScript(script))
        return out;
    SprtInf* s = g_sprtCtrl->allocSprt();
    if (outSprt)
        *outSprt = s;
    bool right = (flags & kCreateRightSide) || g_sprtCtrl->curSide != 0;
    SprtListInf* set = &g_sprtCtrl->lists[right ? 1 : 0];
    // Setup comes first, and the caller's layer, position and rotation are then written over what
    // it left.
    setupSprt(s, script);
    // The side byte goes with the list set the instance lives in.
    s->side = right ? 1 : 0;
    s->flags |= kSprtMadeByManager;
    s->listSet = set;
    // A negative layer keeps the one from setup. Layers 0 to 23 also switch originMode to 1.
    if (layer >= 0) {
        s->layer = layer;
        if (layer <= 23)
            s->originMode = 1;
    }
    if (!position) {
        // With kCreateKeepEntity the entity position stays as setup left it.
        if (!(flags & kCreateKeepEntity))
            s->entityPos = Vec3Inf{0, 0, 0};
    } else if (flags & kCreatePlayfield) {
        // Playfield coordinates are moved to the screen: (0, 0) becomes (164, 16), or (476, 16)
        // with kCreateRightSide. The offset follows that flag, while the list set also follows
        // curSide.
        s->entityPos = Vec3Inf{position[0] + ((flags & kCreateRightSide) ? 476.0f : 164.0f),
                               position[1] + 16.0f, position[2]};
    } else {
        s->entityPos = Vec3Inf{position[0], position[1], position[2]};
    }
    s->rotation.z = rotZ;
    if (flags & kCreateUi)
        s->flags |= kSprtInUiList;
    else
        s->flags &= ~kSprtInUiList;
    // The first tick runs before insertion, so no list walk sees an instance whose script has not
    // started. It has no new id yet during this tick.
    s->update();
    s->createFlags = flags;
    insertByFlags(set, s, flags, out);
    return out;
}

SprtID* SprtGroupInf::createSprtSimple(SprtID* out, int script, int layer)
{
    return createSprt(out, script, nullptr, 0.0f, layer, 0, nullptr);
}

SprtID* SprtGroupInf::createSprtEx(SprtID* out, int script, const float* position, float rotZ,
                                   int layer, SprtInf** outSprt)
{
    return createSprt(out, script, position, rotZ, layer, 0, outSprt);
}

SprtID* SprtGroupInf::createChildSprt(SprtID* out, int script, SprtInf* parentSprt, uint32_t flags)
{
    LockGuard lock(kLockSprites);
    out->value = 0;
    if (!g_sprtCtrl || !parentSprt || !ready() || !hasScript(script))
        return out;
    // posParent names the top of the family while `parent` names the direct parent. If C is made
    // under B, and B under A, C gets parent B and posParent A.
    SprtInf* root = parentSprt->posParent ? parentSprt->posParent : parentSprt;
    // A child that could not be put in a list would never be freed.
    if (!root->listSet)
        return out;
    SprtInf* s = g_sprtCtrl->allocSprt();
    s->listSet = parentSprt->listSet;
    s->layer = parentSprt->layer;
    s->side = (parentSprt->side || g_sprtCtrl->curSide) ? 1 : 0;
    s->flags |= kSprtMadeByManager;
    s->entityPos = Vec3Inf{0, 0, 0};
    if (flags & kCreateUi)
        s->flags |= kSprtInUiList;
    else
        s->flags &= ~kSprtInUiList;
    setupSprt(s, script);
    s->flags = (s->flags & ~kSprtParentColour) | (parentSprt->flags & kSprtParentColour);
    // The side and list set are assigned again after setup; these later values are the ones that
    // stay.
    s->side = parentSprt->side;
    s->parent = parentSprt;
    s->posParent = root;
    s->listSet = root->listSet;
    // Runs with both parent links in place, so the first tick can already use them.
    s->update();
    if (s->side)
        s->side = 1;
    s->createFlags = flags;
    insertByFlags(s->listSet, s, flags, out);
    // Linked last, so a walk from the parent during the child's first tick does not reach it.
    linkChild(parentSprt, s);
    return out;
}

SprtID* SprtGroupInf::createSprtAtSource(SprtID* out, int script, SprtInf* source)
{
    LockGuard lock(kLockSprites);
    out->value = 0;
    if (!g_sprtCtrl || !source || !ready() || !hasScript(script))
        return out;
    // An instance that could not be put in a list would never be freed.
    if (!source->listSet)
        return out;
    SprtInf* s = g_sprtCtrl->allocSprt();
    setupSprt(s, script);
    s->side = (source->side || g_sprtCtrl->curSide) ? 1 : 0;
    s->listSet = source->listSet;
    s->layer = source->layer;
    s->flags |= kSprtMadeByManager;
    s->flags = (s->flags & ~kSprtParentColour) | (source->flags & kSprtParentColour);
    s->flags &= ~kSprtInUiList;
    Vec3Inf raw;
    source->getRawWorldPos(&raw);
    // The new instance copies the source's place and rotation once. It gets no parent link, so it
    // does not follow the source later and is not deleted with its family.
    s->entityPos = raw;
    s->rotation = source->rotation;
    s->posOffset = source->pos;
    s->update();
    s->createFlags = 0;
    *out = s->listSet->append(s);
    return out;
}

// --- Loaded files --------------------------------------------------------------

SprtGroupInf* SprtCtrlInf::loadAnim(int slot, const char* name)
{
    if (slot < 0 || slot >= kGroupSlots) {
        logError("%s", kMsgNoSlot);
        return nullptr;
    }
    // Loading over a file releases it first, so nothing it owned is lost.
    unloadAnim(slot);
    SprtGroupInf* g = new (std::nothrow) SprtGroupInf;
    if (!g)
        return nullptr;
    g->slot = slot;
    if (g->readAnmFile(name) != 0) {
        g->destroy();
        return nullptr;
    }
    // Stored only after the file was read, so other threads never find a group with a half-read
    // file. Its textures are still to be made by postloadStep.
    groups[slot].store(g);
    return g;
}

void SprtCtrlInf::unloadAnim(int slot)
{
    if (slot < 0 || slot >= kGroupSlots)
        return;
    // The exchange empties the slot before the group is destroyed, and ensures that of two callers
    // only one gets the pointer.
    SprtGroupInf* g = groups[slot].exchange(nullptr);
    if (g)
        g->destroy();
}

SprtGroupInf* SprtCtrlInf::postloadStep(SprtGroupInf* g)
{
    if (!g)
        return nullptr;
    // `pending` is the entry index plus one, with 0 for nothing to do. For 3 entries it goes 1, 2,
    // 3 and then 0, one texture per call.
    int index = g->pending.load() - 1;
    if (index < 0 || index >= g->entryCount || createEntryTexture(g, index) != 0) {
        // Set before `pending` drops to 0, because preloadAnim wakes on that 0 and then reads
        // `failed`.
        g->failed = 1;
        g->pending = 0;
        return nullptr;
    }
    if (index + 1 < g->entryCount) {
        g->pending = index + 2;
        return g;
    }
    // Templates need every texture step behind them and must be ready before `pending` reaches 0,
    // which releases a waiting thread.
    g->prepareTemplates();
    g->pending = 0;
    return g->failed.load() ? nullptr : g;
}

SprtGroupInf* loadAnimNow(int slot, const char* name)
{
    SprtGroupInf* g = g_sprtCtrl ? g_sprtCtrl->loadAnim(slot, name) : nullptr;
    if (!g)
        return nullptr;
    g->pending = 1;
    // Runs all steps on the calling thread. After a failure the step returns null, which ends the
    // loop; the group stays in its slot with `failed` set.
    while (g && g->pending.load() != 0)
        g = g_sprtCtrl->postloadStep(g);
    return g;
}

SprtGroupInf* loadAnimAnyThread(int slot, const char* name)
{
    if (!g_sprtCtrl)
        return nullptr;
    // Other threads leave the texture steps to the pump thread and wait. The pump thread must not
    // take this path, as it would wait for itself.
    if (GetCurrentThreadId() != g_pumpThread.load())
        return preloadAnim(slot, name);
    // An occupied slot is returned as it is; `name` is not compared with what was loaded there.
    if (SprtGroupInf* g = g_sprtCtrl->group(slot))
        return g->failed.load() ? nullptr : g;
    return loadAnimNow(slot, name);
}

SprtGroupInf* preloadAnim(int slot, const char* name)
{
    if (!g_sprtCtrl)
        return nullptr;
    if (SprtGroupInf* g = g_sprtCtrl->group(slot))
        return g->failed.load() ? nullptr : g;
    SprtGroupInf* g = g_sprtCtrl->loadAnim(slot, name);
    if (!g)
        return nullptr;
    g->pending = 1;
    // Sleeps until postloadAnim on the pump thread has brought `pending` to 0, or until the game
    // is quitting.
    while (!sprtQuitRequested() && g->pending.load() != 0)
        Sleep(1);
    return g->failed.load() ? nullptr : g;
}

int SprtCtrlInf::postloadAnim()
{
    // The `::` picks the free function below; without it the method would call itself forever.
    return ::postloadAnim();
}

int postloadAnim()
{
    if (!g_sprtCtrl)
        return 0;
    for (int slot = 0; slot < SprtCtrlInf::kGroupSlots; ++slot) {
        SprtGroupInf* g = g_sprtCtrl->group(slot);
        // One step for one group per call, which spreads texture creation over many calls. The
        // lowest slot goes first, and higher slots wait until it is finished. The result is -1
        // only when this step failed.
        if (g && g->pending.load() > 0)
            return g_sprtCtrl->postloadStep(g) ? 0 : -1;
    }
    return 0;
}
