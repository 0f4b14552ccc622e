// The enemy instruction set's game group: what stage and versus scripts do
// to the game around them: waiting for the player, the side's item drop
// rate, an enemy's difficulty level, random waves of enemies, per-difficulty
// value tables, the end of a stage, the continue menu, music, spirit
// enemies, what an enemy passes on at its death, and attacks on the rival.
#include "game/enemy/eclops.h"

#include "core/playflags.h"
#include "core/sprite/sprtctrl.h"
#include "game/base/matchlink.h"
#include "game/base/gametables.h"
#include "game/field/item.h"
#include "game/base/scenes.h"
#include "game/player/extraattack.h"
#include "game/player/ghost.h"
#include "game/base/pauselink.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cstdio>
#include <cstring>

// Handlers here take the running enemy and an opcode, read the script arguments, change shared
// state and return kSptDone; opWaitPlayer alone can also return kSptWait. One handler often serves
// several opcodes and branches on op, and kEclGameHandlers binds the two. Random waves need their
// parts in order: opWaveLists fills the value list and g_waveValues, then opSpawnWave picks an
// entry through the game's order table and leaves that wave's value in g_scriptGlobals[0] for
// scripts. A handler that finds no manager, item, player or status object skips that part of its
// work.
int32_t g_waveValues[EnemyCtrlInf::kWaves] = {};

namespace {

constexpr int kMaxDropRate = 500;
constexpr int kStatusWordMax = 99999;
constexpr int kTableRows = 32, kTableColumns = 8;
constexpr int kOrderEntries = 256;
constexpr int kMaxValues = 256;
// The flag 1041 sets; nothing reads it.
constexpr uint32_t kEnemyFlag1041 = 0x10000000u;

int clampTo(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Any non-zero side maps to row 0 and side 0 to row 1. The caller tests the row's members for
// null, not the row itself.
SideTaskRow* rivalRow(const EnemyInf& e)
{
    return sideTaskRow(e.side != 0 ? 0 : 1);
}

// --- The player, items and the level -------------------------------------------------

int opWaitPlayer(EnemyInf& e, int)
{
    const PlayerInf* p = e.row ? e.row->player : nullptr;
    // A missing player does not hold the script up: only states 2 and 4 wait, and the dialogue
    // flag stays unset until the player has left them.
    if (p && (p->state == 2 || p->state == 4))
        return kSptWait;
    setPlayFlags(kPlayDialogue);
    return kSptDone;
}

int opDropRate(EnemyInf& e, int op)
{
    ItemInf* items = e.row ? e.row->item : nullptr;
    GameStatusInf& gs = g_gameData.status;
    // The tally opcode is the one of the four that takes no argument, so none is fetched for it.
    const int n = op == kEclOpWaveTally ? 0 : e.getIntArg(0);
    if (op == kEclOpWave)
        gs.waveWord = clampTo(n, 0, kStatusWordMax);
    // The inner clamp repairs the stored value before the add, so the sum cannot overflow: -5
    // becomes 0 and then 1, and 99999 stays 99999.
    if (op == kEclOpWaveTally)
        gs.waveTally = clampTo(clampTo(gs.waveTally, 0, kStatusWordMax) + 1, 0, kStatusWordMax);
    // The two status words above change even on a side without an item manager; only the drop rate
    // depends on it.
    if (!items)
        return kSptDone;
    int32_t& rate = items->dropRate;
    switch (op) {
    case kEclOpDropRate:
        rate = clampTo(n, 0, kMaxDropRate);
        break;
    case kEclOpDropRateBlend:
        // A rate of 0 has nothing to average and takes n whole. Otherwise the result is the mean,
        // so 200 blended with 101 gives 301 / 2 = 150. The sum is made in 64 bits because two
        // large 32-bit values could overflow.
        rate = rate == 0 ? n : static_cast<int32_t>((static_cast<int64_t>(rate) + n) / 2);
        break;
    // The wave and tally opcodes end up here: each new wave puts the drop rate back to 100.
    default:
        rate = 100;
        break;
    }
    return kSptDone;
}

// Levels 0..7 select one difficulty bit of the main thread; any other
// level selects none.
void setLevelMask(EnemyInf& e, int level)
{
    // Level 3 gives 1 << 3 = 0x08. The range test comes before the shift because a negative shift
    // count is undefined.
    e.mainThread.difficultyMask =
        level >= 0 && level < 8 ? static_cast<uint8_t>(1u << level) : uint8_t{0};
}

int opLevel(EnemyInf& e, int op)
{
    int d = 0;
    if (op == kEclOpGameLevel) {
        // This form changes only the mask and leaves e.difficulty as it was; the other forms write
        // both.
        setLevelMask(e, g_gameData.status.getDifficulty());
        return kSptDone;
    }
    if (op == kEclOpLevel) {
        d = e.getIntArg(0);
    } else {
        SideStatusInf* rival = rivalRow(e)->status;
        if (!rival)
            return kSptDone;
        d = op == kEclOpRivalExLevel ? rival->getExAttackLevel() : rival->getBossAttackLevel();
    }
    // The level is stored unclamped, so level 9 is kept in e.difficulty while the mask becomes 0.
    e.difficulty = d;
    setLevelMask(e, d);
    return kSptDone;
}

// --- Waves ---------------------------------------------------------------------------

int opWaveLists(EnemyInf& e, int op)
{
    EnemyCtrlInf* m = e.ctrl();
    GameStatusInf& gs = g_gameData.status;
    switch (op) {
    case kEclOpWaveCountsClear:
        if (m)
            std::memset(m->waveCounts, 0, sizeof m->waveCounts);
        break;
    case kEclOpValuesClear:
        // Only the count is reset. The old entries stay in the array, but opSpawnWave reads no
        // further than the count.
        gs.valueCount = 0;
        break;
    case kEclOpPushValues: {
        const int value = e.getIntArg(0), times = e.getIntArg(1);
        gs.pushValues(value, times);
        break;
    }
    case kEclOpWaveValue: {
        const int k = e.getIntArg(0), v = e.getIntArg(1);
        if (k >= 0 && k < EnemyCtrlInf::kWaves)
            g_waveValues[k] = v;
        break;
    }
    default:
        break;
    }
    return kSptDone;
}

// Wave k's sub: "" for 0, "WaveNN" for 2n - 1 and "WaveNNf" for 2n.
void waveNameOf(int k, char* out, size_t room)
{
    if (k <= 0) {
        out[0] = '\0';
        return;
    }
    const int n = (k + 1) / 2;
    // Waves come in pairs that share a number: k = 5 gives n = 3 and "Wave03", k = 6 gives 7 / 2 =
    // 3 and "Wave03f".
    std::snprintf(out, room, "Wave%.2d%s", n, k % 2 == 0 ? "f" : "");
}

// The next wave by the game's order table and value list; a list that is
// empty or an entry that names no wave spawns nothing and moves nothing on.
int opSpawnWave(EnemyInf& e, int)
{
    EnemyCtrlInf* m = e.ctrl();
    GameStatusInf& gs = g_gameData.status;
    const int count = clampTo(gs.valueCount, 0, kMaxValues);
    // A count of 0 must be turned away before the modulo below, which would divide by zero, and
    // the counter is checked because it indexes the order table.
    if (!m || count == 0 || m->waveCounter < 0 || m->waveCounter >= kOrderEntries)
        return kSptDone;
    const int32_t order = gs.randomBytes[m->waveCounter];
    if (order < 0)
        return kSptDone;
    // The order entry is folded into the filled part of the list: entry 200 with 7 values picks
    // values[4]. A negative entry was refused above because its remainder could be a negative
    // index.
    const int k = gs.values[order % count];
    if (k < 0 || k >= EnemyCtrlInf::kWaves)
        return kSptDone;
    // The counter moves on only after every check has passed, and wraps from 255 to 0.
    m->waveCounter = (m->waveCounter + 1) % kOrderEntries;
    gs.waveWord = clampTo(k, 0, kStatusWordMax);
    waveNameOf(k, m->waveName, sizeof m->waveName);
    // Set before createEnemy, since the new enemy may already run its first frame inside that
    // call.
    g_scriptGlobals[0] = g_waveValues[k];
    EnemyParamInf p;
    // Clearing first gives the fields not assigned below a defined value.
    p.clear();
    p.pos = Vec3Inf{0.0f, 0.0f, 0.0f};
    p.userParam = 0;
    p.itemKind = -1;
    p.life = 10;
    p.mirror = 0;
    std::memcpy(p.inherited, e.inherited, sizeof p.inherited);
    p.parentId = e.id;
    // The manager's name buffer may be reused by the new enemy's own first
    // frame: create from a copy.
    char name[sizeof m->waveName];
    std::memcpy(name, m->waveName, sizeof name);
    m->createEnemy(name, &p);
    ++m->waveCounts[k];
    return kSptDone;
}

int opTables(EnemyInf& e, int op)
{
    EnemyCtrlInf* m = e.ctrl();
    if (!m)
        return kSptDone;
    if (op == kEclOpIntTable || op == kEclOpFloatTable) {
        const int row = e.getIntArg(0);
        if (row < 0 || row >= kTableRows)
            return kSptDone;
        // Column c comes from argument 1 + c, so the last column, 7, is argument 8. The whole row
        // is replaced at once.
        for (int c = 0; c < kTableColumns; ++c) {
            if (op == kEclOpIntTable)
                m->intTable[row][c] = e.getIntArg(1 + c);
            else
                m->floatTable[row][c] = e.getFloatArg(1 + c);
        }
        return kSptDone;
    }
    void* out = op == kEclOpReadInt ? e.getIntArgPtr() : e.getFloatArgPtr(0);
    const int row = e.getIntArg(1);
    // The column follows the game's difficulty, not the level opLevel stored in this enemy. A row
    // outside 0..31 or a difficulty of 8 or more leaves the script's variable unchanged.
    const int column = g_gameData.status.getDifficulty();
    if (row < 0 || row >= kTableRows || column >= kTableColumns)
        return kSptDone;
    if (op == kEclOpReadInt)
        sptStoreInt(out, m->intTable[row][column]);
    else
        sptStoreFloat(out, m->floatTable[row][column]);
    return kSptDone;
}

// --- The game ------------------------------------------------------------------------

int opGame(EnemyInf& e, int op)
{
    EnemyCtrlInf* m = e.ctrl();
    switch (op) {
    case kEclOpEndStage:
        endStage();
        break;
    case kEclOpCountdown: {
        const int frames = e.getIntArg(0);
        if (m) {
            m->countdownFrames = frames;
            timerSet(m->countdownTimer, frames);
        }
        break;
    }
    case kEclOpContinueMenu:
        openContinueMenu();
        break;
    case kEclOpScriptWord: {
        const int n = e.getIntArg(0);
        if (m)
            m->scriptWord = n;
        break;
    }
    case kEclOpBgm: {
        const int track = e.getIntArg(0);
        const int music = gameMusic();
        // A negative music index has no table entry, so it must not reach the lookup; room 0 is
        // passed instead.
        playBgm(track, music >= 0 ? gametables::music(music).musicRoom : 0);
        break;
    }
    default:
        break;
    }
    return kSptDone;
}

// --- The enemy's own marks and what it passes on ---------------------------------------

int opSpirit(EnemyInf& e, int op)
{
    const int kind = e.getIntArg(0);
    // The old kind is cleared before the new one is merged in, and only its low three bits count:
    // 9 is stored as 1.
    e.flags =
        (e.flags & ~kEnemySpiritKind) | ((static_cast<uint32_t>(kind) & 7u) << kEnemySpiritShift);
    if (op == kEclOpSpiritPure)
        e.flags |= kEnemyPurified;
    else
        e.flags &= ~kEnemyPurified;
    // The counted flag keeps a second spirit instruction on the same enemy from raising the side's
    // count again. It is set even when there is no ghost controller, so such an enemy is not
    // counted by a later call either.
    if (!(e.flags & kEnemySpiritCounted)) {
        if (g_ghostCtrl)
            ++g_ghostCtrl->spiritCount[e.side != 0 ? 1 : 0];
        e.flags |= kEnemySpiritCounted;
    }
    return kSptDone;
}

int opPassOn(EnemyInf& e, int op)
{
    // Handled before the switch because this opcode's argument 0 is a float, while the others read
    // it as an integer.
    if (op == kEclOpGhostFloat) {
        e.ghostFloat = e.getFloatArg(0);
        return kSptDone;
    }
    const int v = e.getIntArg(0);
    switch (op) {
    case kEclOpGhostA:
        e.ghostValueA = v;
        break;
    case kEclOpGhostB:
        e.ghostValueB = v;
        break;
    case kEclOpComboFrames:
        e.comboFrames = v;
        break;
    case kEclOpKeepA:
        e.keptWords[0] = v;
        break;
    case kEclOpKeepB:
        e.keptWords[1] = v;
        break;
    default:
        break;
    }
    return kSptDone;
}

int opFlag(EnemyInf& e, int op)
{
    const uint32_t bit = op == kEclOpSurvivesDeath ? kEnemySurvivesDeath
                         : op == kEclOpScriptMark  ? kEnemyScriptMark
                                                   : kEnemyFlag1041;
    // Only bit 0 of the argument matters: 3 sets the flag and 2 clears it.
    e.flags = (e.getIntArg(0) & 1) ? e.flags | bit : e.flags & ~bit;
    return kSptDone;
}

// --- The rival side --------------------------------------------------------------------

int opDefeatRival(EnemyInf& e, int)
{
    const int rival = e.side != 0 ? 0 : 1;
    SideTaskRow* r = sideTaskRow(rival);
    // miss() runs with the rival as the sprite side and with its lives already at 0. The side is
    // then set back to this enemy's, which the rest of the script relies on.
    setSprtSide(rival);
    if (r->status)
        r->status->setLives(0);
    if (r->player)
        r->player->miss();
    setSprtSide(e.side);
    return kSptDone;
}

int opRivalAttack(EnemyInf& e, int)
{
    const float a = e.getFloatArg(0), b = e.getFloatArg(1);
    const int rival = e.side != 0 ? 0 : 1;
    SideTaskRow* r = sideTaskRow(rival);
    // The block is built as 21 raw words, and the static_assert ties them to the size of
    // EnemyParamInf. Changing that structure's layout means revisiting the word numbers below,
    // even if its size stays the same. Words not written stay 0, including the position when the
    // rival has no player.
    uint32_t words[21] = {};
    static_assert(sizeof words == sizeof(EnemyParamInf));
    if (r->player)
        std::memcpy(&words[0], r->player->getPos(), 3 * sizeof(float));
    std::memcpy(&words[3], &a, 4);
    std::memcpy(&words[4], &b, 4);
    words[15] = static_cast<uint32_t>(rival);
    words[18] = e.inherited[0];
    words[20] = 1;
    EnemyParamInf block;
    std::memcpy(&block, words, sizeof block);
    if (r->extraAttack && r->extraAttack->controller)
        r->extraAttack->controller->launch(&block);
    return kSptDone;
}

} // namespace

// A row added for a shared handler needs its own branch there. Without one, opDropRate would reset
// the rate to 100 and opFlag would change the 1041 bit.
const EclHandlerRow kEclGameHandlers[] = {
    {kEclOpWaitPlayer, opWaitPlayer},
    {kEclOpWave, opDropRate},
    {kEclOpWaveTally, opDropRate},
    {kEclOpLevel, opLevel},
    {kEclOpGameLevel, opLevel},
    {kEclOpWaveCountsClear, opWaveLists},
    {kEclOpValuesClear, opWaveLists},
    {kEclOpPushValues, opWaveLists},
    {kEclOpSpawnWave, opSpawnWave},
    {kEclOpIntTable, opTables},
    {kEclOpFloatTable, opTables},
    {kEclOpReadInt, opTables},
    {kEclOpReadFloat, opTables},
    {kEclOpEndStage, opGame},
    {kEclOpCountdown, opGame},
    {kEclOpContinueMenu, opGame},
    {kEclOpScriptWord, opGame},
    {kEclOpWaveValue, opWaveLists},
    {kEclOpBgm, opGame},
    {kEclOpDropRate, opDropRate},
    {kEclOpDropRateBlend, opDropRate},
    {kEclOpSpirit, opSpirit},
    {kEclOpGhostFloat, opPassOn},
    {kEclOpGhostB, opPassOn},
    {kEclOpKeepA, opPassOn},
    {kEclOpGhostA, opPassOn},
    {kEclOpComboFrames, opPassOn},
    {kEclOpKeepB, opPassOn},
    {kEclOpRivalExLevel, opLevel},
    {kEclOpRivalBossLevel, opLevel},
    {kEclOpDefeatRival, opDefeatRival},
    {kEclOpRivalAttack, opRivalAttack},
    {kEclOpSurvivesDeath, opFlag},
    {kEclOpScriptMark, opFlag},
    {kEclOpSpiritPure, opSpirit},
    {kEclOpMarkC, opFlag},
};
const size_t kEclGameHandlerCount = sizeof(kEclGameHandlers) / sizeof(kEclGameHandlers[0]);
