// Stand-in for the ghost manager until it exists: the per-side count of
// spirit enemies that enemy removal lowers, and the ghosts dead enemies ask
// for (recorded).
#pragma once

#include "core/funcchain.h"
#include "core/vecmath.h"

#include <vector>

#include <cstdint>

class GhostCtrlInf : public TaskInf {
public:
    // A ghost after an enemy's death on that side: the enemy's two ghost
    // values, a kind argument with its extra word, and its ghost float.
    void addGhost(int side, const Vec3Inf* pos, int a, int b, int kind, int extra, float f);
    // The one controller, its nodes registered disabled; published as
    // g_ghostCtrl.
    static GhostCtrlInf* create();
    GhostCtrlInf() = default;
    ~GhostCtrlInf() override;

    int32_t spiritCount[2] = {};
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
