/*
 * Hashes the current play state into one 64-bit value per slot, a slot being a kind of state or a
 * kind on one side. A constant table gives each kind its name and the function that feeds its
 * state to a StateHash. The slot list is derived from that table once, and digests, slot names,
 * lookups and the shared-by-machines check all use its indexes. Reordering or adding table rows
 * therefore renumbers slots, so code elsewhere should find them by name.
 */
#include "kind_digests.h"

#include "game/base/status.h"
#include "game/enemy/enemy.h"
#include "game/field/bullet.h"
#include "game/field/hit.h"
#include "game/field/item.h"
#include "game/field/laser.h"
#include "game/match/game.h"
#include "game/player/aura.h"
#include "game/player/bomb.h"
#include "game/player/extraattack.h"
#include "game/player/player.h"

#include <iterator>

namespace {

struct KindInf {
    const char* name;
    bool perSide;
    void (*add)(StateHash& h, int side);
};

// The views of the records that hold this machine's own devices while the
// online task exists: the same from run to run of one machine, but the
// other machine of a match has devices of its own.
constexpr const char* kOwnInputViews = "own input views";

// One digest per kind (and side, in the row's slot order); a mismatch names
// the first of them that differs.
const KindInf kKinds[] = {
    {"generators", false, [](StateHash& h, int) { hashGenerators(h); }},
    {"round build", false, [](StateHash& h, int) { hashRoundBuild(h); }},
    {"game record", false, [](StateHash& h, int) { hashGameRecord(h); }},
    {"game task", false, [](StateHash& h, int) { hashTask(h, g_gameInf); }},
    {"input views", false, [](StateHash& h, int) { hashInputViews(h); }},
    {kOwnInputViews, false, [](StateHash& h, int) { hashOwnInputViews(h); }},
    {"enemy globals", false, [](StateHash& h, int) { hashEnemyGlobals(h); }},
    {"bullets", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->bullet); }},
    {"player", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->player); }},
    {"shots", true,
     [](StateHash& h, int s) {
         // The shots live inside the player record, so without a player there is no address to
         // take; the null makes hashTask add its absent mark instead.
         const PlayerInf* p = sideTaskRow(s)->player;
         hashTask(h, p ? &p->shots : nullptr);
     }},
    {"enemies", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->enemyCtrl); }},
    {"items", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->item); }},
    {"spell card", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->card); }},
    {"lasers", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->laser); }},
    {"aura", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->auraCtrl); }},
    {"bomb", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->bomb); }},
    {"ability cards", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->ability); }},
    {"hit areas", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->hitCtrl); }},
    {"cpu", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->cpu); }},
    {"extra attacks", true, [](StateHash& h, int s) { hashTask(h, sideTaskRow(s)->extraAttack); }},
    {"view", true, [](StateHash& h, int s) { hashSideView(h, s); }},
    {"ghosts", false, [](StateHash& h, int) { hashTask(h, g_ghostCtrl); }},
};

} // namespace

const std::vector<SlotInf>& slots()
{
    static const std::vector<SlotInf> list = [] {
        std::vector<SlotInf> out;
        // Two passes put sideless kinds first wherever their rows stand: "ghosts" is the last row
        // but gets slot 7, and side 0's "bullets" follows as slot 8.
        for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k)
            if (!kKinds[k].perSide)
                out.push_back({k, -1});
        // The side is the outer loop, so side 1 repeats side 0's order 14 slots later: "bullets"
        // is slot 8, then slot 22.
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k)
                if (kKinds[k].perSide)
                    out.push_back({k, s});
        return out;
    }();
    return list;
}

std::string slotName(size_t i)
{
    // The index is not checked, so it must be below slots().size(); slotOf's not-found result does
    // not qualify.
    const SlotInf& s = slots()[i];
    std::string name = kKinds[s.kind].name;
    return s.side < 0 ? name : "side " + std::to_string(s.side) + " " + name;
}

size_t slotOf(const char* kind, int side)
{
    for (size_t i = 0; i < slots().size(); ++i)
        if (std::string(kKinds[slots()[i].kind].name) == kind &&
            (slots()[i].side == side || slots()[i].side < 0))
            return i;
    return slots().size();
}

bool sharedByMachines(size_t slot)
{
    // Compares addresses, not text: the table row must use kOwnInputViews itself, as an equal
    // literal may have another address. An index past the end counts as shared.
    return slot >= slots().size() || kKinds[slots()[slot].kind].name != kOwnInputViews;
}

FrameDigest digestNow()
{
    FrameDigest d;
    d.reserve(slots().size());
    for (const SlotInf& s : slots()) {
        // A fresh hash for each slot keeps a difference in one kind from spreading into the slots
        // after it.
        StateHash h;
        kKinds[s.kind].add(h, s.side);
        d.push_back(h.h);
    }
    return d;
}
