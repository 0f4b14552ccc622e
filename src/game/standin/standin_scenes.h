// Stand-in for the ending scene until the ending player exists: a task that
// draws nothing and keeps the loop running.
#pragma once

#include "core/funcchain.h"

class SceneStandInInf : public TaskInf {
public:
    explicit SceneStandInInf(int serial) : serial(serial) {}
    int serial; // tells one creation from the next
};
extern SceneStandInInf* g_endingInf;

void createEnding();
void destroyEnding();
