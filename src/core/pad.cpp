/*
 * Turns raw button words into edges, hold counts and repeat masks, and fills those words from
 * joysticks and XInput pads for use before the input task runs. Each reader shifts current into
 * previous, stores the new word and then calls update, which derives everything else from that
 * pair. The pointer table chooses whose records the game sees: the live set, the copy set or the
 * network task's own.
 */
#include "core/pad.h"

#include "core/input.h"
#include "core/mother.h"
#include "core/sidepad.h"

#include <windows.h>
#include <mmsystem.h>
#include <xinput.h>

#include <cstring>

PadStateInf g_padState[4];
PadStateInf g_padStateCopy[4];
PadStateInf* g_padStates[4] = {&g_padState[0], &g_padState[1], &g_padState[2], &g_padState[3]};

namespace {

JOYCAPSW g_joyCaps[2];

} // namespace

// Attachment point: the netplay add-on calls this on its own records.
[[gnu::noinline]] void PadStateInf::update()
{
    repeatFast = 0;
    repeatSlow = 0;
    held = 0;
    for (int n = 0; n < 32; ++n) {
        const uint32_t bit = 1u << n;
        if (!(current & bit)) {
            repeatCountFast[n] = 0;
            repeatCountSlow[n] = 0;
            holdFrames[n] = 0;
            continue;
        }
        ++holdFrames[n];
        // The fast counter doubles as the held test: it falls back only to 18, so it stays at 8 or
        // more until release.
        if (++repeatCountFast[n] >= 8)
            held |= bit;
        if (repeatCountFast[n] >= 26) {
            repeatFast |= bit;
            // Dropping from 26 to 18 makes the next repeat come 8 frames later: frames 26, 34, 42.
            repeatCountFast[n] -= 8;
        }
        if (++repeatCountSlow[n] >= 26) {
            repeatSlow |= bit;
            // Here 26 falls to 14, so repeats come on frames 26, 38, 50.
            repeatCountSlow[n] -= 12;
        }
    }
    pressed = current & ~previous;
    released = previous & ~current;
}

void PadStateInf::updateView()
{
    altRepeat = 0;
    altHeld = 0;
    for (int n = 0; n < 32; ++n) {
        const uint32_t bit = 1u << n;
        if (!(altCurrent & bit)) {
            altRepeatCount[n] = 0;
            altHoldFrames[n] = 0;
            continue;
        }
        if (++altHoldFrames[n] > 7)
            altHeld |= bit;
        if (++altRepeatCount[n] > 25) {
            altRepeat |= bit;
            altRepeatCount[n] -= 8;
        }
    }
    altPressed = altCurrent & ~altPrevious;
    altReleased = altPrevious & ~altCurrent;
}

uint32_t PadStateInf::getButtonHoldFrames(int n) const
{
    // The range test must come before the shift, since shifting by a negative count or by 32 is
    // undefined.
    if (n < 0 || n > 31 || !(current & (1u << n)))
        return 0;
    return holdFrames[n];
}

namespace {

bool g_networkRecordsWired = false;

} // namespace

void setLocalPadStates()
{
    g_networkRecordsWired = false;
    for (int i = 0; i < 4; ++i)
        g_padStates[i] = &g_padState[i];
}

void setNetworkPadStates(PadStateInf* networkRecords)
{
    g_networkRecordsWired = networkRecords != nullptr;
    for (int i = 0; i < 4; ++i)
        g_padStates[i] = &g_padStateCopy[i];
    // Pointer 3 stays on the copy set even when network records are given.
    if (networkRecords) {
        g_padStates[0] = &networkRecords[0];
        g_padStates[1] = &networkRecords[1];
        g_padStates[2] = &networkRecords[0];
    }
}

PadStateInf* sidePadState(int side)
{
    if (side < 0 || side > 1)
        return nullptr;
    // Without network records the side is itself the slot; with them the input task's sideSlot
    // decides, and a slot outside 0 to 3 gives null.
    if (!g_networkRecordsWired || !g_inputTask)
        return g_padStates[side];
    const int slot = g_inputTask->sideSlot[side];
    return slot >= 0 && slot < 4 ? g_padStates[slot] : nullptr;
}

int probeJoysticks()
{
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    const bool j0 = joyGetPosEx(JOYSTICKID1, &info) == JOYERR_NOERROR;
    // The same structure serves both queries, so its size and flags are set again before the
    // second.
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    const bool j1 = joyGetPosEx(JOYSTICKID2, &info) == JOYERR_NOERROR;
    if (!j0 && !j1) {
        g_mother.runFlags &= ~kRunJoystick;
        return 1;
    }
    joyGetDevCapsW(JOYSTICKID1, &g_joyCaps[0], sizeof(JOYCAPSW));
    joyGetDevCapsW(JOYSTICKID2, &g_joyCaps[1], sizeof(JOYCAPSW));
    g_mother.runFlags |= kRunJoystick;
    return 0;
}

uint32_t readJoystick(int n)
{
    if (n < 0 || n > 1)
        return 0;
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (joyGetPosEx(n == 0 ? JOYSTICKID1 : JOYSTICKID2, &info) != JOYERR_NOERROR)
        return 0;
    const JOYCAPSW& caps = g_joyCaps[n];
    uint32_t word = (info.dwButtons & 0xF) ? uint32_t{kButtonShot} : 0u;
    // The middle half of each axis is neutral. For a range of 0 to 65535 the centre is 32767 and
    // the quarter 16383, so right starts above 49150 and left below 16384.
    const unsigned cx = (caps.wXmin + caps.wXmax) / 2, qx = (caps.wXmax - caps.wXmin) / 4;
    const unsigned cy = (caps.wYmin + caps.wYmax) / 2, qy = (caps.wYmax - caps.wYmin) / 4;
    if (info.dwXpos > cx + qx)
        word |= kButtonRight;
    if (info.dwXpos < cx - qx)
        word |= kButtonLeft;
    if (info.dwYpos > cy + qy)
        word |= kButtonDown;
    if (info.dwYpos < cy - qy)
        word |= kButtonUp;
    PadStateInf& rec = g_padState[n];
    rec.previous = rec.current;
    rec.current = word;
    rec.update();
    return word;
}

void clearKeyboardState()
{
    BYTE keys[256];
    if (!GetKeyboardState(keys))
        return;
    // Only the high bit means down; the low bit holds the toggle state of keys such as Caps Lock
    // and is kept.
    for (BYTE& k : keys)
        k &= ~0x80;
    SetKeyboardState(keys);
}

uint32_t dialogPadBits(uint16_t buttons, int16_t x, int16_t y)
{
    uint32_t word = 0;
    // XInput's stick y grows upwards, the reverse of the joystick axis read above, so positive is
    // up here.
    if ((buttons & XINPUT_GAMEPAD_DPAD_UP) || y >= 7849)
        word |= kButtonUp;
    if ((buttons & XINPUT_GAMEPAD_DPAD_DOWN) || y <= -7849)
        word |= kButtonDown;
    if ((buttons & XINPUT_GAMEPAD_DPAD_LEFT) || x <= -7849)
        word |= kButtonLeft;
    if ((buttons & XINPUT_GAMEPAD_DPAD_RIGHT) || x >= 7849)
        word |= kButtonRight;
    if (buttons & (XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B | XINPUT_GAMEPAD_X | XINPUT_GAMEPAD_Y))
        word |= kButtonShot;
    return word;
}

uint32_t pollDialogPads()
{
    PadStateInf& menu = g_padState[2];
    menu.previous = menu.current;
    readJoystick(0);
    readJoystick(1);
    uint32_t bits = 0;
    for (DWORD user = 0; user < 4; ++user) {
        XINPUT_STATE st{};
        if (XInputGetState(user, &st) == ERROR_SUCCESS)
            bits |= dialogPadBits(st.Gamepad.wButtons, st.Gamepad.sThumbLX, st.Gamepad.sThumbLY);
    }
    // The sources are merged before tracking, so a button passed from one pad to another without a
    // gap counts as one hold.
    menu.current = g_padState[0].current | g_padState[1].current | bits;
    menu.update();
    return menu.current;
}
