// Logical button records and the button tracker, with the small pad readers
// that work before the input task exists (start-up and its dialog). The
// network task and the netplay add-on read and update these records in
// place, so their layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kButtonShot = 0x1,
    kButtonCharge = 0x2,
    kButtonBomb = 0x4,
    kButtonSlow = 0x8,
    kButtonUp = 0x10,
    kButtonDown = 0x20,
    kButtonLeft = 0x40,
    kButtonRight = 0x80,
    kButtonPause = 0x100,
    kButtonScreenshot = 0x40000,
    kButtonEnter = 0x80000,
    kButtonR = 0x200000,
    kSystemButtonMask = 0x3EF0300,
};

struct PadStateInf {
    uint32_t current;
    uint32_t previous;
    uint32_t repeatFast;
    uint32_t repeatSlow;
    uint32_t pressed;
    uint32_t released;
    uint32_t repeatCountFast[32];
    uint32_t repeatCountSlow[32];
    uint32_t altRepeatCount[32];
    uint32_t holdFrames[32];
    uint32_t altHoldFrames[32];
    uint32_t reserved;
    uint32_t altCurrent;
    uint32_t altPrevious;
    uint32_t altRepeat;
    uint32_t altPressed;
    uint32_t altReleased;
    uint32_t held;
    uint32_t altHeld;
    int32_t lastDeviceKind;
    int32_t systemOnly;

    // The tracker; the caller sets previous and current first.
    void update();
    // The 16-bit view's tracker, on altCurrent and altPrevious (stored by the
    // per-game view task): held from the 8th frame, one repeat mask, first on
    // the 26th held frame, then every 8.
    void updateView();
    // Frames button n has been held (1 on the frame it went down), 0 while up.
    uint32_t getButtonHoldFrames(int n) const;
};
static_assert(sizeof(PadStateInf) == 176 * 4);
static_assert(offsetof(PadStateInf, repeatCountFast) == 24);
static_assert(offsetof(PadStateInf, altCurrent) == 24 + 5 * 128 + 4);
static_assert(offsetof(PadStateInf, systemOnly) == 175 * 4);

// Live and copy sets; the game reads them through g_padStates:
// 0 player 1, 1 player 2, 2 the menu record, 3 every pad combined.
extern PadStateInf g_padState[4];
extern PadStateInf g_padStateCopy[4];
extern PadStateInf* g_padStates[4];

void setLocalPadStates();
// Points the readers at the copy set and, when `networkRecords` (the network
// task's two records) is given, pointers 0 and 2 at its first record and
// pointer 1 at its second.
void setNetworkPadStates(PadStateInf* networkRecords);

// Multimedia joysticks: probed once at start-up, read into live records 0 and 1.
int probeJoysticks();
uint32_t readJoystick(int n);
// Clears the down bit of every key, so keys held at start-up are not seen.
void clearKeyboardState();
// The start-up dialog's pad read into live record 2; returns its word.
uint32_t pollDialogPads();
// Direction and shot bits of one XInput state (buttons, left stick).
uint32_t dialogPadBits(uint16_t buttons, int16_t thumbX, int16_t thumbY);
