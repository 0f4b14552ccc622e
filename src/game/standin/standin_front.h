// Stand-in for the ability-card menu of the character page: it records
// what it is told.
#pragma once

#include "core/vecmath.h"

#include <cstdint>
#include <vector>

struct PadStateInf;

// The ability-card menu of one side on the character page.
class AbilityMenuInf {
public:
    struct Call {
        char what; // 'i' init, 'c' character, 'a' active, 'p' record
        int value;
    };
    int init(const Vec3Inf& pos, int mode);
    void setCharacter(int c);
    void setActive(int on);
    void setPad(PadStateInf* pad);

    int32_t mode = 0;
    int32_t character = -1;
    int32_t active = 0;
    PadStateInf* pad = nullptr;
    Vec3Inf pos{};
    std::vector<Call> calls;
};
// Every menu made and deleted since the start (tests read them).
extern int32_t g_standinCardMenusMade, g_standinCardMenusDeleted;
