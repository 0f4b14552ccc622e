/*
 * Holds the rules for choosing a display mode: table lookups between modes, size classes and
 * dialog buttons, the sizing of borderless pictures, and the switches made by Alt+Enter and
 * maximise. Two further helpers compute the screen layout numbers and the frame-skip count.
 * Everything works on plain values and keeps no state between calls, so results depend on the
 * arguments and the constant tables alone.
 */
#include "core/screenmode.h"

namespace {

constexpr ScreenModeRow kModes[8] = {
    {640, 480, 1.0f, 0}, {960, 720, 1.5f, 1},  {1280, 960, 2.0f, 2},  {640, 480, 1.0f, 0},
    {960, 720, 1.5f, 1}, {1280, 960, 2.0f, 2}, {1920, 1440, 2.0f, 3}, {2560, 1920, 2.0f, 4},
};

// Radio-button id of each mode.
constexpr int kModeIds[kScreenModeCount] = {211, 210, 209, 216, 215, 214, 213, 212, 207, 208};
constexpr int kSizeClassOfMode[kScreenModeCount] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 5};

// Alt+Enter from a borderless mode goes to the window of the size class.
constexpr int kWindowOfClass[6] = {3, 4, 5, 6, 7, 5};

} // namespace

const ScreenModeRow& screenModeRow(int mode)
{
    // Only modes 0 to 7 have a row; others, the borderless 8 and 9 included, get row 3.
    if (mode < 0 || mode > 7)
        mode = 3;
    return kModes[mode];
}

DesktopFit fitDesktop(int w, int h)
{
    // Sizes are tried from the largest down and both sides must fit: 1920 by 1080 fails on 1440
    // lines and gets 1280 by 960, class 2.
    if (w >= 2560 && h >= 1920)
        return {2.0f, 4};
    if (w >= 1920 && h >= 1440)
        return {2.0f, 3};
    if (w >= 1280 && h >= 960)
        return {2.0f, 2};
    if (w >= 960 && h >= 720)
        return {1.5f, 1};
    return {1.0f, 0};
}

Size borderlessSize(int mode, float scale, int dw, int dh)
{
    const int W = static_cast<int>(640 * scale);
    const int H = static_cast<int>(480 * scale);
    if (dw <= 0 || dh <= 0)
        return {W, H};
    // Products before quotients, so that a desktop of exactly the picture's
    // aspect gives the picture's own size, not one pixel less.
    const bool wider = static_cast<int64_t>(dw) * H >= static_cast<int64_t>(W) * dh;
    // One side keeps the picture's size and the other grows to the desktop's aspect: scale 2 on
    // 1920 by 1080 gives 1706 by 960.
    if (mode == kModeLargestFit) {
        if (wider)
            return {static_cast<int>(static_cast<double>(H) * dw / dh), H};
        return {W, static_cast<int>(static_cast<double>(W) * dh / dw)};
    }
    // Dot by dot: the picture is shown at a whole or half multiple of its
    // size; the back buffer is the desktop seen at that multiple.
    if (wider) {
        // s climbs in half-picture steps while it stays below the desktop height. With H 480 and a
        // desktop of 1920 by 1080 it stops at 960, so the back buffer is 540 high and 960 wide,
        // seen at twice its size.
        int s = H;
        while (s + H / 2 < dh)
            s += H / 2;
        const int height = static_cast<int>(static_cast<double>(H) * dh / s);
        return {static_cast<int>(static_cast<double>(height) * dw / dh), height};
    }
    // A desktop narrower than 4:3: the same rule along the width.
    int s = W;
    while (s + W / 2 < dw)
        s += W / 2;
    const int width = static_cast<int>(static_cast<double>(W) * dw / s);
    return {width, static_cast<int>(static_cast<double>(width) * dh / dw)};
}

int altEnterMode(int mode, int sizeClass)
{
    // Modes 0 and 3 swap, as do 1 and 4. Modes 5, 6 and 7 all lead to 2, so the way back from 2
    // needs the size class to tell them apart.
    switch (mode) {
    case 0:
        return 3;
    case 1:
        return 4;
    case 3:
        return 0;
    case 4:
        return 1;
    case 5:
    case 6:
    case 7:
        return 2;
    case 2:
        return sizeClass == 4 ? 7 : sizeClass == 3 ? 6 : 5;
    case 8:
    case 9:
        if (sizeClass >= 0 && sizeClass <= 5)
            return kWindowOfClass[sizeClass];
        return mode;
    default:
        return mode;
    }
}

int maximiseMode(int mode)
{
    if (mode == 3)
        return 0;
    if (mode == 4)
        return 1;
    return 2;
}

int dialogIdOfMode(int mode)
{
    if (mode < 0 || mode >= kScreenModeCount)
        return 0;
    return kModeIds[mode];
}

int modeOfDialogId(int id)
{
    for (int m = 0; m < kScreenModeCount; ++m)
        if (kModeIds[m] == id)
            return m;
    // Unlike dialogIdOfMode, which answers 0 for an unknown mode, failure is -1 here because 0 is
    // a real mode.
    return -1;
}

int sizeClassOfMode(int mode)
{
    if (mode < 0 || mode >= kScreenModeCount)
        return 0;
    return kSizeClassOfMode[mode];
}

void dialogDisabledPositions(int w, int h, bool disabled[10])
{
    for (int i = 0; i < 10; ++i)
        disabled[i] = false;
    // The array is indexed by button id less the first radio id, not by mode number.
    auto off = [&](int id) { disabled[id - kDialogFirstRadio] = true; };
    if (w < 2560 || h < 1920)
        off(212);
    if (w < 1920 && h < 1440)
        off(213);
    if (w < 1280 && h < 960) {
        off(214);
        off(209);
    }
    if (w < 960 && h < 720) {
        off(215);
        off(210);
    }
}

int dialogMoveCursor(int cursor, int step, const bool disabled[10])
{
    if (step > 0 && cursor < 9) {
        ++cursor;
        // The skip stops at either end without testing that entry. This relies on the end entries
        // staying enabled.
        while (cursor < 9 && disabled[cursor])
            ++cursor;
    } else if (step < 0 && cursor > 0) {
        --cursor;
        while (cursor > 0 && disabled[cursor])
            --cursor;
    }
    return cursor;
}

void computeScreenLayout(int fw, int fh, float s, int out[22])
{
    // The offsets centre a 640 by 480 picture: a 1280 by 960 buffer gives 320 and 240. The
    // caller's array must hold 22 values, and their order is the contract.
    const int ox = (fw - 640) / 2;
    const int oy = (fh - 480) / 2;
    const int v[22] = {640,
                       480,
                       296,
                       448,
                       ox,
                       oy,
                       ox + 16,
                       ox + 328,
                       ox + 16,
                       ox + 16,
                       ox + 164,
                       ox + 476,
                       oy + 16,
                       oy + 16,
                       static_cast<int>(s * 16),
                       static_cast<int>(s * 328),
                       static_cast<int>(s * 16),
                       static_cast<int>(s * 16),
                       fw / 2,
                       (fh - 448) / 2,
                       fw / 2,
                       static_cast<int>(s * 16)};
    for (int i = 0; i < 22; ++i)
        out[i] = v[i];
}

bool frameSkipStep(int8_t& counter, int frameSkip)
{
    counter = static_cast<int8_t>(counter + 1);
    // A frameSkip of 0 returns true on every call and 2 on every third. It must not exceed 126, as
    // the counter cannot pass 127.
    if (counter > frameSkip) {
        counter = 0;
        return true;
    }
    return false;
}
