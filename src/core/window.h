// The main-window record: window and dialog handles, folders, the mode flags,
// the screen geometry of the current mode and the frame timing.
#pragma once

#include <windows.h>

#include <cstdint>

// modeFlags bits.
enum : uint32_t {
    kModeLoopRunning = 0x1,
    kModeChangePending = 0x2,
    kModeScreenShift = 2,
    kModeScreenMask = 0x7C, // bits 2 to 6: the screen mode
    kModeFixedStep = 0x80,
    kModeDialogCancelled = 0x100,
    kModeDialogOpen = 0x200,
};

struct SleepRow {
    int maximum; // ms
    int current; // ms slept after each present
    int counter; // frames since the last raise
};

struct WindowInf {
    HWND hwnd;
    HWND dialogHwnd;
    HINSTANCE hInstance;
    uint8_t appActive; // read by the input code and by the netplay add-on
    uint8_t cursorShown;
    int8_t frameSkipCounter;
    int64_t perfFrequency;
    int64_t perfBase;
    char appDataPath[260]; // Shift-JIS, ends in "\" (empty without APPDATA)
    char exeFolder[260];   // Shift-JIS, no trailing "\"
    uint8_t savedScreenSaver;
    uint8_t savedLowPower;
    uint8_t savedPowerOff;
    uint32_t modeFlags;
    int resetCountdown;
    int fullScreenWidth, fullScreenHeight;
    int windowWidth, windowHeight;
    int desktopWidth, desktopHeight;

    float renderScale;
    int borderlessWidth, borderlessHeight;
    int layout[22];
    double frameTime;
    double lastLoopTime;
    double nextFrameTime;
    double clockOffset;
    double timeAfterPresent;
    double timeBeforePresent;
    double processTime; // clock minus frame time of the last frame
    int pacingIndex;
    SleepRow sleepTable[4];

    int screenMode() const
    {
        return static_cast<int>((modeFlags & kModeScreenMask) >> kModeScreenShift);
    }
    void setScreenMode(int mode)
    {
        modeFlags = (modeFlags & ~kModeScreenMask) |
                    ((static_cast<uint32_t>(mode) << kModeScreenShift) & kModeScreenMask);
    }
    bool fixedStep() const { return (modeFlags & kModeFixedStep) != 0; }

    void resetSleepTable();
    // Scale, sizes and layout of the current mode; `fromDesktop` lets a
    // borderless mode take its scale and size class from the desktop.
    // Returns the size class chosen from the desktop, or -1.
    int applyScreenMode(bool fromDesktop);

    int createWindow(HINSTANCE instance);
    int initFolders();
    // Makes the user folder (appDataPath) or the program's folder the current
    // folder; false when it cannot be entered.
    bool enterUserFolder() const;
    bool enterExeFolder() const;
};

extern WindowInf g_mainWindow;
// The display scale of the current mode (1.0, 1.5 or 2.0); screen
// coordinates of sprites and texts are multiplied by it.
extern float g_displayScale;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int checkSingleInstance();
// Gives the single-instance mutex back at the very end of a run.
void releaseSingleInstance();
void restoreSystemParams();
// ShowCursor until the display count is negative / not negative.
void windowHideCursor();
void windowShowCursor();
// Gives the window the borderless form over the whole desktop: no caption,
// no border, so that its client area is the desktop pixel for pixel.
void makeBorderless(HWND hwnd, int width, int height);
bool isJapaneseLocale();
