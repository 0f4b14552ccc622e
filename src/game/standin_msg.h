// Stand-in for the dialogue player until it exists: a dialogue that ends on
// its first step, with the hide and show calls of the menus (counted).
#pragma once

#include "core/timer.h"

#include <cstdint>

struct SideTaskRow;

class MsgInf {
public:
    // One step: 0 goes on, non-zero ends the dialogue.
    int update()
    {
        ++steps;
        return 1;
    }
    void hideSprites() { ++hides; }
    void showSprites() { ++shows; }

    int32_t entry = 0;
    int32_t fileSide = 0;
    SideTaskRow* row = nullptr;
    int32_t wait = 0;
    TimerInf frameTimer{};
    int32_t steps = 0, hides = 0, shows = 0;
};

// The entry of the story file for a kind (0 opening, 1 won, 2 lost) and of a
// versus victory; without dialogue files the stand-ins draw nothing.
inline int pickStoryMsgEntry(int kind)
{
    return kind;
}
inline int pickVsMsgEntry()
{
    return 0;
}
