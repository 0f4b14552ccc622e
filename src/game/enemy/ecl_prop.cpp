// The enemy instruction set's property group: shapes, protections and flags,
// life and the phases of a boss fight, spell cards, items, death, the side's
// kill operations and a few effects on the game (sound, screen effects,
// dialogue, fog, the game speed).
#include "game/enemy/eclops.h"

#include "core/geometry.h"
#include "core/screen.h"
#include "core/sound.h"
#include "core/sprite/sprtgroup.h"
#include "core/frameorder.h"
#include "game/field/item.h"
#include "game/base/namescramble.h"
#include "game/stage/background.h"
#include "game/player/card.h"
#include "game/base/matchlink.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cmath>
#include <cstring>

namespace {

// Fourteen low bits. opProtect masks its argument with this, so a script cannot reach bit 14 or
// above of protectFlags through that handler.
constexpr uint32_t kProtectScriptBits = 0x3fff;
constexpr int kCardNameBytes = 128;
// The field the ray of 569 leaves: centred below the top edge.
constexpr Vec3Inf kFieldCentre{0.0f, 224.0f, 0.0f};
constexpr float kFieldWidth = 296.0f, kFieldHeight = 448.0f;
// The game-state modes in which 509 drops nothing.
constexpr uint32_t kModeBits = 0x60, kModeNoDrop = 0x40;

// 7 x n as the seventh-life mode keeps it, wrapping like the 32-bit word.
int32_t sevenfold(int32_t n)
{
    // The product is taken in unsigned arithmetic because signed overflow is undefined: 400000000
    // gives 2800000000, which comes back as -1494967296.
    return static_cast<int32_t>(static_cast<uint32_t>(n) * 7u);
}

void setBit(uint32_t& word, uint32_t bit, int on)
{
    // Bit 0 of `on` alone decides, so 3 or -1 sets the bit while 2 clears it.
    word = (on & 1) ? word | bit : word & ~bit;
}

CardInf* cardOf(EnemyInf& e)
{
    return e.row ? e.row->card : nullptr;
}

SideStatusInf* statusOf(EnemyInf& e)
{
    return e.row ? e.row->status : nullptr;
}

// The string at argument word `word` as a name of at most `room` - 1 bytes.
void copyName(EnemyInf& e, int word, char* out, size_t room)
{
    const char* s = e.current->getStringArg(word, nullptr);
    // The zero fill together with the limit of room - 1 guarantees a terminator; strncpy adds none
    // when the text fills its limit.
    std::memset(out, 0, room);
    std::strncpy(out, s, room - 1);
}

// --- Shapes, flags and protections --------------------------------------------------

int opShape(EnemyInf& e, int op)
{
    const Vec2Inf v{e.getFloatArg(0), e.getFloatArg(1)};
    if (op == kEclOpContactBox) {
        e.contactSize = v;
        return kSptDone;
    }
    e.hitboxSize = v;
    // The first hitbox set while no bonus is stored offers a default bonus of one. Later hitbox
    // changes find a nonzero value and offer nothing more. opPhaseBonus counts on this 1 when it
    // replaces the default.
    if (e.phaseBonus == 0) {
        e.phaseBonus = 1;
        if (SideStatusInf* st = statusOf(e))
            st->addBonusOffered(1);
    }
    return kSptDone;
}

// Protection 0x20 keeps the enemy's sprites hidden while it is set.
int opProtect(EnemyInf& e, int op)
{
    const uint32_t bits = static_cast<uint32_t>(e.getIntArg(0)) & kProtectScriptBits;
    if (op == kEclOpProtect)
        e.protectFlags |= bits;
    else
        e.protectFlags &= ~bits;
    // Read after the update, so it reflects the whole flag word and not just the bits of this
    // call. Clearing some other bit therefore shows the sprites again if 0x20 is unset, and leaves
    // them hidden if 0x20 is still set.
    const bool hidden = e.protectFlags & kProtectUntested;
    if (op == kEclOpProtect ? hidden : !hidden)
        for (SprtID& s : e.sprites)
            hidden ? s.hide() : s.show();
    return kSptDone;
}

int opFlagBit(EnemyInf& e, int op)
{
    const int on = e.getIntArg(0);
    switch (op) {
    case kEclOpRotatedShapes:
        setBit(e.protectFlags, kProtectRotatedShapes, on);
        break;
    case kEclOpNotNearest:
        setBit(e.flags, kEnemyNotNearest, on);
        break;
    case kEclOpBlink:
        setBit(e.flags, kEnemyBlink, on);
        break;
    case kEclOpSeventhLife:
        setBit(e.lifeFlags, kEnemyLifeSeventh, on);
        break;
    case kEclOpLinkOption:
        // This bit belongs to the side's controller, not to the enemy, and opLinkSlot clears it on
        // each call that finds a controller. A script that wants it set has to run this after
        // linking.
        if (EnemyCtrlInf* m = e.ctrl())
            setBit(m->linkedOptions, 1, on);
        break;
    case kEclOpCardFlag100:
        if (CardInf* c = cardOf(e))
            setBit(c->cardFlags, kCardNameLow, on);
        break;
    default:
        break;
    }
    return kSptDone;
}

// Plain values kept by the enemy or its side.
int opValue(EnemyInf& e, int op)
{
    const int32_t n = e.getIntArg(0);
    switch (op) {
    case kEclOpKillGroup:
        e.killGroup = n;
        break;
    case kEclOpLayerBase:
        e.layerBase = n;
        break;
    case kEclOpDamageSound:
        e.damageSound = n;
        break;
    case kEclOpInvulnerable:
        timerSet(e.invulnerableTimer, n);
        break;
    case kEclOpNoContact:
        timerSet(e.noContactTimer, n);
        break;
    case kEclOpEnemyLimit:
        if (EnemyCtrlInf* m = e.ctrl())
            m->maxEnemies = n;
        break;
    case kEclOpFrontWord:
        setHudScriptWord(n);
        break;
    default:
        break;
    }
    return kSptDone;
}

int opFloatValue(EnemyInf& e, int op)
{
    // Every op but the two named ones falls through to the global game speed, so a new op routed
    // here needs its own branch first.
    const float f = e.getFloatArg(0);
    if (op == kEclOpShapeAngle)
        e.shapeAngle = f;
    else if (op == kEclOpBombRate)
        e.bombDamageRate = f;
    else
        g_gameSpeed = f; // 541
    return kSptDone;
}

int opResetTimer(EnemyInf& e, int)
{
    timerSet(e.scriptTimer, 0);
    return kSptDone;
}

int opBombReactive(EnemyInf& e, int)
{
    const int on = e.getIntArg(0), script = e.getIntArg(1);
    setBit(e.flags, kEnemyBombReactive, on);
    // The bomb look is dropped whether the reaction is being switched on or off, so the enemy
    // starts again from its normal look. normalScript takes baseScript as it stands at this
    // moment.
    e.flags &= ~kEnemyBombLook;
    e.protectFlags &= ~kProtectBombLook;
    e.bombScript = script;
    e.normalScript = e.baseScript;
    return kSptDone;
}

// --- Life and phases ----------------------------------------------------------------

int opLife(EnemyInf& e, int op)
{
    const int32_t n = e.getIntArg(0);
    e.life = n;
    // lifeRaw is refreshed on each life change whether or not the seventh-life flag is set, so the
    // two agree if the mode is on: a life of 1000 is kept as 7000.
    e.lifeRaw = sevenfold(n);
    // The plain life op also defines the full bar and the life left to the phase; the other op
    // changes the current life and leaves maxLife alone. The big-life flag depends on the boss
    // flag already being set, so opLinkSlot has to run before this op for it to take effect.
    if (op == kEclOpLife) {
        e.maxLife = e.lifeToPhase = n;
        if (e.flags & kEnemyBoss)
            e.flags |= kEnemyBigLife;
    }
    return kSptDone;
}

int opPhase(EnemyInf& e, int op)
{
    const int k = e.getIntArg(0);
    // Both ops name phase k first, but the sub's name sits at word 1 for the timeout form and at
    // word 3, behind threshold and limit, for the full form.
    if (op == kEclOpPhaseTimeout) {
        e.setPhaseTimeoutSub(k, e.current->getStringArg(1, nullptr));
        return kSptDone;
    }
    const int threshold = e.getIntArg(1), limit = e.getIntArg(2);
    e.setPhase(k, threshold, limit, e.current->getStringArg(3, nullptr));
    return kSptDone;
}

int opPhaseCounter(EnemyInf& e, int)
{
    const int32_t n = e.getIntArg(0);
    // The shown counter is held to 0..999, so 1200 becomes 999 and -5 becomes 0. The script word
    // and stageAtCreation take n unclamped.
    g_gameData.status.eventCounter = n < 0 ? 0 : n > 999 ? 999 : n;
    setGameScriptWord(n);
    e.stageAtCreation = n;
    // Clearing the bonus starts the accounting afresh: the next hitbox offers its default one
    // again, or the next opPhaseBonus offers its full amount.
    e.phaseBonus = 0;
    return kSptDone;
}

int opPhaseBonus(EnemyInf& e, int)
{
    const int32_t n = e.getIntArg(0);
    SideStatusInf* st = statusOf(e);
    // Keeps the total offered equal to the bonus that can be paid. With nothing stored, n is
    // offered in full. With 1 stored, that one has been offered already, so only the difference is
    // added: a hitbox followed by a bonus of 5 offers 1 + 4. Any other stored value makes the call
    // a no-op, so a repeated call cannot raise the offer.
    if (e.phaseBonus == 0) {
        e.phaseBonus = n;
        if (n > 0 && st)
            st->addBonusOffered(n);
    } else if (e.phaseBonus == 1) {
        e.phaseBonus = n;
        if (st)
            st->addBonusOffered(n - 1);
    }
    return kSptDone;
}

int opPayBonus(EnemyInf& e, int)
{
    // The bonus is paid only while the game counter still matches the one opPhaseCounter noted for
    // this enemy. Zeroing it afterwards keeps a second call from paying again; on a mismatch it
    // stays stored.
    if (e.phaseBonus != 0 && e.stageAtCreation == clampGameCounter(g_gameData)) {
        if (SideStatusInf* st = statusOf(e))
            st->addBonus(e.phaseBonus);
        e.phaseBonus = 0;
    }
    return kSptDone;
}

int opLifeMarker(EnemyInf& e, int)
{
    const int k = e.getIntArg(0);
    const float life = e.getFloatArg(1);
    const int kind = e.getIntArg(2);
    const int bar = e.linkedSlot;
    // The marker's place is a fraction of the full life: 300 of 1200 gives 0.25. maxLife is set by
    // the plain life op, which should come first; while it is zero the marker goes to 0 instead of
    // dividing by zero. The bar is the slot opLinkSlot stored.
    setLifeMarker(bar, k, e.maxLife != 0 ? life / static_cast<float>(e.maxLife) : 0.0f, kind);
    return kSptDone;
}

// --- Spell cards --------------------------------------------------------------------

// The scrambled name at argument word `word`, unscrambled into a zeroed
// buffer; what does not fit (or lies past the instruction) is left out.
void cardName(const SptInstr& in, int word, char (&out)[kCardNameBytes])
{
    std::memset(out, 0, sizeof out);
    const size_t at = kSptInstrHeaderSize + 4 * static_cast<size_t>(word);
    // Makes sure the length word itself lies inside the instruction. The unsigned subtraction
    // below relies on it, since in.size - at - 4 would otherwise wrap to a huge count.
    if (at + 4 > in.size)
        return;
    size_t n = in.wordAt(at);
    // The stored length is cut to the bytes the instruction really holds, then to 127 so that the
    // zeroed last byte ends the string. With `at` 28 in a 60-byte instruction, 28 bytes remain, so
    // a stored length of 40 becomes 28.
    n = n < in.size - at - 4 ? n : in.size - at - 4;
    n = n < sizeof out - 1 ? n : sizeof out - 1;
    scrambleName(in.bytes + at + 4, reinterpret_cast<uint8_t*>(out), n);
}

int opCard(EnemyInf& e, int op)
{
    int64_t card = e.getIntArg(0);
    const int a = e.getIntArg(1), b = e.getIntArg(2);
    char name[kCardNameBytes];
    cardName(e.current->instruction(), 3, name);
    const int d = getGameStatus()->getDifficulty();
    // The three variants shift the card number by the difficulty from a different base. For card
    // 10 at difficulty 2 they declare 12, 11 and 10; the other two card ops use the number as
    // given.
    if (op == kEclOpCardByDifficulty)
        card += d;
    else if (op == kEclOpCardByDifficulty1)
        card += d - 1;
    else if (op == kEclOpCardByDifficulty2)
        card += d - 2;
    if (CardInf* c = cardOf(e))
        c->declareCard(static_cast<int32_t>(card), name, a, b);
    // Happens even when the side has no card object. lifeRaw is rebuilt from life because the flag
    // makes it matter from here on, and the script timer restarts with the card.
    e.lifeFlags |= kEnemyLifeSeventh;
    e.lifeRaw = sevenfold(e.life);
    timerSet(e.scriptTimer, 0);
    return kSptDone;
}

int opCardControl(EnemyInf& e, int op)
{
    CardInf* c = cardOf(e);
    if (op == kEclOpEndCard) {
        if (c)
            c->endCard();
        // Undoes the mode opCard switched on, outside the null check so that the enemy leaves it
        // even without a card object.
        e.lifeFlags &= ~kEnemyLifeSeventh;
    } else if (c && op == kEclOpCardSetFlag8) {
        c->cardFlags |= kCardBonusHeld;
    } else if (c) {
        c->cardFlags |= kCardScriptFlag;
        c->backSprite.deleteSprt();
    }
    return kSptDone;
}

// --- Items --------------------------------------------------------------------------

int opDropSet(EnemyInf& e, int op)
{
    EnemyDropInf& d = e.dropRecord;
    switch (op) {
    case kEclOpDropReset:
        // The main kind, the extra list and the radii survive a reset; a script that wants them
        // changed has to set them itself.
        std::memset(d.counts, 0, sizeof d.counts);
        d.countsTail = 0;
        d.timeLimit = 0;
        timerSet(d.timer, 0);
        break;
    case kEclOpDropMain:
        d.mainKind = e.getIntArg(0);
        break;
    case kEclOpDropCount: {
        const int i = e.getIntArg(0), n = e.getIntArg(1);
        // Index 0 is an alias for the main kind, and 1 to 20 map to counts[0] to counts[19]. Other
        // indices are ignored, which keeps writes inside the array.
        if (i == 0)
            d.mainKind = n;
        else if (i >= 1 && i <= 20)
            d.counts[i - 1] = n;
        break;
    }
    case kEclOpDropExtra: {
        const int i = e.getIntArg(0), n = e.getIntArg(1);
        // Index 0 goes to countsTail, not to the extra list, so opDropSet's reset clears that
        // value while extra[0] to extra[19] stay.
        if (i == 0)
            d.countsTail = n;
        else if (i >= 1 && i <= 20)
            d.extra[i - 1] = n;
        break;
    }
    case kEclOpDropTime:
        d.timeLimit = e.getIntArg(0);
        // The timer restarts with the new limit, so time already run is not counted against it.
        timerSet(d.timer, 0);
        break;
    case kEclOpDropRadius:
        d.radiusX = e.getFloatArg(0);
        d.radiusY = e.getFloatArg(1);
        break;
    default:
        break;
    }
    return kSptDone;
}

int opDropNow(EnemyInf& e, int op)
{
    // Both mode bits are compared, so 0x40 alone blocks the drop while 0x60 does not. The other
    // drop op skips this test.
    if (op == kEclOpDropNowInPlay && (g_gameData.gameFlags & kModeBits) == kModeNoDrop)
        return kSptDone;
    EnemyDropInf& d = e.dropRecord;
    // The main item goes to the item pool of the side named in the drop record, which is not
    // looked up through the enemy's own row.
    if (d.mainKind != 0)
        if (ItemInf* items = sideTaskRow(d.side)->item)
            items->spawnItem(d.mainKind, &e.motion.pos, 0xFFFFFFFFu, -kHalfPi, 2.2f, 0, 0, -1);
    d.drop(&e.motion.pos);
    // Cleared after the drop, so a second call spawns no main item until a script names one again.
    d.mainKind = 0;
    return kSptDone;
}

// --- Death --------------------------------------------------------------------------

int opDeathSub(EnemyInf& e, int)
{
    copyName(e, 0, e.deathSub, sizeof e.deathSub);
    return kSptDone;
}

int opDeathLook(EnemyInf& e, int)
{
    // Plays the death's sound and sprite without ending the enemy, which is opDie's work. A
    // negative sound or script number means none, and a missing controller or sprite group skips
    // the sprite alone.
    if (e.deathSound >= 0)
        g_soundCtrl.playSEAtX(e.deathSound, e.motion.pos.x);
    EnemyCtrlInf* m = e.ctrl();
    SprtGroupInf* g = m && e.deathScript >= 0 ? m->getAnmGroup(e.deathAnm) : nullptr;
    if (g) {
        SprtID look;
        g->createSprtEx(&look, e.deathScript, &e.motion.pos.x, e.deathAngle(), 3, nullptr);
    }
    return kSptDone;
}

// 1 (the owner is finished) ends the enemy once; a death sub has restarted
// the machine, which the machine notices.
int opDie(EnemyInf& e, int)
{
    return e.die() == 1 ? kSptOver : kSptDone;
}

// --- The side ------------------------------------------------------------------------

int opLinkSlot(EnemyInf& e, int)
{
    const int s = e.getIntArg(0);
    EnemyCtrlInf* m = e.ctrl();
    if (!m)
        return kSptDone;
    // Cleared before the slot is examined, so even a slot number past the end resets the option
    // although it links nothing.
    m->linkedOptions &= ~1u;
    // A negative slot unlinks. The boss flag shows that a link was made, so an enemy without it
    // changes no slot; the range check guards the write into linkedIds.
    if (s < 0) {
        if (e.flags & kEnemyBoss) {
            if (e.linkedSlot >= 0 && e.linkedSlot < kEnemyLinkedSlots)
                m->linkedIds[e.linkedSlot] = 0;
            e.flags &= ~kEnemyBoss;
        }
    } else if (s < kEnemyLinkedSlots) {
        e.flags |= kEnemyBoss;
        m->linkedIds[s] = e.id;
        e.linkedSlot = s;
    }
    return kSptDone;
}

int opKill(EnemyInf& e, int op)
{
    EnemyCtrlInf* m = e.ctrl();
    const int group = op == kEclOpKillGroupAll ? e.getIntArg(0) : 0;
    if (!m)
        return kSptDone;
    if (op == kEclOpKillAll)
        m->killAllEnemies();
    else if (op == kEclOpKillAllQuietly)
        m->killAllEnemiesQuietly();
    else
        m->killEnemiesOfGroup(group);
    return kSptDone;
}

int opWaitMsg(EnemyInf&, int)
{
    return dialogueHolds() ? kSptWait : kSptDone;
}

int opWaitLinked(EnemyInf& e, int)
{
    EnemyCtrlInf* m = e.ctrl();
    // Looks at slots 0 to 2 and waits while one of them yields an enemy. Without a controller the
    // loop never runs and the script goes on.
    for (int slot = 0; m && slot < 3; ++slot)
        if (m->getLinkedEnemy(slot))
            return kSptWait;
    return kSptDone;
}

// --- The game -----------------------------------------------------------------------

int opSound(EnemyInf& e, int)
{
    g_soundCtrl.playSEAtX(e.getIntArg(0), e.motion.pos.x);
    return kSptDone;
}

int opScreenEffect(EnemyInf& e, int)
{
    const int a = e.getIntArg(0), b = e.getIntArg(1), c = e.getIntArg(2);
    ScreenInf::create(kScreenShake, a, b, c, 0, kDrawFadeTop, 2);
    return kSptDone;
}

int opWaitByDifficulty(EnemyInf& e, int)
{
    int32_t frames[4];
    for (int i = 0; i < 4; ++i)
        frames[i] = e.getIntArg(i);
    const int d = getGameStatus()->getDifficulty();
    // Setting the script's clock back delays what follows. With frames 60, 40, 20, 0 at difficulty
    // 1, a clock of 100 becomes 60. Difficulties of 3 and above share the fourth value.
    e.current->time -= static_cast<float>(frames[d < 3 ? d : 3]);
    return kSptDone;
}

int opFog(EnemyInf& e, int)
{
    const int frames = e.getIntArg(0), mode = e.getIntArg(1);
    // Unsigned, so that the shift by 24 yields 0 to 255 even with the top bit set. The bytes are
    // passed lowest first: 0x80402010 gives 16, 32, 64, 128.
    const uint32_t c = static_cast<uint32_t>(e.getIntArg(2));
    const float start = e.getFloatArg(3), end = e.getFloatArg(4);
    if (g_backGroundInf)
        g_backGroundInf->startFogFade(frames, mode,
                                      makeFogParam(start, end, static_cast<float>(c & 0xff),
                                                   static_cast<float>(c >> 8 & 0xff),
                                                   static_cast<float>(c >> 16 & 0xff),
                                                   static_cast<float>(c >> 24)));
    return kSptDone;
}

// Where the ray from (x, y) leaves the field, written into two variables.
int opRayExit(EnemyInf& e, int)
{
    void* outX = e.getFloatArgPtr(0);
    void* outY = e.getFloatArgPtr(1);
    const Vec3Inf from{e.getFloatArg(2), e.getFloatArg(3), 0.0f};
    const float a = normalizeAngle(e.getFloatArg(4));
    Vec3Inf first, second;
    // If the line misses the field, both script variables keep their old values.
    if (!intersectLineRect(&first, &second, from, a, kFieldCentre, kFieldWidth, kFieldHeight, 0.0f))
        return kSptDone;
    // The intersection is with the whole line, so one of the two points may lie behind the start.
    // The first is taken when its direction is within a quarter turn of the angle, otherwise the
    // second. From (0, 224) at angle 0 the points are x = 148 and x = -148; if -148 comes first,
    // its direction is half a turn off and 148 is chosen.
    float toFirst = atan2Float(first.y - from.y, first.x - from.x);
    const Vec3Inf& exit = std::fabs(normalizeAngleDiff(toFirst, a)) < kHalfPi ? first : second;
    sptStoreFloat(outX, exit.x);
    sptStoreFloat(outY, exit.y);
    return kSptDone;
}

} // namespace

// Pairs each op with its handler; a shared handler gets the op number and picks the case itself.
// Adding a row for a shared handler is therefore not enough: opDropSet, opValue and opFlagBit
// silently ignore an op they have no case for, while opKill, opCardControl and opFloatValue treat
// it as their last branch.
const EclHandlerRow kEclPropHandlers[] = {
    {kEclOpHitbox, opShape},
    {kEclOpContactBox, opShape},
    {kEclOpProtect, opProtect},
    {kEclOpUnprotect, opProtect},
    {kEclOpDropReset, opDropSet},
    {kEclOpDropCount, opDropSet},
    {kEclOpDropRadius, opDropSet},
    {kEclOpDropNowInPlay, opDropNow},
    {kEclOpDropMain, opDropSet},
    {kEclOpLife, opLife},
    {kEclOpLinkSlot, opLinkSlot},
    {kEclOpResetTimer, opResetTimer},
    {kEclOpPhase, opPhase},
    {kEclOpInvulnerable, opValue},
    {kEclOpSound, opSound},
    {kEclOpScreenEffect, opScreenEffect},
    {kEclOpWaitMsg, opWaitMsg},
    {kEclOpWaitLinked, opWaitLinked},
    {kEclOpPhaseTimeout, opPhase},
    {kEclOpCard, opCard},
    {kEclOpEndCard, opCardControl},
    {kEclOpPhaseCounter, opPhaseCounter},
    {kEclOpKillAll, opKill},
    {kEclOpLifeMarker, opLifeMarker},
    {kEclOpCardB, opCard},
    {kEclOpCardByDifficulty, opCard},
    {kEclOpCardByDifficulty1, opCard},
    {kEclOpCardByDifficulty2, opCard},
    {kEclOpFrontWord, opValue},
    {kEclOpNoContact, opValue},
    {kEclOpCardSetFlag8, opCardControl},
    {kEclOpCardSetFlag10, opCardControl},
    {kEclOpNotNearest, opFlagBit},
    {kEclOpBombReactive, opBombReactive},
    {kEclOpGameSpeed, opFloatValue},
    {kEclOpWaitByDifficulty, opWaitByDifficulty},
    {kEclOpBlink, opFlagBit},
    {kEclOpKillGroup, opValue},
    {kEclOpKillGroupAll, opKill},
    {kEclOpLayerBase, opValue},
    {kEclOpDamageSound, opValue},
    {kEclOpDeathSub, opDeathSub},
    {kEclOpFog, opFog},
    {kEclOpEnemyLimit, opValue},
    {kEclOpDeathLook, opDeathLook},
    {kEclOpDropNow, opDropNow},
    {kEclOpRotatedShapes, opFlagBit},
    {kEclOpShapeAngle, opFloatValue},
    {kEclOpBombRate, opFloatValue},
    {kEclOpDie, opDie},
    {kEclOpCardFlag100, opFlagBit},
    {kEclOpSeventhLife, opFlagBit},
    {kEclOpPhaseBonus, opPhaseBonus},
    {kEclOpPayBonus, opPayBonus},
    {kEclOpKillAllQuietly, opKill},
    {kEclOpSetLife, opLife},
    {kEclOpDropExtra, opDropSet},
    {kEclOpDropTime, opDropSet},
    {kEclOpRayExit, opRayExit},
    {kEclOpLinkOption, opFlagBit},
};
// Derived from the array, so a new row needs no second edit here.
const size_t kEclPropHandlerCount = sizeof(kEclPropHandlers) / sizeof(kEclPropHandlers[0]);
