// What the ghost controller holds, as lists a test can read: its blasts,
// bullet attacks and ghosts in the order they were made.
#pragma once

#include "core/random.h"
#include "core/window.h"
#include "game/player/ghost.h"

#include <vector>

// Two generators stand at the same draw (the ghosts' draws are checked on a
// copy of the play generator).
inline bool sameRand(const RandInf& a, const RandInf& b)
{
    return a.state == b.state && a.calls == b.calls;
}

template <typename T> std::vector<T*> ghostObjects(const ListHeadInf& list)
{
    std::vector<T*> out;
    for (const ListLinkInf* l = list.head.next; l; l = l->next)
        out.push_back(static_cast<T*>(l->node));
    return out;
}

inline std::vector<BlastInf*> blastsOf(const GhostCtrlInf& g)
{
    return ghostObjects<BlastInf>(g.blasts);
}
inline std::vector<BulletAttackInf*> attacksOf(const GhostCtrlInf& g)
{
    return ghostObjects<BulletAttackInf>(g.bulletAttacks);
}
inline std::vector<GhostInf*> ghostsOf(const GhostCtrlInf& g)
{
    return ghostObjects<GhostInf>(g.ghosts);
}

// Where a bullet attack left its own field (field coordinates).
inline Vec3Inf attackStart(const BulletAttackInf& a)
{
    return Vec3Inf{a.path.start.x - (a.side ? 476.0f : 164.0f), a.path.start.y - 16.0f,
                   a.path.start.z};
}
