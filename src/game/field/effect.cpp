/*
 * Starts special effects on sprites for each side, and bends grids of strip sprites. A side's task
 * loads three sprite files, publishes itself in the side's row and from then on receives the
 * spawns that come through spawnSideEffect; its ring holds handles, not sprites, so a slot becomes
 * free when its sprite is gone. A mesh keeps its own vertex grid and copies it into the strips
 * both after a layout and from their draw routine. Both parts install the same global hooks, so
 * either may be set up first.
 */
#include "game/field/effect.h"

#include "core/frameorder.h"
#include "core/log.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprteffect.h"
#include "core/sprite/sprtenv.h"
#include "core/sprite/sprtfuncs.h"
#include "core/view.h"
#include "game/base/render.h"
#include "game/base/status.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Index in g_sprtDrawFuncs. The hook and the drawFunc of the strips must use the same number, or
// the strips never reach meshDrawStrips.
constexpr int kMeshDrawFunc = 4;
constexpr int kFrameFileSlot = 2;
constexpr int kDefaultEffectKind = 0;

// "データが壊れています" in Shift-JIS, as the log keeps it.
constexpr char kMsgDataBroken[] =
    "\x83"
    "f\x81[\x83^\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\r\n";

constexpr int kFieldHeight = 448;

bool usable(const SprtGroupInf* g)
{
    return g && g->ready();
}

// The sprite a handle names, searching the lists for one made outside the
// pool; null when it is gone.
SprtInf* resolve(SprtID& id)
{
    return id ? id.get() : nullptr;
}

// Repeating this is harmless, as it stores the same two pointers each time; a mesh calls it too,
// so its strips draw without an effect task.
void installEffectHooks()
{
    g_sprtScene.spawnEffect = spawnSideEffect;
    g_sprtDrawFuncs[kMeshDrawFunc] = meshDrawStrips;
}

} // namespace

// --- EffectInf ---------------------------------------------------------------------

EffectInf::EffectInf()
    : effectFile(nullptr), bulletFile(nullptr), screenSwitchFile(nullptr), words{}, ring{},
      cursor(0), loaded(0), failed(0), badKindLogged(0), side(0), row(nullptr)
{
}

// Null means that there was no memory or that init refused. A missing file is no such case: init
// still returns 0, and the caller learns of it from hasFailed().
EffectInf* EffectInf::create(int side)
{
    EffectInf* t = new (std::nothrow) EffectInf;
    if (!t)
        return nullptr;
    if (t->init(side) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

int EffectInf::init(int s)
{
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    struct File {
        SprtGroupInf** out;
        int slot;
        const char* name;
    };
    const File files[] = {{&bulletFile, kBulletSlot, "bullet.anm"},
                          {&effectFile, kEffectSlot, "effect.anm"},
                          {&screenSwitchFile, kScreenSwitchSlot, "screenswitch.anm"}};
    // The first failure ends the loop, and the files after it keep their null pointers: without
    // bullet.anm, the effect and screen switch files are not loaded either.
    for (const File& f : files) {
        *f.out = preloadAnim(f.slot, f.name);
        if (!*f.out) {
            logError("%s", kMsgDataBroken);
            failed = 1;
            break;
        }
    }
    loaded = failed ? 0 : 1;
    // Also stored after a failure, so the shared table then holds null for a file that was not
    // loaded.
    g_sprtEffectFiles.effect[side] = effectFile;
    g_sprtEffectFiles.screenSwitch[side] = screenSwitchFile;
    installEffectHooks();
    calcNode = newEnabledCalcNode(&EffectInf::calc, kCalcEffect, this);
    drawNode = newEnabledDrawNode(&EffectInf::draw, kDrawEffect, this);
    // The loading screen makes the task on its loader thread while sprite
    // scripts on the main thread spawn through the row: it joins the row
    // only when whole (until then they run their kinds on the sprite).
    std::atomic_thread_fence(std::memory_order_release);
    row->effect = this;
    return 0;
}

// Sprites are marked for deletion before the screen switch file is unloaded, and the shared
// pointers are cleared after that, so nothing here keeps a pointer to the unloaded file.
EffectInf::~EffectInf()
{
    thread.stop();
    clearAll();
    removeChainNodeLocked(g_funcCtrl, calcNode);
    removeChainNodeLocked(g_funcCtrl, drawNode);
    calcNode = drawNode = nullptr;
    if (g_sprtCtrl) {
        g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(kEffectSlot));
        g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(kBulletSlot));
        // Sprites still running scripts of the file would read freed memory.
        g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(kScreenSwitchSlot));
        g_sprtCtrl->unloadAnim(kScreenSwitchSlot);
    }
    // Both sides share the slot-56 file: neither keeps it past this point.
    for (SprtGroupInf*& f : g_sprtEffectFiles.screenSwitch)
        f = nullptr;
    // The other side's task may live on; with this pointer null, its fileOfKind finds no file for
    // the screen switch kinds and they make nothing.
    if (EffectInf* other = sideTaskRow(1 - side)->effect)
        other->screenSwitchFile = nullptr;
    g_sprtEffectFiles.effect[side] = nullptr;
    // The row is cleared just when it still names this task, so a newer task in the same row is
    // kept.
    if (row && row->effect == this)
        row->effect = nullptr;
}

// Matches the file name in the kind table with this task's own pointers. The kind indexes that
// table unchecked, so callers must have tested its range; an unknown name or a file that is not
// ready gives null.
SprtGroupInf* EffectInf::fileOfKind(int kind) const
{
    const char* name = g_sprtEffectKinds[kind].file;
    SprtGroupInf* f = nullptr;
    if (std::strcmp(name, "effect.anm") == 0)
        f = effectFile;
    else if (std::strcmp(name, "screenswitch.anm") == 0)
        f = screenSwitchFile;
    else if (std::strcmp(name, "bullet.anm") == 0)
        f = bulletFile;
    return usable(f) ? f : nullptr;
}

SprtID* EffectInf::spawnEffect(SprtID* out, int kind, const effectSpawnRecord* rec,
                               SprtInf* existing)
{
    // Cleared first, so that each early return below reports that nothing was made.
    out->value = 0;
    // Kinds come from script data.
    if (kind < 0 || kind >= kEffectKinds) {
        if (!badKindLogged) {
            badKindLogged = 1;
            logPrintf("effect kind %d does not exist\r\n", kind);
        }
        return out;
    }
    // A kind without a script does nothing, even to an existing sprite: the handle stays 0 and the
    // sprite is left alone.
    if (g_sprtEffectKinds[kind].script < 0)
        return out;
    SprtInf* s = existing;
    if (!s) {
        SprtGroupInf* file = fileOfKind(kind);
        if (!file || !g_sprtCtrl)
            return out;
        // The manager's current side is shared state: the new sprite needs this task's side, and
        // the caller's side must be back afterwards.
        const int was = g_sprtCtrl->curSide;
        g_sprtCtrl->setSprtSide(side);
        file->createSprtSimple(out, g_sprtEffectKinds[kind].script, -1);
        g_sprtCtrl->setSprtSide(was);
        s = resolve(*out);
        if (!s) {
            out->value = 0;
            return out;
        }
    } else {
        *out = s->id;
    }
    // New and existing sprites meet here, so both are started with the side of this task, whatever
    // side the manager has now.
    spawnSprtEffect(s, kind, rec, side);
    return out;
}

SprtID* EffectInf::spawnDefaultEffect(SprtID* out)
{
    out->value = 0;
    SprtGroupInf* file = fileOfKind(kDefaultEffectKind);
    if (!file)
        return out;
    file->createSprt(out, g_sprtEffectKinds[kDefaultEffectKind].script, nullptr, 0.0f, -1,
                     kCreateUi, nullptr);
    SprtInf* s = resolve(*out);
    if (!s) {
        out->value = 0;
        return out;
    }
    spawnSprtEffect(s, kDefaultEffectKind, nullptr, side);
    return out;
}

// The search begins one past the cursor and wraps: from 1022, with slot 1023 live, it tries 1023
// and then 0. A slot just freed is therefore not handed out again until the cursor comes round to
// it. A full ring costs 1024 look-ups.
int EffectInf::findFreeSlot()
{
    for (int n = 0; n < kRingSize; ++n) {
        cursor = (cursor + 1) % kRingSize;
        if (!resolve(ring[cursor])) {
            ring[cursor].value = 0;
            return cursor;
        }
    }
    return -1;
}

uint32_t EffectInf::spawnTracked(int kind, const effectSpawnRecord* rec)
{
    // A full ring makes nothing: an untracked effect would be lost to its script.
    const int slot = findFreeSlot();
    if (slot < 0)
        return 0;
    spawnEffect(&ring[slot], kind, rec, nullptr);
    // The high bit keeps slot 0 apart from failure: slot 0 returns 0x80000000, slot 5 returns
    // 0x80000005, and 0 means that nothing is tracked.
    return ring[slot] ? static_cast<uint32_t>(slot) | kTrackedBit : 0;
}

// Tracks a sprite made elsewhere. The handle is stored without a look-up, so one whose sprite is
// already gone still gets a slot, which calc or findFreeSlot then empties.
uint32_t EffectInf::trackSprt(SprtID id)
{
    if (!id)
        return 0;
    const int slot = findFreeSlot();
    if (slot < 0)
        return 0;
    ring[slot] = id;
    return static_cast<uint32_t>(slot) | kTrackedBit;
}

// Screen switch sprites are not marked. The ring is not touched either; its handles are dropped
// once they no longer find their sprites.
void EffectInf::clearAll()
{
    if (!g_sprtCtrl)
        return;
    g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(kEffectSlot));
    g_sprtCtrl->deleteSprtsOfGroup(g_sprtCtrl->group(kBulletSlot));
}

// Zeroes the handles of sprites that have gone, so a finished effect reads as an empty slot by the
// next pass at the latest.
int EffectInf::calc(void* owner)
{
    EffectInf* t = static_cast<EffectInf*>(owner);
    setSprtSide(t->side);
    for (SprtID& id : t->ring)
        if (id && !id.get())
            id.value = 0;
    return 1;
}

int EffectInf::draw(void*)
{
    return 1;
}

void spawnSideEffect(int side, int kind, const effectSpawnRecord* rec, SprtInf* sprt)
{
    EffectInf* fx = sideTaskRow(side)->effect;
    if (!fx) {
        // Before the effect tasks exist (start-up screens) the kind is run
        // on the sprite directly.
        spawnSprtEffect(sprt, kind, rec, side);
        return;
    }
    // The handle is dropped here: callers of this route work on the sprite they passed in. A
    // script that needs a handle uses spawnTracked.
    SprtID id;
    fx->spawnEffect(&id, kind, rec, sprt);
}

// --- MeshInf -----------------------------------------------------------------------

MeshInf::~MeshInf()
{
    // init may have failed with columns set and no handle array, hence the test of stripIds.
    for (int i = 0; stripIds && i < columns - 1; ++i)
        stripIds[i].deleteSprt();
    frameSprt.deleteSprt();
    delete[] stripIds;
    delete[] strips;
    delete[] vertices;
    delete[] positions;
}

int MeshInf::init(int cols, int pts, int frame, int s)
{
    // The limit of 4096 keeps cols * pts at 16,777,216 or less, well inside an int. The test of
    // vertices refuses a second init, which would lose the first arrays.
    if (cols < 1 || pts < 1 || cols > 4096 || pts > 4096 || vertices)
        return -1;
    installEffectHooks();
    columns = cols;
    points = pts;
    side = s != 0 ? 1 : 0;
    row = sideTaskRow(side);
    const int n = cols * pts;
    const int nStrips = cols - 1;
    vertices = new (std::nothrow) sprtVERTEXC[n]();
    positions = new (std::nothrow) Vec3Inf[n]();
    // A single column has no strips, but one element is still allocated, so a null pointer below
    // means just one thing: no memory.
    stripIds = new (std::nothrow) SprtID[nStrips > 0 ? nStrips : 1]();
    strips = new (std::nothrow) SprtInf*[nStrips > 0 ? nStrips : 1]();
    if (!vertices || !positions || !stripIds || !strips)
        return -1;
    for (int i = 0; i < n; ++i) {
        vertices[i].rhw = 1.0f;
        vertices[i].color = 0xFFFFFFFF;
    }
    const int was = g_sprtCtrl ? g_sprtCtrl->curSide : 0;
    if (g_sprtCtrl)
        g_sprtCtrl->setSprtSide(side);
    for (int i = 0; i < nStrips; ++i) {
        strips[i] = createStripSprt(&stripIds[i], pts);
        if (strips[i]) {
            // These two fields lead the draw back to this mesh. The sprite keeps the bare address,
            // so the mesh must not move while its strips live.
            strips[i]->drawFunc = kMeshDrawFunc;
            strips[i]->owner = this;
        }
    }
    if (frame && g_sprtCtrl)
        if (SprtGroupInf* f = g_sprtCtrl->group(kFrameFileSlot); usable(f)) {
            // The frame script follows the screen width: 127 for 640, 129 for 960 and 131 for any
            // other. If the file is not ready there is no frame, and init still succeeds.
            const int w = sprtScreenWidth();
            f->createSprtSimple(&frameSprt, w == 640 ? 127 : (w == 960 ? 129 : 131), -1);
        }
    if (g_sprtCtrl)
        g_sprtCtrl->setSprtSide(was);
    return 0;
}

// The strips are drawn in their side's view, which shifts everything by
// sideShiftX: positions are where the vertices land on the screen, the
// vertices are those positions taken back by the shift.
void MeshInf::layoutFieldRect(float x, float y, float width, float height)
{
    // layout divides by columns - 1 and points - 1, so a single column or point would divide by
    // zero.
    if (columns < 2 || points < 2 || !vertices)
        return;
    const float shift = sideShiftX(side);
    // x counts from the field's centre line and y from its top. On a 640 x 480 screen, x = -148
    // and y = 0 land at 172 + shift and 16, and the vertex is stored at x = 172.
    const float ox = static_cast<float>(sprtScreenWidth() / 2) + shift;
    const float oy = static_cast<float>((sprtScreenHeight() - kFieldHeight) / 2);
    layout(ox + x, oy + y, width, height, -shift);
}

void MeshInf::layoutScreenRect(float x, float y, float width, float height)
{
    if (columns < 2 || points < 2 || !vertices)
        return;
    layout(x, y, width, height, -sideShiftX(side));
}

void MeshInf::layout(float x, float y, float width, float height, float toView)
{
    const float w = static_cast<float>(sprtScreenWidth());
    const float h = static_cast<float>(sprtScreenHeight());
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < points; ++j) {
            Vec3Inf& p = positions[i * points + j];
            // The first and last columns lie on the rectangle's edges: with 5 columns over a width
            // of 640, column 2 is at x + 2 * 640 / 4 = x + 320.
            p = Vec3Inf{x + static_cast<float>(i) * width / static_cast<float>(columns - 1),
                        y + static_cast<float>(j) * height / static_cast<float>(points - 1), 0.0f};
            sprtVERTEXC& v = vertices[i * points + j];
            v.x = p.x + toView;
            v.y = p.y;
            v.z = 0.0f;
            v.rhw = 1.0f;
            v.color = 0xFFFFFFFF;
            // Taken from the screen position and not from the shifted vertex, so the texture
            // matches what lies at that place on the screen. Values below 0 are raised to 0;
            // values above 1 are kept.
            v.u = p.x / w < 0.0f ? 0.0f : p.x / w;
            v.v = p.y / h < 0.0f ? 0.0f : p.y / h;
        }
    refreshStrips();
}

void MeshInf::refreshStrips()
{
    if (columns < 2 || !vertices)
        return;
    for (int i = 0; i < columns - 1; ++i) {
        // Looked up afresh each time, because a strip can be deleted while the mesh lives; a
        // missing one is skipped and the rest are still filled.
        SprtInf* s = resolve(stripIds[i]);
        strips[i] = s;
        if (!s || !s->extraData)
            continue;
        const int room = s->extraSize / static_cast<int>(sizeof(sprtVERTEXC));
        sprtVERTEXC* out = static_cast<sprtVERTEXC*>(s->extraData);
        // Vertices go in pairs, left column then right, and a pair is written only if both fit: 17
        // points need 34 vertices, and with room for 33 the loop stops after 16 pairs. An inner
        // column is copied twice, as the right edge of one strip and the left edge of the next.
        for (int j = 0; j < points && 2 * j + 1 < room; ++j) {
            out[2 * j] = vertices[i * points + j];
            out[2 * j + 1] = vertices[(i + 1) * points + j];
        }
        // The vertices are new: the drawing moves them to the screen again.
        s->flags &= ~kSprtStripOnScreen;
    }
}

// One strip's draw refreshes the whole mesh, so vertex changes made after the layout show without
// a call by the owner. The sprite's owner must be a MeshInf or null.
int meshDrawStrips(SprtInf* s)
{
    if (MeshInf* m = s ? static_cast<MeshInf*>(s->owner) : nullptr)
        m->refreshStrips();
    return 0;
}
