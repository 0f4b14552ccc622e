// Screen effects: full-screen colour fades, a held colour screen and screen
// shakes, each a short-lived task that deletes itself when its effect ends.
#pragma once

#include "core/funcchain.h"
#include "core/timer.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

enum : int {
    kScreenFadeOut = 0, // drawn in view 2
    kScreenShake = 1,
    kScreenFadeIn = 2,      // drawn in the current view
    kScreenFadeOutHere = 3, // like 0 in the current view
    kScreenFadeInFull = 5,  // like 2, drawn in view 2
    kScreenHold = 9,
};

class ScreenInf : public TaskInf {
public:
    // type, duration, colour or start amplitude, end amplitude, an unused
    // value, the draw priority and which offset pair a shake writes (0 side
    // 0, 1 side 1, 2 whole screen).
    static ScreenInf* create(int type, int param1, int param2, int param3, int unused,
                             int drawPriority, int viewSlot);
    ~ScreenInf() override;

    int type = 0;
    int alpha = 0;
    int param1 = 0;
    int param2 = 0;
    int param3 = 0;
    TimerInf timer{};
    int viewSlot = 0;

    // One calc step of the effect: 1 go on, 7 ended.
    int step();

private:
    ScreenInf() = default;
    static int calc(void* owner);
    static int drawFill(void* owner);
    static int destroy(void* owner);
};

// Set by the continue sequence, cleared by the ending; while non-zero fades
// and shakes end at once.
extern int g_screenEffectsStop;

// Draws one untextured rectangle in the colour over the current view.
void fillScreenRect(const RECT& rect, D3DCOLOR color);
