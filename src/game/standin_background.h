// Stand-in for the stage background until it exists: the sprite file that
// enemy scripts reach as their last anm index.
#pragma once

#include "core/funcchain.h"

struct SprtGroupInf;

class BackGroundInf : public TaskInf {
public:
    SprtGroupInf* sprtGroup = nullptr;
};

// The stage background while one exists.
extern BackGroundInf* g_backGroundInf;
