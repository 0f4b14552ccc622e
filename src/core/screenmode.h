// The ten screen modes and their geometry: scale, client and back-buffer
// sizes, the layout of the 640x480 picture, and the maps between modes that
// Alt+Enter, maximising and the start-up dialog use. Pure arithmetic; the
// window and device code apply it.
#pragma once

#include <cstdint>

enum : int {
    kScreenModeCount = 10,
    kModeFull640 = 0,
    kModeFull960 = 1,
    kModeFull1280 = 2,
    kModeWin640 = 3,
    kModeWin960 = 4,
    kModeWin1280 = 5,
    kModeWin1920 = 6,
    kModeWin2560 = 7,
    kModeDotByDot = 8,
    kModeLargestFit = 9,
};

inline bool isFullScreenMode(int mode)
{
    return mode >= 0 && mode <= 2;
}
inline bool isBorderlessMode(int mode)
{
    return mode == 8 || mode == 9;
}

// The fixed part of a mode's geometry (modes 0 to 7; 8 and 9 follow the desktop).
struct ScreenModeRow {
    int clientWidth, clientHeight;
    float scale;
    int sizeClass; // windowed-size class stored with the mode
};
const ScreenModeRow& screenModeRow(int mode);

// Scale and size class a borderless mode takes from the desktop.
struct DesktopFit {
    float scale;
    int sizeClass;
};
DesktopFit fitDesktop(int desktopWidth, int desktopHeight);

// Back-buffer size of a borderless mode for a picture of scale s.
struct Size {
    int width, height;
};
Size borderlessSize(int mode, float scale, int desktopWidth, int desktopHeight);

// The mode Alt+Enter switches to; `sizeClass` is the configured windowed-size
// class. Modes above 9 stay.
int altEnterMode(int mode, int sizeClass);
// The full-screen mode a maximised window becomes.
int maximiseMode(int mode);

// Start-up dialog: radio-button ids 207 to 216 (positions 0 to 9).
enum : int { kDialogFirstRadio = 207, kDialogLastRadio = 216 };
int dialogIdOfMode(int mode);
int modeOfDialogId(int id); // -1 for an id that is no mode
int sizeClassOfMode(int mode);
// Which positions (0..9 in id order) a desktop of this size cannot hold.
void dialogDisabledPositions(int desktopWidth, int desktopHeight, bool disabled[10]);
// The cursor after a move of +1 or -1 past disabled positions.
int dialogMoveCursor(int cursor, int step, const bool disabled[10]);

// The 22 ints of the screen layout for a picture of the given size and scale.
void computeScreenLayout(int fullScreenWidth, int fullScreenHeight, float scale, int out[22]);

// The frame-skip counter: counts calculated frames and says whether this one
// is drawn. It starts at -4, so the first four frames of a run are not drawn.
constexpr int8_t kFrameSkipStart = -4;
bool frameSkipStep(int8_t& counter, int frameSkip);
