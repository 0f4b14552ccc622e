// The enemy instruction set: the dispatch of every opcode the script machine
// hands to an enemy, and the control group: child enemies, the sixteen sprite
// slots and their sprites' properties, free sprites for the effect task to
// track, and a few operations on the side's other enemies.
#include "game/enemy/eclops.h"

#include "core/locktable.h"
#include "core/sprite/sprtctrl.h"
#include "core/sprite/sprtgroup.h"
#include "game/field/effect.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cmath>
#include <cstring>

#ifdef VEMO_ECL_COUNT_OPS
// Executions per enemy opcode (from 300), kept by the test program's copy.
uint32_t g_eclOpCounts[742];
#endif

namespace {

// Runs one enemy instruction at a time: execInstruction takes the opcode of the current thread,
// finds its handler in a table indexed by opcode minus 300, and calls it. The table is built once
// from this file's control handlers and the lists of the other groups. The handlers here read
// their arguments through the enemy, change its sprite slots, create children or free sprites, and
// return kSptDone. Sprites are held by id, so a handler has to look one up and allow for its being
// gone before touching it.
constexpr int kEclFirstOp = 300;
// Opcodes 300 to 1041 fit; the last has index 741. The counter array above has the same length and
// is indexed the same way.
constexpr int kEclOpRange = 742;
// Skipping a free sprite ahead never runs its script more often than this.
constexpr int kMaxSkipFrames = 65536;

bool validSlot(int slot)
{
    // Slot numbers come from scripts and index plain arrays, so handlers test them here before
    // use.
    return slot >= 0 && slot < kEnemySlots;
}

SprtGroupInf* anmGroup(EnemyInf& e, int index)
{
    // Null when the enemy has no controller; callers then create no sprite.
    EnemyCtrlInf* m = e.ctrl();
    return m ? m->getAnmGroup(index) : nullptr;
}

uint32_t byteAt(int v, int shift)
{
    // Keeps the low eight bits: 300 (0x12C) at shift 16 becomes 0x2C0000, and -1 becomes 255. The
    // unsigned cast keeps a shift by 24 clear of the sign bit.
    return (static_cast<uint32_t>(v) & 0xffu) << shift;
}

Color3Inf rgbOf(uint32_t argb)
{
    // Alpha is dropped, since it has an interpolator of its own: 0xFF204060 gives 32, 64, 96.
    return Color3Inf{static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
                     static_cast<int>(argb & 0xff)};
}

// --- Child enemies -----------------------------------------------------------------

bool isOneOf(int op, std::initializer_list<int> ops)
{
    for (int o : ops)
        if (o == op)
            return true;
    return false;
}

int opChild(EnemyInf& e, int op)
{
    EnemyCtrlInf* m = e.ctrl();
    // With the side full the instruction is dropped and the script goes on as if it had run, so
    // scripts get no sign that the child is missing.
    if (!m || m->enemyCount >= m->maxEnemies)
        return kSptDone;
    // This range test needs the solo opcodes to keep adjacent numbers, with these two as its ends.
    const bool solo = op >= kEclOpChildSolo && op <= kEclOpChildSoloAbsMirror;
    // A solo child is created only while no enemy is linked in slot 0.
    if (solo && m->getLinkedEnemy(0))
        return kSptDone;
    SptBaseInf& t = *e.current;
    const SptInstr& in = t.instruction();
    // Numbers after the string start past it; their mask bits go on counting
    // arguments from 1.
    int words = 1;
    const char* name = t.getStringArg(0, &words);
    EnemyParamInf p;
    p.clear();
    p.pos = Vec3Inf{t.resolveFloatArg(1, in.word(words)), t.resolveFloatArg(2, in.word(words + 1)),
                    0.0f};
    if (!isOneOf(op, {kEclOpChildAbs, kEclOpChildAbsMirror, kEclOpChildSoloAbs,
                      kEclOpChildSoloAbsMirror}))
        p.pos = vec3Add(p.pos, e.motion.pos);
    p.mirror = isOneOf(op, {kEclOpChildMirror, kEclOpChildAbsMirror, kEclOpChildSoloMirror,
                            kEclOpChildSoloAbsMirror})
                   ? 1
                   : 0;
    if (e.flags & kEnemyMirrored) {
        p.pos.x = -p.pos.x;
        // Toggled, not set: a mirroring opcode run by a mirrored parent gives an unmirrored child.
        p.mirror ^= 1;
    }
    p.life = t.resolveIntArg(3, in.word(words + 2));
    p.userParam = t.resolveIntArg(4, in.word(words + 3));
    p.itemKind = t.resolveIntArg(5, in.word(words + 4));
    std::memcpy(p.inherited, e.inherited, sizeof p.inherited);
    p.parentId = e.id;
    // p lives on this stack frame, so the pointer is good for the length of the call only.
    m->createEnemy(name, &p);
    return kSptDone;
}

// --- Sprite slots ------------------------------------------------------------------

// Replaces a slot's sprite by script `script` of the current anm file; the
// slot machinery puts it on the enemy every frame.
void putSlotSprite(EnemyInf& e, int slot, int script)
{
    // Emptied first, so the slot holds nothing if the anm group turns out to be missing.
    e.sprites[slot].deleteSprt();
    if (SprtGroupInf* g = anmGroup(e, e.anmIndex))
        g->createSprt(&e.sprites[slot], script, nullptr, 0.0f, e.layerBase + 7, 0, nullptr);
    if (slot == 0)
        if (SprtInf* s = e.getSlotSprt(0)) {
            // Slot 0 gives the enemy its size. A mirrored scale can make the world size negative,
            // hence fabs. If no sprite was created, the earlier size stays.
            e.mainHeight = std::fabs(s->getWorldHeight());
            e.mainWidth = std::fabs(s->getWorldWidth());
        }
    // A new sprite starts visible, so one swapped in while this flag is set has to be hidden again
    // here.
    if (e.protectFlags & kProtectUntested)
        e.sprites[slot].hide();
}

int opSlotSprite(EnemyInf& e, int)
{
    const int slot = e.getIntArg(0), script = e.getIntArg(1);
    if (!validSlot(slot))
        return kSptDone;
    e.sprites[slot].deleteSprt();
    // A negative script just clears the slot. For slot 0, mainAnm and mainScript keep their
    // earlier values.
    if (script < 0)
        return kSptDone;
    putSlotSprite(e, slot, script);
    // Records which file and script the main sprite came from. Unlike opSlotBody, this leaves
    // baseScript and kEnemyMoveAnim alone.
    if (slot == 0) {
        e.mainAnm = e.anmIndex;
        e.mainScript = script;
    }
    return kSptDone;
}

// The body: slot 0 switches between baseScript (still), + 1 .. + 4 (turning
// and moving sideways) by the enemy's horizontal movement.
int opSlotBody(EnemyInf& e, int)
{
    const int slot = e.getIntArg(0), script = e.getIntArg(1);
    if (!validSlot(slot))
        return kSptDone;
    putSlotSprite(e, slot, script);
    if (slot == 0) {
        e.flags |= kEnemyMoveAnim;
        e.baseScript = e.mainScript = script;
        // State 0 matches the still script just put in the slot; an older state would not agree
        // with the sprite shown.
        e.moveAnimState = 0;
        e.mainAnm = e.anmIndex;
    }
    return kSptDone;
}

int opSlotBodyExtra(EnemyInf& e, int op)
{
    const int slot = e.getIntArg(0);
    // The extra scripts follow the five of the body. With baseScript 20, the plain opcode shows
    // 25; the N form shows 27 for n = 2 and returns to 20 for a negative n. mainScript and the
    // movement flag are not changed.
    int script = e.baseScript + 5;
    if (op == kEclOpSlotBodyExtraN) {
        const int n = e.getIntArg(1);
        script = n >= 0 ? e.baseScript + 5 + n : e.baseScript;
    }
    if (validSlot(slot))
        putSlotSprite(e, slot, script);
    return kSptDone;
}

int opBodyStill(EnemyInf& e, int)
{
    // baseScript is looked up in the current anm file, so an opAnmIndex run since opSlotBody
    // changes which file the body comes from.
    putSlotSprite(e, 0, e.baseScript);
    // Ends the switching by movement, so the still script stays in place until another instruction
    // changes it.
    e.flags &= ~kEnemyMoveAnim;
    e.mainScript = e.baseScript;
    e.moveAnimState = 0;
    e.mainAnm = e.anmIndex;
    return kSptDone;
}

int opAnmIndex(EnemyInf& e, int)
{
    // Affects slot sprites created from now on; those already in the slots stay as they are.
    e.anmIndex = e.getIntArg(0);
    return kSptDone;
}

int opSlotInterrupt(EnemyInf& e, int)
{
    const int slot = e.getIntArg(0), n = e.getIntArg(1);
    if (validSlot(slot))
        e.sprites[slot].setInterrupt(n & 0xffff);
    return kSptDone;
}

int opSlotOffset(EnemyInf& e, int)
{
    const int slot = e.getIntArg(0);
    const float x = e.getFloatArg(1), y = e.getFloatArg(2);
    if (validSlot(slot))
        e.spriteOffsets[slot] = Vec3Inf{x, y, 0.0f};
    return kSptDone;
}

int opSlotParent(EnemyInf& e, int)
{
    const int slot = e.getIntArg(0), parent = e.getIntArg(1);
    if (validSlot(slot))
        e.spriteParents[slot] = parent;
    return kSptDone;
}

// The properties of a slot's sprite, as the sprite script machine sets them.
// A slot whose sprite has gone is emptied and nothing else happens.
int opSlotProperty(EnemyInf& e, int op)
{
    SprtInf* s = e.getSlotSprt(e.getIntArg(0));
    if (!s)
        return kSptDone;
    s->interpsMayRun = 1; // some of these start an interpolator
    switch (op) {
    case kEclOpSlotRotate:
        s->setRotationZ(e.getFloatArg(1));
        break;
    case kEclOpSlotColor:
        // Alpha stays in the top byte while the other three are replaced: 0x80FF0000 with 0, 0,
        // 255 becomes 0x800000FF.
        s->color = (s->color & 0xff000000u) | byteAt(e.getIntArg(1), 16) |
                   byteAt(e.getIntArg(2), 8) | byteAt(e.getIntArg(3), 0);
        break;
    case kEclOpSlotColorTo: {
        const int frames = e.getIntArg(1), mode = e.getIntArg(2);
        const Color3Inf to{e.getIntArg(3) & 0xff, e.getIntArg(4) & 0xff, e.getIntArg(5) & 0xff};
        // The fade starts from the colour the sprite has now, so a fade begun in the middle of
        // another does not jump.
        interpStartColor(s->colorInterp, frames, mode, rgbOf(s->color), to);
        break;
    }
    case kEclOpSlotAlpha:
        s->color = (s->color & 0x00ffffffu) | byteAt(e.getIntArg(1), 24);
        break;
    case kEclOpSlotAlphaTo: {
        const int frames = e.getIntArg(1), mode = e.getIntArg(2), alpha = e.getIntArg(3);
        interpStartInt(s->alphaInterp, frames, mode, static_cast<int>(s->color >> 24),
                       alpha & 0xff);
        break;
    }
    case kEclOpSlotScale:
    case kEclOpSlotScale2: {
        const Vec2Inf v{e.getFloatArg(1), e.getFloatArg(2)};
        (op == kEclOpSlotScale ? s->scale : s->scale2) = v;
        // Writing the scale alone is not enough; each scale case also raises this flag.
        s->scaleChanged = 1;
        break;
    }
    case kEclOpSlotScaleTo: {
        const int frames = e.getIntArg(1), mode = e.getIntArg(2);
        const Vec2Inf to{e.getFloatArg(3), e.getFloatArg(4)};
        interpStartVec2(s->scaleInterp, frames, mode, s->scale, to);
        s->scaleChanged = 1;
        break;
    }
    case kEclOpSlotAlpha2:
        s->color2 = (s->color2 & 0x00ffffffu) | byteAt(e.getIntArg(1), 24);
        break;
    case kEclOpSlotAlpha2To: {
        const int frames = e.getIntArg(1), mode = e.getIntArg(2), alpha = e.getIntArg(3);
        interpStartInt(s->alpha2Interp, frames, mode, static_cast<int>(s->color2 >> 24),
                       alpha & 0xff);
        // Mode 0 is moved to 1 for the fade of the second colour; a mode already chosen is left
        // alone.
        if (s->colorMode == 0)
            s->colorMode = 1;
        break;
    }
    case kEclOpSlotPosTo: {
        const int frames = e.getIntArg(1), mode = e.getIntArg(2);
        const Vec3Inf to{e.getFloatArg(3), e.getFloatArg(4), 0.0f};
        interpStartVec3(s->posInterp, frames, mode, s->entityPos, to);
        break;
    }
    case kEclOpSlotLayer:
        s->setLayer(e.getIntArg(1));
        break;
    case kEclOpSlotBlend:
        s->blendMode = static_cast<uint8_t>(e.getIntArg(1));
        break;
    // Every property opcode in kControlHandlers has a case above; a new one needs both a row there
    // and a case here.
    default:
        break;
    }
    return kSptDone;
}

// --- Free sprites ------------------------------------------------------------------

// The side's effect task keeps the sprite so that it goes with the effects.
void trackFree(EnemyInf& e, SprtID id)
{
    // An empty id means that nothing was created. Without an effect task the sprite still exists
    // but is not tracked.
    if (id && e.row && e.row->effect)
        e.row->effect->trackSprt(id);
}

// Creates a sprite that belongs to no slot. The opcodes differ in where it is placed, whether it
// is rotated, how it is created and whether it is run ahead.
int opFxSprite(EnemyInf& e, int op)
{
    const int anm = e.getIntArg(0), script = e.getIntArg(1);
    Vec3Inf at = e.motion.pos;
    float rotation = 0.0f;
    int skip = 0;
    if (op == kEclOpFxSpriteTurn) {
        rotation = e.getFloatArg(2);
    } else if (op == kEclOpFxSpriteAt) {
        at = vec3Add(at, Vec3Inf{e.getFloatArg(2), e.getFloatArg(3), 0.0f});
        rotation = e.getFloatArg(4);
    } else if (op == kEclOpFxSpriteSkip) {
        skip = e.getIntArg(2);
    }
    SprtGroupInf* g = anmGroup(e, anm);
    if (!g)
        return kSptDone;
    // The free and skip forms pass a null position instead of the enemy's.
    const bool placed = op != kEclOpFxSpriteFree && op != kEclOpFxSpriteSkip;
    SprtID id;
    if (op == kEclOpFxSpriteEx)
        g->createSprtEx(&id, script, &at.x, 0.0f, -1, nullptr);
    else
        g->createSprt(&id, script, placed ? &at.x : nullptr,
                      op == kEclOpFxSpriteAt ? rotation : 0.0f, -1, 0, nullptr);
    // The turn form sets position and rotation through the id after creation; the at form passes
    // its rotation to createSprt instead.
    if (op == kEclOpFxSpriteTurn) {
        id.setEntityPos(e.motion.pos);
        id.setRotationZ(rotation);
    }
    if (skip > 0) {
        // Held for the whole run, so other holders of the sprite lock cannot get in between two
        // steps.
        LockGuard lock(kLockSprites);
        for (int i = 0; i < skip && i < kMaxSkipFrames; ++i) {
            // Fetched anew on each pass, because an update can end the sprite. A skip of 30 runs
            // up to 30 updates, fewer if one returns nonzero.
            SprtInf* s = id.get();
            if (!s || s->update() != 0)
                break;
        }
    }
    trackFree(e, id);
    return kSptDone;
}

int opFxEffect(EnemyInf& e, int)
{
    const int kind = e.getIntArg(0);
    const effectSpawnRecord rec{e.motion.pos.x, e.motion.pos.y, e.motion.pos.z, 0};
    if (e.row && e.row->effect)
        e.row->effect->spawnTracked(kind, &rec);
    return kSptDone;
}

// --- Other enemies of the side ------------------------------------------------------

int opEnemyPos(EnemyInf& e, int)
{
    void* outX = e.getFloatArgPtr(0);
    void* outY = e.getFloatArgPtr(1);
    const int32_t id = e.getIntArg(2);
    EnemyCtrlInf* m = e.ctrl();
    const EnemyInf* o = m ? m->findEnemy(id) : nullptr;
    // An id that is not found yields the caller's own position, so both outputs are written either
    // way. opEnemyPosOf in the call group leaves them untouched instead.
    const Vec3Inf& p = o ? o->motion.pos : e.motion.pos;
    sptStoreFloat(outX, p.x);
    sptStoreFloat(outY, p.y);
    return kSptDone;
}

int opKillEnemy(EnemyInf& e, int)
{
    EnemyCtrlInf* m = e.ctrl();
    // Only marks the enemy. Nothing is deleted here, so an enemy may name itself and still finish
    // this instruction.
    if (EnemyInf* o = m ? m->findEnemy(e.getIntArg(0)) : nullptr)
        o->flags |= kEnemyKilled;
    return kSptDone;
}

int opDeathSprite(EnemyInf& e, int)
{
    e.deathAnm = e.getIntArg(0);
    e.deathScript = e.getIntArg(1);
    return kSptDone;
}

// The order of rows does not matter, since each is stored by its opcode. Handlers that serve
// several opcodes tell them apart by the op argument.
constexpr EclHandlerRow kControlHandlers[] = {
    {kEclOpChild, opChild},
    {kEclOpChildAbs, opChild},
    {kEclOpAnmIndex, opAnmIndex},
    {kEclOpSlotSprite, opSlotSprite},
    {kEclOpChildMirror, opChild},
    {kEclOpChildAbsMirror, opChild},
    {kEclOpSlotBody, opSlotBody},
    {kEclOpFxSprite, opFxSprite},
    {kEclOpFxSpriteFree, opFxSprite},
    {kEclOpChildSolo, opChild},
    {kEclOpChildSoloAbs, opChild},
    {kEclOpChildSoloMirror, opChild},
    {kEclOpChildSoloAbsMirror, opChild},
    {kEclOpSlotBodyExtra, opSlotBodyExtra},
    {kEclOpFxSpriteEx, opFxSprite},
    {kEclOpFxSpriteTurn, opFxSprite},
    {kEclOpSlotBodyExtraN, opSlotBodyExtra},
    {kEclOpSlotInterrupt, opSlotInterrupt},
    {kEclOpBodyStill, opBodyStill},
    {kEclOpSlotRotate, opSlotProperty},
    {kEclOpSlotOffset, opSlotOffset},
    {kEclOpChildNear, opChild},
    {kEclOpSlotParent, opSlotParent},
    {kEclOpDeathSprite, opDeathSprite},
    {kEclOpEnemyPos, opEnemyPos},
    {kEclOpSlotColor, opSlotProperty},
    {kEclOpSlotColorTo, opSlotProperty},
    {kEclOpSlotAlpha, opSlotProperty},
    {kEclOpSlotAlphaTo, opSlotProperty},
    {kEclOpSlotScale, opSlotProperty},
    {kEclOpSlotScaleTo, opSlotProperty},
    {kEclOpSlotAlpha2, opSlotProperty},
    {kEclOpSlotAlpha2To, opSlotProperty},
    {kEclOpSlotPosTo, opSlotProperty},
    {kEclOpFxEffect, opFxEffect},
    {kEclOpSlotScale2, opSlotProperty},
    {kEclOpSlotLayer, opSlotProperty},
    {kEclOpSlotBlend, opSlotProperty},
    {kEclOpFxSpriteAt, opFxSprite},
    {kEclOpFxSpriteSkip, opFxSprite},
    {kEclOpKillEnemy, opKillEnemy},
};

// One entry per opcode from 300; opcodes without an instruction do nothing.
struct EclTable {
    // A null entry means the opcode has no instruction.
    EclHandler run[kEclOpRange] = {};

    EclTable()
    {
        // The groups are added in turn into the same array, so if two lists name one opcode, the
        // later list wins.
        for (const EclHandlerRow& r : kControlHandlers)
            add(r);
        for (size_t i = 0; i < kEclMoveHandlerCount; ++i)
            add(kEclMoveHandlers[i]);
        for (size_t i = 0; i < kEclPropHandlerCount; ++i)
            add(kEclPropHandlers[i]);
        for (size_t i = 0; i < kEclValueHandlerCount; ++i)
            add(kEclValueHandlers[i]);
        for (size_t i = 0; i < kEclCallHandlerCount; ++i)
            add(kEclCallHandlers[i]);
        for (size_t i = 0; i < kEclGameHandlerCount; ++i)
            add(kEclGameHandlers[i]);
        for (size_t i = 0; i < kEclShootHandlerCount; ++i)
            add(kEclShootHandlers[i]);
        for (size_t i = 0; i < kEclLaserHandlerCount; ++i)
            add(kEclLaserHandlers[i]);
    }
    void add(const EclHandlerRow& r)
    {
        const int index = r.op - kEclFirstOp;
        // A row outside 300 to 1041 is dropped silently; kEclOpRange has to grow before higher
        // opcodes can work.
        if (index >= 0 && index < kEclOpRange)
            run[index] = r.run;
    }
};

const EclTable& eclTable()
{
    // Built on first use and kept; C++ guarantees that this happens once even if threads arrive
    // together.
    static const EclTable table;
    return table;
}

} // namespace

bool eclHasHandler(int op)
{
    const int index = op - kEclFirstOp;
    return index >= 0 && index < kEclOpRange && eclTable().run[index];
}

int EnemyInf::execInstruction()
{
    const int op = current->instruction().op;
    const int index = op - kEclFirstOp;
    // An unknown opcode counts as done, so the script moves on past it.
    if (index < 0 || index >= kEclOpRange)
        return kSptDone;
    EclHandler run = eclTable().run[index];
    if (!run)
        return kSptDone;
#ifdef VEMO_ECL_COUNT_OPS
    // Comes after both checks, so only opcodes with a handler are counted.
    ++g_eclOpCounts[index];
#endif
    return run(*this, op);
}
