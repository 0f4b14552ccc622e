// The option menu: screen mode, music and sound-effect volumes, the way to
// the key configuration and the default volumes. Opened by the title (and
// the pause menu); it saves the configuration when it closes, and its opener
// waits until g_optionTaskInf is clear again.
#pragma once

#include "core/funcchain.h"
#include "core/menuselect.h"
#include "core/timer.h"
#include "core/vecmath.h"

#include <cstdint>

class OptionTaskInf : public TaskInf {
public:
    enum Row : int {
        kRowScreen = 0,
        kRowBgm = 1,
        kRowSe = 2,
        kRowKeyConfig = 3,
        kRowDefault = 4,
        kRowQuit = 5,
        kRows = 6,
    };

    // Makes the menu at a position of the 640x480 layout; null when it
    // cannot start (and g_optionTaskInf stays clear).
    static OptionTaskInf* create(const Vec3Inf& pos);
    OptionTaskInf();
    ~OptionTaskInf() override;
    int init(const Vec3Inf& pos);
    void setState(int n);

    static int update(void* owner);
    static int draw(void* owner);
    int frame();
    int drawText();

    MenuSelectInf rowCursor;
    TimerInf stateTimer{};
    TimerInf changeBlink{};
    TimerInf confirmBlink{};
    Vec3Inf position{};
    int32_t state = 0;
    int32_t fromPause = 0; // the pause menu's pause button closes it too

private:
    void changeValue(int direction);
};

extern OptionTaskInf* g_optionTaskInf;

extern const char* const OptionRowTexts[OptionTaskInf::kRows];

// Copies the configured volumes into the sound system and applies the music
// volume to what plays now.
void applySoundVolumes();

// The mode one step left (direction -1) or right (+1) of `mode` among full
// screen, windowed, dot-by-dot and borderless; the windowed and full-screen
// sizes follow the fitting size (the largest window the desktop holds).
int optionNextScreenMode(int mode, int direction, int fittingSize);
// A volume one step of 5 down or up, kept within 0..100.
int optionStepVolume(int volume, int direction);
// The text shown for a screen mode.
const char* optionScreenText(int mode);
