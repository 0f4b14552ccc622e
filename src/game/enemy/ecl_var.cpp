// The enemy's engine variables (random numbers, its position and motion,
// the players, its locals, the linked enemy, the side's shared words and
// game state), read as integers or floats and, for some, written through
// their address; and the instructions that choose a value by difficulty or
// compute one into a variable.
#include "game/enemy/eclops.h"

#include "core/mother.h"
#include "core/random.h"
#include "game/player/player.h"
#include "game/base/matchlink.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cmath>

// One set of four words for every enemy on both sides, so a write by one enemy is seen by all the
// others. They read as integers only and are written through getIntVarPtr.
int32_t g_scriptGlobals[4] = {};

#ifdef VEMO_ECL_COUNT_OPS
// Reads per engine variable (index id + 10000), kept by the test program's copy.
uint32_t g_eclVarCounts[kEclVarSlots];
#endif

namespace {

// A value as the variable holds it. A variable of one form only reads 0 in
// the other.
struct VarValue {
    // None has a second use: a group returns it for an id that is not its own, and varValue then
    // asks the next group. The Only forms make the getter of the other kind answer 0 instead of
    // converting.
    enum Form { None, Int, Float, IntOnly, FloatOnly } form = None;
    int32_t i = 0;
    float f = 0.0f;
};

VarValue intValue(int32_t v, bool only = false)
{
    return {only ? VarValue::IntOnly : VarValue::Int, v, 0.0f};
}
VarValue floatValue(float v, bool only = false)
{
    return {only ? VarValue::FloatOnly : VarValue::Float, 0, v};
}

// Taken from the velocity, not from the record's stored angle, so it also holds for the composed
// motion, whose velocity is worked out from positions.
float heading(const MotionInf& m)
{
    return atan2Float(m.velocity.y, m.velocity.x);
}

// Integer locals 0..3 are inherited words 0..3; float locals 0..7 are words
// 4..11.
void* localInt(EnemyInf& e, int k)
{
    // k is not checked here. Callers test the id's range first and pass the distance from the
    // first id.
    return &e.inherited[k];
}
void* localFloat(EnemyInf& e, int k)
{
    // The word holds the float's bits, so readers go through sptLoadFloat and writers through
    // sptStoreFloat; a plain numeric cast of the word would give a wrong value.
    return &e.inherited[4 + k];
}

// The enemy in linked slot 0 of the side, or null.
EnemyInf* linked(EnemyInf& e)
{
    EnemyCtrlInf* m = e.ctrl();
    return m ? m->getLinkedEnemy(0) : nullptr;
}

const PlayerInf* playerOf(int side)
{
    return sideTaskRow(side)->player;
}

Vec3Inf playerPos(int side)
{
    const PlayerInf* p = playerOf(side);
    // With no player on that side the result is a default Vec3Inf, so position, distance and aim
    // reads still get a point and need no null test of their own.
    return p ? p->pos : Vec3Inf{};
}

// Walks the side's whole enemy list on each read, so the cost grows with the number of enemies. A
// null controller counts as an empty list.
int countEnemies(EnemyCtrlInf* m, bool (*takes)(const EnemyInf&))
{
    int n = 0;
    for (const ListLinkInf* l = m ? m->enemies.head.next : nullptr; l; l = l->next)
        n += takes(*static_cast<const EnemyInf*>(l->node)) ? 1 : 0;
    return n;
}

VarValue motionValue(EnemyInf& e, int id)
{
    switch (id) {
    case kEclVarX:
        return floatValue(e.motion.pos.x);
    case kEclVarY:
        return floatValue(e.motion.pos.y);
    case kEclVarAbsX:
        return floatValue(e.absMotion.pos.x);
    case kEclVarAbsY:
        return floatValue(e.absMotion.pos.y);
    case kEclVarRelX:
        return floatValue(e.relMotion.pos.x);
    case kEclVarRelY:
        return floatValue(e.relMotion.pos.y);
    case kEclVarStepX:
        // The step is how far the enemy really moved since move() saved prevMotion. It includes
        // clamping to the movement bounds, which motion.velocity does not: from x 98 with a
        // velocity of 5 and a right edge at 100, the step reads 2.
        return floatValue(e.motion.pos.x - e.prevMotion.pos.x);
    case kEclVarStepY:
        return floatValue(e.motion.pos.y - e.prevMotion.pos.y);
    case kEclVarAbsVelX:
        return floatValue(e.absMotion.velocity.x);
    case kEclVarAbsVelY:
        return floatValue(e.absMotion.velocity.y);
    case kEclVarRelVelX:
        return floatValue(e.relMotion.velocity.x);
    case kEclVarRelVelY:
        return floatValue(e.relMotion.velocity.y);
    case kEclVarAbsAngle:
        return floatValue(e.absMotion.angle);
    case kEclVarRelAngle:
        return floatValue(e.relMotion.angle);
    case kEclVarAbsSpeed:
        return floatValue(e.absMotion.speed);
    case kEclVarRelSpeed:
        return floatValue(e.relMotion.speed);
    case kEclVarAbsRadius:
        return floatValue(e.absMotion.radius);
    case kEclVarRelRadius:
        return floatValue(e.relMotion.radius);
    case kEclVarHeading:
        return floatValue(heading(e.motion));
    default:
        return {};
    }
}

VarValue playerValue(EnemyInf& e, int id, bool wantFloat)
{
    const Vec3Inf p = playerPos(e.side);
    const PlayerInf* player = playerOf(e.side);
    switch (id) {
    case kEclVarPlayerX:
    case kEclVarPlayerX2:
        return floatValue(p.x);
    case kEclVarPlayerY:
    case kEclVarPlayerY2:
        return floatValue(p.y);
    case kEclVarAimAngle:
    case kEclVarAimAngleAbs:
    case kEclVarAimAngleRel: {
        // An integer read, or a side without a player, gets 0 without calling aimAngleFrom.
        if (!wantFloat || !player)
            return floatValue(0.0f, true);
        // The three ids differ only in the point aimed from: the composed position, the absolute
        // part or the relative part.
        const Vec3Inf& from = id == kEclVarAimAngle      ? e.motion.pos
                              : id == kEclVarAimAngleAbs ? e.absMotion.pos
                                                         : e.relMotion.pos;
        return floatValue(player->aimAngleFrom(&from), true);
    }
    case kEclVarPlayerDistance: {
        // Measured from the composed position: offsets of 30 and 40 give 50.
        const float dx = p.x - e.motion.pos.x, dy = p.y - e.motion.pos.y;
        return floatValue(std::sqrt(dx * dx + dy * dy));
    }
    case kEclVarRivalX:
        // XOR with 1 swaps sides 0 and 1, so side must be one of these two.
        return floatValue(playerPos(e.side ^ 1).x);
    case kEclVarRivalY:
        return floatValue(playerPos(e.side ^ 1).y);
    default:
        return {};
    }
}

bool isLinkedVar(int id)
{
    return id == kEclVarLinkedX || id == kEclVarLinkedY || id == kEclVarLinkedHeading ||
           id == kEclVarLinkedSpeed || (id >= kEclVarLinkedI0 && id <= kEclVarLinkedI3) ||
           (id >= kEclVarLinkedF0 && id <= kEclVarLinkedF3);
}

VarValue linkedValue(EnemyInf& e, int id)
{
    // Foreign ids leave here as None, before the linked enemy is looked up. The last return relies
    // on this: any id that gets that far must be one of the linked floats.
    if (!isLinkedVar(id))
        return {};
    const EnemyInf* o = linked(e);
    switch (id) {
    case kEclVarLinkedX:
        return floatValue(o ? o->motion.pos.x : 0.0f);
    case kEclVarLinkedY:
        // Without a linked enemy y reads 128, while the other linked values read 0.
        return floatValue(o ? o->motion.pos.y : 128.0f);
    case kEclVarLinkedHeading:
        return floatValue(o ? heading(o->motion) : 0.0f);
    case kEclVarLinkedSpeed:
        return floatValue(o ? o->absMotion.speed : 0.0f);
    default:
        break;
    }
    if (id >= kEclVarLinkedI0 && id <= kEclVarLinkedI3)
        return intValue(o ? static_cast<int32_t>(o->inherited[id - kEclVarLinkedI0]) : 0);
    // Floats start at word 4 of the linked enemy, so kEclVarLinkedF2 reads word 6.
    return floatValue(o ? sptLoadFloat(&o->inherited[4 + id - kEclVarLinkedF0]) : 0.0f);
}

// Locals and the side's shared words.
VarValue wordValue(EnemyInf& e, int id)
{
    EnemyCtrlInf* m = e.ctrl();
    if (id >= kEclVarI0 && id <= kEclVarI3)
        return intValue(sptLoadInt(localInt(e, id - kEclVarI0)));
    if (id >= kEclVarF0 && id <= kEclVarF3)
        return floatValue(sptLoadFloat(localFloat(e, id - kEclVarF0)));
    // The second group of float ids continues the same locals: kEclVarF5 is float local 5, which
    // is word 9.
    if (id >= kEclVarF4 && id <= kEclVarF7)
        return floatValue(sptLoadFloat(localFloat(e, 4 + id - kEclVarF4)));
    if (id >= kEclVarGlobal0 && id <= kEclVarGlobal3)
        return intValue(g_scriptGlobals[id - kEclVarGlobal0], true);
    // Recognising the shared ids before the controller is tested lets a missing controller answer
    // 0. Returning None instead would pass the id on to gameValue as if it were unknown.
    const bool shared = (id >= kEclVarSharedI0 && id <= kEclVarSharedI3) ||
                        (id >= kEclVarSharedF0 && id <= kEclVarSharedF7) ||
                        (id >= kEclVarSharedWord2 && id <= kEclVarSharedWord4) ||
                        id == kEclVarSharedWord0 || id == kEclVarSharedWord1 ||
                        id == kEclVarEnemyCount;
    if (id == kEclVarScriptWord)
        return intValue(m ? m->scriptWord : 0, true);
    if (!shared)
        return {};
    // The zero keeps the form the id would have had with a controller.
    if (!m)
        return id >= kEclVarSharedF0 && id <= kEclVarSharedF7 ? floatValue(0.0f) : intValue(0);
    if (id >= kEclVarSharedI0 && id <= kEclVarSharedI3)
        return intValue(m->sharedInts[id - kEclVarSharedI0]);
    if (id >= kEclVarSharedF0 && id <= kEclVarSharedF7)
        return floatValue(m->sharedFloats[id - kEclVarSharedF0]);
    switch (id) {
    case kEclVarSharedWord0:
    case kEclVarSharedWord1:
        // The index is the distance between ids, so the two ids must stay consecutive. The same
        // holds for the three ids below, which continue at index 2.
        return intValue(m->sharedWords[id - kEclVarSharedWord0]);
    case kEclVarSharedWord2:
    case kEclVarSharedWord3:
    case kEclVarSharedWord4:
        return intValue(m->sharedWords[2 + id - kEclVarSharedWord2]);
    case kEclVarEnemyCount:
        return intValue(m->enemyCount);
    default:
        return {};
    }
}

VarValue gameValue(EnemyInf& e, int id)
{
    GameStatusInf* g = getGameStatus();
    // Character and power read 0 when the enemy has no side row or the row has no status.
    SideStatusInf* st = e.row ? e.row->status : nullptr;
    switch (id) {
    case kEclVarGameDifficulty:
        return intValue(g->getDifficulty());
    case kEclVarIsDifficulty0:
    case kEclVarIsDifficulty1:
    case kEclVarIsDifficulty2:
    case kEclVarIsDifficulty3:
        // Reads 1 for the id whose distance from kEclVarIsDifficulty0 equals the current
        // difficulty, else 0, so the four ids must stay consecutive and in order.
        return intValue(g->getDifficulty() == id - kEclVarIsDifficulty0 ? 1 : 0);
    case kEclVarCharacter:
        return intValue(st ? st->getCharacter() : 0);
    case kEclVarPower:
        return intValue(st ? st->getPower() : 0);
    case kEclVarPhaseCounter:
        return intValue(g->getPhaseCounter());
    case kEclVarMusicMark:
        return intValue(g->getMusicMark());
    case kEclVarMissTotal:
        return intValue(g->getMissTotal(), true);
    case kEclVarRank:
        // Scaled so that a rank of 100 reads 0.5. It is float only: an integer read gives 0, not a
        // truncated value.
        return floatValue(static_cast<float>(g->getRank()) * 0.005f, true);
    case kEclVarRivalLevel:
        return floatValue(static_cast<float>(getSideStatus(e.side ^ 1)->getLevel()) * 0.005f, true);
    case kEclVarLivePlay:
        return intValue(!gameIsReplay() && g_mother.runWord != 0);
    case kEclVarLastId:
        return intValue(g_lastEnemyId);
    case kEclVarDamageable:
        // Counts enemies with none of the three protections and no invulnerable time left. The
        // reading enemy is counted too when it is in the list and meets the test.
        return intValue(countEnemies(e.ctrl(), [](const EnemyInf& o) {
            return !(o.protectFlags & (kProtectBombLook | kProtectKeepLife | kProtectUntested)) &&
                   o.invulnerableTimer.current <= 0;
        }));
    case kEclVarMarkedCount:
        return intValue(
            countEnemies(e.ctrl(),
                         [](const EnemyInf& o) { return (o.flags & kEnemyScriptMark) != 0; }),
            true);
    case kEclVarBulletCount:
        // Each link of the chain may be null; the count is then 0.
        return intValue(e.row && e.row->bullet ? e.row->bullet->liveCount : 0);
    case kEclVarOne:
        return intValue(1);
    case kEclVarMinusOne:
        return intValue(-1);
    default:
        return {};
    }
}

VarValue selfValue(EnemyInf& e, int id, bool wantFloat)
{
    switch (id) {
    // Each read draws from g_randGame, so reading the variable twice gives two numbers and shifts
    // the sequence for later users. The mask clears the top bit, which keeps the value from 0 to
    // 2147483647.
    case kEclVarRand: {
        if (wantFloat)
            return floatValue(static_cast<float>(rand32(g_randGame) & 0x7fffffffu));
        return intValue(static_cast<int32_t>(rand32(g_randGame) & 0x7fffffffu));
    }
    case kEclVarRandUnit:
        return floatValue(randUnit(g_randGame));
    case kEclVarRandAngle:
        // An integer read answers 0 without drawing a number, unlike the other random variables,
        // which draw for either kind of read.
        return wantFloat ? floatValue(randSignedUnit(g_randGame) * kPi, true) : floatValue(0, true);
    case kEclVarRandSigned:
        return floatValue(randSignedUnit(g_randGame));
    case kEclVarTime:
        // A float read includes the timer's fraction, which matters when the enemy is slowed and a
        // frame advances the timer by less than one.
        return wantFloat ? floatValue(e.scriptTimer.currentF) : intValue(e.scriptTimer.current);
    case kEclVarTimedOut:
        return intValue((e.flags & kEnemyTimedOut) ? 1 : 0);
    case kEclVarMirrored:
        return intValue((e.flags & kEnemyMirrored) ? 1 : 0);
    case kEclVarDifficulty:
        return intValue(e.difficulty);
    case kEclVarLife:
        return intValue(e.life);
    case kEclVarId:
        return intValue(e.id);
    case kEclVarParentId:
        return intValue(e.parentId);
    case kEclVarSide:
        return intValue(e.side);
    case kEclVarMainScript: {
        // No sprite in slot 0 reads 0.
        const SprtInf* s = e.getSlotSprt(0);
        // The script number is taken as a signed 16-bit value, so 0xffff reads as -1.
        return intValue(s ? static_cast<int16_t>(s->scriptNumber) : 0, true);
    }
    default:
        return {};
    }
}

// Asks the groups in turn until one knows the id, so an id handled by two groups would take the
// earlier one's value. An id that none knows stays None, which both getters turn into 0. wantFloat
// goes only to the groups whose answer depends on the kind of read.
VarValue varValue(EnemyInf& e, int id, bool wantFloat)
{
#ifdef VEMO_ECL_COUNT_OPS
    // Ids outside the table's range are read as usual but not counted.
    if (id >= -10000 && id < -10000 + kEclVarSlots)
        ++g_eclVarCounts[id + 10000];
#endif
    VarValue v = selfValue(e, id, wantFloat);
    if (v.form == VarValue::None)
        v = motionValue(e, id);
    if (v.form == VarValue::None)
        v = playerValue(e, id, wantFloat);
    if (v.form == VarValue::None)
        v = linkedValue(e, id);
    if (v.form == VarValue::None)
        v = wordValue(e, id);
    if (v.form == VarValue::None)
        v = gameValue(e, id);
    return v;
}

} // namespace

// Float variables are converted with sptTrunc. A float-only variable falls to the default case and
// reads 0.
int32_t EnemyInf::getIntVar(int id)
{
    const VarValue v = varValue(*this, id, false);
    switch (v.form) {
    case VarValue::Int:
    case VarValue::IntOnly:
        return v.i;
    case VarValue::Float:
        return sptTrunc(v.f);
    default:
        return 0;
    }
}

// Integers are converted to float, so values beyond 2^24 may be rounded: 16777217 reads as
// 16777216. An integer-only variable reads 0.
float EnemyInf::getFloatVar(int id)
{
    const VarValue v = varValue(*this, id, true);
    switch (v.form) {
    case VarValue::Float:
    case VarValue::FloatOnly:
        return v.f;
    case VarValue::Int:
        return static_cast<float>(v.i);
    default:
        return 0.0f;
    }
}

// Returns the storage itself, so the pointer is good only while the enemy or controller that owns
// it lives. Ids that can be read but not written here, such as the shared words 0 and 1, give
// null.
void* EnemyInf::getIntVarPtr(int id)
{
    if (id >= kEclVarI0 && id <= kEclVarI3)
        return localInt(*this, id - kEclVarI0);
    if (id >= kEclVarLinkedI0 && id <= kEclVarLinkedI3) {
        EnemyInf* o = linked(*this);
        // With no linked enemy the address is that of the enemy's own local, so a store changes
        // this enemy, although a read of the same id gives 0.
        return localInt(o ? *o : *this, id - kEclVarLinkedI0);
    }
    if (id >= kEclVarGlobal0 && id <= kEclVarGlobal3)
        return &g_scriptGlobals[id - kEclVarGlobal0];
    // Tested only after the locals and globals, which stay writable without a controller.
    EnemyCtrlInf* m = ctrl();
    if (!m)
        return nullptr;
    if (id >= kEclVarSharedI0 && id <= kEclVarSharedI3)
        return &m->sharedInts[id - kEclVarSharedI0];
    if (id >= kEclVarSharedWord2 && id <= kEclVarSharedWord4)
        return &m->sharedWords[2 + id - kEclVarSharedWord2];
    return nullptr;
}

// Of the motion values only the absolute and relative positions have an address. The composed
// position is their sum, worked out again in each move(), so a write to either part shows in the
// composed position at the next move.
void* EnemyInf::getFloatVarPtr(int id)
{
    switch (id) {
    case kEclVarAbsX:
        return &absMotion.pos.x;
    case kEclVarAbsY:
        return &absMotion.pos.y;
    case kEclVarRelX:
        return &relMotion.pos.x;
    case kEclVarRelY:
        return &relMotion.pos.y;
    default:
        break;
    }
    if (id >= kEclVarF0 && id <= kEclVarF3)
        return localFloat(*this, id - kEclVarF0);
    if (id >= kEclVarF4 && id <= kEclVarF7)
        return localFloat(*this, 4 + id - kEclVarF4);
    if (id >= kEclVarLinkedF0 && id <= kEclVarLinkedF3) {
        EnemyInf* o = linked(*this);
        // As with the linked integers, the enemy's own local stands in when no enemy is linked.
        return localFloat(o ? *o : *this, id - kEclVarLinkedF0);
    }
    EnemyCtrlInf* m = ctrl();
    if (m && id >= kEclVarSharedF0 && id <= kEclVarSharedF7)
        return &m->sharedFloats[id - kEclVarSharedF0];
    return nullptr;
}

// --- Value instructions ----------------------------------------------------------------

namespace {

// Only the chosen argument is read: a variable behind the others (a random
// number, a popped entry) is left alone.
int opByDifficulty(EnemyInf& e, int op)
{
    const int d = e.difficulty;
    const bool eight = op == kEclOpByLevel || op == kEclOpByLevelF;
    // Argument 0 is the destination and the choices follow it, so difficulty 2 takes argument 3. A
    // value out of range takes the last choice: argument 4 of the four-way forms, argument 8 of
    // the eight-way ones.
    const int arg = eight ? (d >= 0 && d <= 7 ? d + 1 : 8) : (d >= 0 && d <= 3 ? d + 1 : 4);
    if (op == kEclOpByDifficulty || op == kEclOpByLevel) {
        void* out = e.getIntArgPtr();
        sptStoreInt(out, e.getIntArg(arg));
    } else {
        void* out = e.getFloatArgPtr(0);
        sptStoreFloat(out, e.getFloatArg(arg));
    }
    return kSptDone;
}

int opHasEnemy(EnemyInf& e, int)
{
    void* out = e.getIntArgPtr();
    EnemyCtrlInf* m = e.ctrl();
    // Without a controller 0 is stored and argument 1 is not read.
    sptStoreInt(out, m && m->hasEnemy(e.getIntArg(1)) ? 1 : 0);
    return kSptDone;
}

int opAimFrom(EnemyInf& e, int)
{
    void* out = e.getFloatArgPtr(0);
    // x is read before y, an order to keep because reading an argument can have effects, such as
    // drawing a random number.
    const float x = e.getFloatArg(1), y = e.getFloatArg(2);
    const Vec3Inf p = playerPos(e.side);
    // The angle runs from the given point to the player: from (0, 100) to a player at (0, 400) it
    // is about 1.571, a quarter turn.
    sptStoreFloat(out, atan2Float(p.y - y, p.x - x));
    return kSptDone;
}

} // namespace

// The integer and float forms share opByDifficulty, which tells them apart by the opcode it is
// passed.
const EclHandlerRow kEclValueHandlers[] = {
    {kEclOpByDifficulty, opByDifficulty}, {kEclOpByDifficultyF, opByDifficulty},
    {kEclOpHasEnemy, opHasEnemy},         {kEclOpByLevel, opByDifficulty},
    {kEclOpByLevelF, opByDifficulty},     {kEclOpAimFrom, opAimFrom},
};
// Exported with the table because the header declares the array without a size.
const size_t kEclValueHandlerCount = sizeof(kEclValueHandlers) / sizeof(kEclValueHandlers[0]);
