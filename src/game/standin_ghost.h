// Stand-in for the ghost manager until it exists: the per-side count of
// spirit enemies that enemy removal lowers, and the ghosts dead enemies ask
// for (recorded).
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <vector>

#include <cstdint>

// What a ghost is sent with: the sender's side, its start on the sender's
// field, its target on the rival's field, its level and kind (1..4).
struct GhostSpawnInf {
    int32_t side;
    Vec3Inf start;
    Vec3Inf target;
    int32_t level;
    int32_t kind;
};

class GhostCtrlInf : public TaskInf {
public:
    // A bullet attack: a bullet flying from `from` on the side's field to
    // `target` on the rival's (recorded).
    void spawnSpirit(int side, const Vec3Inf* from, const Vec3Inf* target, int type, int colour,
                     float speed)
    {
        spirits.push_back({side, *from, *target, type, colour, speed});
    }
    // A ghost flying to the rival's field (recorded).
    void spawnBurst(const GhostSpawnInf* record) { bursts.push_back(*record); }

    // A ghost after an enemy's death on that side: the enemy's two ghost
    // values, a kind argument with its extra word, and its ghost float.
    void addGhost(int side, const Vec3Inf* pos, int a, int b, int kind, int extra, float f);
    // The one controller, its nodes registered disabled; published as
    // g_ghostCtrl.
    static GhostCtrlInf* create();
    GhostCtrlInf() = default;
    ~GhostCtrlInf() override;

    TimerInf playTimer{}; // frames of play
    int32_t spiritCount[2] = {};
    struct Spirit {
        int side;
        Vec3Inf from, target;
        int type, colour;
        float speed;
    };
    std::vector<Spirit> spirits;
    std::vector<GhostSpawnInf> bursts;
    struct Ghost {
        int side;
        Vec3Inf pos;
        int a, b, kind, extra;
        float f;
    };
    std::vector<Ghost> ghosts;
};

// The one ghost manager while one exists.
extern GhostCtrlInf* g_ghostCtrl;
