// Stand-in for the ghost manager until it exists: the per-side count of
// spirit enemies that enemy removal lowers.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

class GhostCtrlInf : public TaskInf {
public:
    int32_t spiritCount[2] = {};
};

// The one ghost manager while one exists.
extern GhostCtrlInf* g_ghostCtrl;
