// Stand-in for the CPU opponent until it exists: the task of a CPU-steered
// side in slot 13, which marks the side's button record as steered.
#pragma once

#include "core/funcchain.h"

#include <cstdint>

struct SideTaskRow;

class CPUInf : public TaskInf {
public:
    CPUInf() = default;
    ~CPUInf() override;
    // Takes slot 13, registers the nodes disabled and marks the side's live
    // button record as CPU-driven: 0.
    int init(int side);
    // The story script's attack charge; the stand-in only adds it up.
    void addStoryCharge(int n) { storyCharge += n; }

    int32_t storyCharge = 0;

    int32_t side = 0;
    SideTaskRow* row = nullptr;
};
