// Button tracking and the mapping of recorded device states into button
// words and records; no device is touched.
#include "core/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The frames (1-based) of a continuous hold on which `mask` had the bit.
std::vector<int> framesWith(uint32_t PadStateInf::*mask, int frames)
{
    PadStateInf rec{};
    std::vector<int> hits;
    for (int f = 1; f <= frames; ++f) {
        // The caller shifts current into previous before update() runs. Without the shift previous
        // would stay 0, and a held button would look newly pressed on later frames as well.
        rec.previous = rec.current;
        rec.current = kButtonShot;
        rec.update();
        if (rec.*mask & kButtonShot) {
            hits.push_back(f);
        }
    }
    return hits;
}

TEST(PadTracker, HeldButtonPressesOnceThenHoldsAndRepeats)
{
    EXPECT_EQ(framesWith(&PadStateInf::pressed, 60), std::vector<int>{1});
    // The first repeat comes on frame 26, then one every 8 frames; the next, 66, lies past the 60
    // frames run. The slow repeat below starts on the same frame with a step of 12.
    EXPECT_EQ(framesWith(&PadStateInf::repeatFast, 60), (std::vector<int>{26, 34, 42, 50, 58}));
    EXPECT_EQ(framesWith(&PadStateInf::repeatSlow, 60), (std::vector<int>{26, 38, 50}));
    std::vector<int> held = framesWith(&PadStateInf::held, 60);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front(), 8);
    // Frames 8 to 60 inclusive are 53 frames, so with the first hit at 8 this count also proves
    // that the hold has no gaps.
    EXPECT_EQ(held.size(), 53u);
}

TEST(PadTracker, ReleaseReportsOnceAndClearsCounters)
{
    PadStateInf rec{};
    // Thirty frames run past the first repeat on frame 26, so both repeat counters have had a
    // chance to move before the release has to zero them.
    for (int f = 0; f < 30; ++f) {
        rec.previous = rec.current;
        rec.current = kButtonBomb | kButtonLeft;
        rec.update();
    }
    // Counters are indexed by bit number: 2 is bomb and 6, used below, is left.
    EXPECT_EQ(rec.holdFrames[2], 30u);
    rec.previous = rec.current;
    rec.current = kButtonLeft;
    rec.update();
    EXPECT_EQ(rec.released, kButtonBomb);
    EXPECT_EQ(rec.pressed, 0u);
    EXPECT_EQ(rec.holdFrames[2], 0u);
    EXPECT_EQ(rec.repeatCountFast[2], 0u);
    EXPECT_EQ(rec.repeatCountSlow[2], 0u);
    EXPECT_EQ(rec.held, kButtonLeft);
    // Releasing bomb must not disturb left, whose count goes on from 30 to 31.
    EXPECT_EQ(rec.holdFrames[6], 31u);
    rec.previous = rec.current;
    rec.update();
    EXPECT_EQ(rec.released, 0u);
}

TEST(PadTracker, SecondTrackerHoldsAndRepeatsOnItsOwnWord)
{
    PadStateInf rec{};
    std::vector<int> pressed, held, repeat;
    for (int f = 1; f <= 45; ++f) {
        rec.altPrevious = rec.altCurrent;
        rec.altCurrent = kButtonDown;
        rec.updateView();
        if (rec.altPressed & kButtonDown) {
            pressed.push_back(f);
        }
        if (rec.altHeld & kButtonDown) {
            held.push_back(f);
        }
        if (rec.altRepeat & kButtonDown) {
            repeat.push_back(f);
        }
    }
    EXPECT_EQ(pressed, std::vector<int>{1});
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front(), 8);
    EXPECT_EQ(repeat, (std::vector<int>{26, 34, 42}));
    // The first tracker is untouched.
    EXPECT_EQ(rec.current | rec.pressed | rec.held | rec.holdFrames[5], 0u);
    rec.altPrevious = rec.altCurrent;
    rec.altCurrent = 0;
    rec.updateView();
    EXPECT_EQ(rec.altReleased, kButtonDown);
    EXPECT_EQ(rec.altHeld | rec.altRepeat | rec.altHoldFrames[5] | rec.altRepeatCount[5], 0u);
}

TEST(PadTracker, HoldFramesOfAButtonThatIsDown)
{
    PadStateInf rec{};
    for (int f = 0; f < 5; ++f) {
        rec.previous = rec.current;
        rec.current = kButtonSlow | 0x80000000u;
        rec.update();
    }
    EXPECT_EQ(rec.getButtonHoldFrames(3), 5u);
    EXPECT_EQ(rec.getButtonHoldFrames(31), 5u);
    EXPECT_EQ(rec.getButtonHoldFrames(0), 0u);
    rec.current = 0; // up, even before the tracker ran
    EXPECT_EQ(rec.getButtonHoldFrames(3), 0u);
    // Valid bit numbers are 0 to 31; the values just outside that range are expected to answer 0.
    EXPECT_EQ(rec.getButtonHoldFrames(-1), 0u);
    EXPECT_EQ(rec.getButtonHoldFrames(32), 0u);
}

TEST(PadRecords, NetworkPlayPointsTheReadersAtTheNetworkRecords)
{
    PadStateInf network[2] = {};
    // The menu reader, entry 2, shares player 1's network record, while entry 3 has no network
    // counterpart and reads the local copy. With a null array, all four entries read the copies.
    setNetworkPadStates(network);
    EXPECT_EQ(g_padStates[0], &network[0]);
    EXPECT_EQ(g_padStates[1], &network[1]);
    EXPECT_EQ(g_padStates[2], &network[0]);
    EXPECT_EQ(g_padStates[3], &g_padStateCopy[3]);
    setNetworkPadStates(nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_padStates[i], &g_padStateCopy[i]);
    }
    // The readers go back to the live records. `network` is a local array, so no global pointer
    // may still refer to it once this test returns.
    setLocalPadStates();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_padStates[i], &g_padState[i]);
    }
}

// Twelve device records, as the task keeps them; words go into pad.current.
struct Devices {
    PadDeviceInf d[12] = {};
    void set(int i, uint32_t word) { d[i].pad.current = word; }
};

TEST(PadRecords, CombineDevicesIntoThePlayerMenuAndPadRecords)
{
    Devices dev;
    dev.set(0, kButtonEnter | kButtonShot); // full keyboard
    dev.set(1, kButtonBomb);                // left half
    dev.set(3, kButtonUp);
    dev.set(4, kButtonPause);
    dev.set(5, kButtonRight); // beyond the device count: ignored
    PadStateInf live[4] = {};
    // This word from the frame before shows that combinePadRecords() shifts and updates the
    // records itself: down must come out in previous and in released below.
    live[2].current = kButtonDown;

    combinePadRecords(live, dev.d, 5, 1, 3, kPadXInput);

    EXPECT_EQ(live[0].current, kButtonBomb);
    EXPECT_EQ(live[1].current, kButtonUp);
    // The pad record is the OR of the devices from 3 up to the count, here 3 and 4.
    EXPECT_EQ(live[3].current, kButtonUp | kButtonPause);
    EXPECT_EQ(live[3].lastDeviceKind, kPadXInput);
    // The menu record takes device 0 and the pads but not the left half, device 1, so bomb is
    // absent.
    EXPECT_EQ(live[2].current, kButtonEnter | kButtonShot | kButtonUp | kButtonPause);
    EXPECT_EQ(live[2].previous, kButtonDown);
    EXPECT_EQ(live[2].released, kButtonDown);
    EXPECT_EQ(live[0].pressed, kButtonBomb);
}

TEST(PadRecords, SystemOnlyRecordsKeepOnlySystemButtons)
{
    Devices dev;
    const uint32_t all = kButtonShot | kButtonUp | kButtonPause | kButtonScreenshot | kButtonEnter;
    dev.set(0, all);
    dev.set(1, kButtonBomb | kButtonR);
    PadStateInf live[4] = {};
    // Player 1 was shooting and moving when the pause menu switched the
    // record to system-only: no release of the game buttons is reported.
    live[0].current = kButtonShot | kButtonUp;
    live[0].systemOnly = 1;
    live[1].systemOnly = 1;

    combinePadRecords(live, dev.d, 3, 0, 1, 0);

    const uint32_t system = kButtonPause | kButtonScreenshot | kButtonEnter;
    EXPECT_EQ(live[0].current, system);
    // The mask is applied to the old word as well as the new one. Shot and up become 0 in
    // previous, so nothing is left to release, while the three system buttons count as fresh
    // presses.
    EXPECT_EQ(live[0].previous, 0u);
    EXPECT_EQ(live[0].released, 0u);
    EXPECT_EQ(live[0].pressed, system);
    // Player 2's side in system-only mode follows player 1's device.
    EXPECT_EQ(live[1].current, system);
    // The low eight bits hold the four actions and the four directions, and none of them may
    // belong to the system mask.
    EXPECT_EQ(kSystemButtonMask & 0xFFu, 0u);
}

TEST(PadRecords, OutOfRangePlayerDevicesReadDeviceZero)
{
    Devices dev;
    dev.set(0, kButtonShot);
    dev.set(7, kButtonBomb);
    PadStateInf live[4] = {};
    // 4 equals the count and is the first invalid number, although the array still has a record
    // there; 12 is past the array itself.
    for (int bad : {-1, 4, 12, INT_MAX}) {
        combinePadRecords(live, dev.d, 4, bad, bad, 0);
        EXPECT_EQ(live[0].current, kButtonShot) << bad;
        EXPECT_EQ(live[1].current, kButtonShot) << bad;
    }
}

// One keyboard reading: with the keys in `down` held, a device of this kind must produce exactly
// the button word in `expected`.
struct KeyCase {
    const char* name;
    int kind;
    std::vector<int> down;
    uint32_t expected;
};

TEST(KeyboardMapping, DefaultBindingsAndFixedKeys)
{
    // A word is the OR of what the held keys give, so opposite directions do not cancel: keypad 7
    // is up and left, 3 is down and right, together 0xF0. For the right half, 0x5 is shot from
    // Down plus bomb (0x4) from Up, since its directions sit on the keypad, where 5 and 3 give up
    // and right, 0x90.
    const std::vector<KeyCase> cases = {
        {"shot charge bomb slow", kPadKeyboard, {'Z', 'X', 'C', VK_SHIFT}, 0xF},
        {"arrows", kPadKeyboard, {VK_UP, VK_LEFT}, kButtonUp | kButtonLeft},
        {"escape pauses", kPadKeyboard, {VK_ESCAPE}, kButtonPause},
        {"keypad 9", kPadKeyboard, {VK_NUMPAD9}, kButtonUp | kButtonRight},
        {"keypad 1", kPadKeyboard, {VK_NUMPAD1}, kButtonDown | kButtonLeft},
        {"keypad 7 and 3", kPadKeyboard, {VK_NUMPAD7, VK_NUMPAD3}, 0xF0},
        {"keypad 8 2 4 6", kPadKeyboard, {VK_NUMPAD8, VK_NUMPAD6}, kButtonUp | kButtonRight},
        {"enter alone", kPadKeyboard, {VK_RETURN}, kButtonEnter},
        {"P", kPadKeyboard, {'P'}, kButtonScreenshot},
        {"Home", kPadKeyboard, {VK_HOME}, kButtonScreenshot},
        {"R and End", kPadKeyboard, {'R', VK_END}, kButtonR},
        {"left half moves on GBVN", kPadKeyboardLeft, {'G', 'N'}, kButtonUp | kButtonRight},
        {"left half has no fixed keys", kPadKeyboardLeft, {VK_RETURN, 'P', VK_NUMPAD9}, 0},
        {"left half ignores arrows", kPadKeyboardLeft, {VK_UP}, 0},
        {"right half shoots on Down", kPadKeyboardRight, {VK_DOWN, VK_UP}, 0x5},
        {"right half moves on keypad", kPadKeyboardRight, {VK_NUMPAD5, VK_NUMPAD3}, 0x90},
        {"not a keyboard", kPadDirectInput, {'Z'}, 0},
        {"unknown kind", 9, {'Z'}, 0},
        {"untouched", kPadKeyboard, {}, 0},
    };
    const KeyBindInf binds = KeyBindInf::defaults();
    for (const KeyCase& c : cases) {
        uint8_t keys[256] = {};
        for (int k : c.down) {
            keys[k] = 0x81; // the toggle bit is not a press
        }
        // Caps Lock is on but not held. Its 0x80 bit is clear, so no case may gain a button from
        // it.
        keys[VK_CAPITAL] = 0x01;
        EXPECT_EQ(keyboardButtons(keys, c.kind, binds), c.expected) << c.name;
    }
}

TEST(KeyboardMapping, ConfiguredBindingsOutsideTheKeyTableAreUnbound)
{
    KeyBindInf binds = KeyBindInf::defaults();
    auto& full = binds.keys[KeyBindInf::kGroupKeyboard];
    // Shot keeps a usable key as the control; the other four values lie just outside 0 to 255 or
    // at the 16-bit limits.
    full[KeyBindInf::kSlotShot] = 'A';
    full[KeyBindInf::kSlotCharge] = -1;
    full[KeyBindInf::kSlotBomb] = 256;
    full[KeyBindInf::kSlotSlow] = INT16_MIN;
    full[KeyBindInf::kSlotPause] = INT16_MAX;
    uint8_t keys[256];
    memset(keys, 0x80, sizeof keys);
    uint32_t word = keyboardButtons(keys, kPadKeyboard, binds);
    // The mask 0x10F picks shot, charge, bomb, slow and pause. Directions and fixed keys are left
    // out because their keys are down here too.
    EXPECT_EQ(word & 0x10F, kButtonShot);
    // With A up the five bits must vanish, which shows that shot came through the binding and that
    // Escape does not pause once the pause slot is changed.
    keys['A'] = 0;
    word = keyboardButtons(keys, kPadKeyboard, binds);
    EXPECT_EQ(word & 0x10F, 0u);
}

XINPUT_GAMEPAD gamepad(WORD buttons, BYTE lt = 0, BYTE rt = 0, SHORT lx = 0, SHORT ly = 0)
{
    XINPUT_GAMEPAD p{};
    p.wButtons = buttons;
    p.bLeftTrigger = lt;
    p.bRightTrigger = rt;
    p.sThumbLX = lx;
    p.sThumbLY = ly;
    return p;
}

TEST(XInputMapping, StickAndTriggerThresholds)
{
    KeyBindInf binds = KeyBindInf::defaults();
    binds.keys[KeyBindInf::kGroupXInput][KeyBindInf::kSlotCharge] = 6; // LT
    binds.keys[KeyBindInf::kGroupXInput][KeyBindInf::kSlotBomb] = 7;   // RT
    // Both limits are inclusive: 7849 moves and 7848 does not, and a trigger counts from 30.
    // Positive Y is up on XInput. The -32768 case matters because that value has no positive
    // 16-bit counterpart.
    struct Case {
        XINPUT_GAMEPAD pad;
        uint32_t expected;
    } cases[] = {
        {gamepad(0, 0, 0, 0, 7849), kButtonUp},
        {gamepad(0, 0, 0, 0, 7848), 0},
        {gamepad(0, 0, 0, 0, -7849), kButtonDown},
        {gamepad(0, 0, 0, 0, -7848), 0},
        {gamepad(0, 0, 0, 7849, 0), kButtonRight},
        {gamepad(0, 0, 0, 7848, 0), 0},
        {gamepad(0, 0, 0, -7849, 0), kButtonLeft},
        {gamepad(0, 0, 0, -7848, 0), 0},
        {gamepad(0, 0, 0, 32767, -32768), kButtonRight | kButtonDown},
        {gamepad(0, 30, 0), kButtonCharge},
        {gamepad(0, 29, 0), 0},
        {gamepad(0, 0, 30), kButtonBomb},
        {gamepad(0, 0, 29), 0},
        {gamepad(XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_UP), kButtonLeft | kButtonUp},
        {gamepad(XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_START), kButtonShot | kButtonPause},
        {gamepad(XINPUT_GAMEPAD_RIGHT_SHOULDER), kButtonSlow},
        // X is bomb by default but bomb is rebound to RT here.
        {gamepad(XINPUT_GAMEPAD_X), 0},
    };
    for (const Case& c : cases) {
        uint8_t raw[256] = {};
        EXPECT_EQ(xinputButtons(c.pad, binds, raw), c.expected)
            << c.pad.wButtons << " " << int(c.pad.bLeftTrigger) << " " << int(c.pad.bRightTrigger)
            << " " << c.pad.sThumbLX << " " << c.pad.sThumbLY;
    }
}

TEST(XInputMapping, RawBytesMirrorTheMaskTableAndBadIndicesAreUnbound)
{
    KeyBindInf binds = KeyBindInf::defaults();
    auto& group = binds.keys[KeyBindInf::kGroupXInput];
    group[KeyBindInf::kSlotShot] = 19; // a zero entry after the twelve buttons
    group[KeyBindInf::kSlotCharge] = 20;
    group[KeyBindInf::kSlotBomb] = INT16_MAX;
    group[KeyBindInf::kSlotSlow] = INT16_MIN;
    group[KeyBindInf::kSlotPause] = 11; // BACK
    uint8_t raw[256];
    memset(raw, 0x55, sizeof raw);
    uint32_t word = xinputButtons(gamepad(0xFFFF, 255, 40), binds, raw);
    // 0xF0 comes from the four D-pad bits in 0xFFFF; pause comes from BACK through its binding,
    // and the four actions with unusable indices stay clear.
    EXPECT_EQ(word, kButtonPause | 0xF0);
    for (int i = 0; i < kXInputButtons; ++i) {
        EXPECT_EQ(raw[i], 0x80) << i;
    }
    EXPECT_EQ(raw[kXInputButtons], 0x55); // nothing past the twelve
    // The bytes still hold 0x80 from the first call, so the zeros expected below prove that
    // released buttons are written as well. B is index 1 and RT index 7, a trigger value of 30
    // being just enough.
    xinputButtons(gamepad(XINPUT_GAMEPAD_B, 0, 30), binds, raw);
    for (int i = 0; i < kXInputButtons; ++i) {
        EXPECT_EQ(raw[i], (i == 1 || i == 7) ? 0x80 : 0) << i;
    }
}

TEST(DirectInputMapping, AxisThresholdsAreStrictAndButtonsFollowTheBindings)
{
    const KeyBindInf binds = KeyBindInf::defaults();
    // A threshold of 500 needs 501 to register, unlike the inclusive XInput limits, and X and Y
    // have their own thresholds. Negative Y is up here, the reverse of XInput. With a threshold of
    // 0, one unit off centre already moves.
    struct Case {
        LONG x, y;
        int thresholdX, thresholdY;
        uint32_t expected;
    } cases[] = {
        {-501, 0, 500, 500, kButtonLeft},
        {-500, 0, 500, 500, 0},
        {501, 0, 500, 500, kButtonRight},
        {500, 0, 500, 500, 0},
        {0, -301, 500, 300, kButtonUp},
        {0, -300, 500, 300, 0},
        {0, 301, 500, 300, kButtonDown},
        {0, 300, 500, 300, 0},
        {1000, -1000, 999, 999, kButtonRight | kButtonUp},
        {1, 0, 0, 0, kButtonRight},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DIJOYSTATE2 st{};
        st.lX = c.x;
        st.lY = c.y;
        uint8_t raw[256] = {};
        EXPECT_EQ(dinputButtons(st, binds, c.thresholdX, c.thresholdY, raw), c.expected)
            << c.x << "," << c.y;
    }
}

TEST(DirectInputMapping, ButtonsRawBytesAndUnboundSlots)
{
    KeyBindInf binds = KeyBindInf::defaults();
    auto& group = binds.keys[KeyBindInf::kGroupDirectInput];
    group[KeyBindInf::kSlotShot] = 127;
    group[KeyBindInf::kSlotCharge] = 128;
    group[KeyBindInf::kSlotBomb] = -1;
    group[KeyBindInf::kSlotSlow] = INT16_MAX;
    group[KeyBindInf::kSlotPause] = 31;
    group[KeyBindInf::kSlotUp] = 5; // pad directions come from the axes only
    DIJOYSTATE2 st{};
    for (BYTE& b : st.rgbButtons) {
        b = 0x80;
    }
    uint8_t raw[256] = {};
    EXPECT_EQ(dinputButtons(st, binds, 500, 500, raw), kButtonShot | kButtonPause);
    // The raw bytes cover the first 32 buttons, although a binding may reach as far as 127.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(raw[i], 0x80) << i;
    }
    EXPECT_EQ(raw[32], 0);
    st = DIJOYSTATE2{};
    st.rgbButtons[31] = 0x80;
    st.rgbButtons[2] = 0x7F; // not down
    // Presetting the bytes to 0x80 makes the 0 expected for button 2 prove that a released button
    // is cleared.
    memset(raw, 0x80, 32);
    EXPECT_EQ(dinputButtons(st, binds, 500, 500, raw), kButtonPause);
    EXPECT_EQ(raw[2], 0);
    EXPECT_EQ(raw[31], 0x80);
}

TEST(DeviceNumbering, PadsTakePrecedenceOverTheKeyboard)
{
    // Numbers below 3 are the keyboards and 3 onwards the pads. Out-of-range numbers first become
    // 0; then a player who is not on a pad takes the lowest one the other does not hold, player 1
    // first. For {5, 1, 3}, player 2 already holds 3, so player 1 gets 4; for {4, 0, 1}, player 1
    // takes 3 and player 2 finds none left and stays on 1.
    struct Case {
        int count, p1, p2;
        int want1, want2;
    } cases[] = {
        {3, 0, 1, 0, 1},    // no pads: as configured
        {4, 0, 1, 3, 1},    // one pad: player 1 takes it
        {5, 0, 1, 3, 4},    // two pads: player 2 takes the second
        {5, 9, 1, 3, 4},    // out of range becomes 0, then the pad rule
        {3, 9, 7, 0, 0},    // out of range without pads
        {4, -1, 0, 3, 0},   // negative numbers are out of range too
        {5, 3, 0, 3, 4},    // player 1 already on the first pad
        {4, 1, 3, 1, 3},    // player 2 on the only pad: player 1 stays
        {5, 1, 3, 4, 3},    // ... or takes the second
        {5, 4, 2, 4, 3},    // player 2 takes the first pad
        {11, 7, 10, 7, 10}, // both on pads
        {4, 3, 3, 3, 3},    // both configured on the same pad
        {0, 2, 2, 0, 0},    // an empty table
    };
    for (const Case& c : cases) {
        int32_t p1 = c.p1, p2 = c.p2;
        settlePlayerDevices(c.count, &p1, &p2);
        EXPECT_EQ(p1, c.want1) << c.count << " " << c.p1 << " " << c.p2;
        EXPECT_EQ(p2, c.want2) << c.count << " " << c.p1 << " " << c.p2;
    }
}

TEST(ButtonNames, KeysPadButtonsAndOutOfRangeValues)
{
    // An XInput index up to 11 has a pad name; from 12 on it is read as a key code, so 12 is
    // Clear. Codes within 0 to 255 that have no name give an asterisk and the decimal code, such
    // as *136 for 0x88. DirectInput, unknown kinds and indices outside 0 to 255 give "Button" and
    // the number.
    struct Case {
        int kind, index;
        const char* name;
    } cases[] = {
        {kPadDirectInput, 3, "Button 3"},
        {kPadDirectInput, 127, "Button 127"},
        {kPadXInput, 11, "BACK"},
        {kPadXInput, 0, "A"},
        {kPadXInput, 8, "L_THUMB"},
        {kPadXInput, 12, "Clear"}, // past the XInput names: the key names
        {kPadKeyboard, 0x70, "F1"},
        {kPadKeyboard, 0x87, "F24"},
        {kPadKeyboard, 0, "*0"},
        {kPadKeyboard, 3, "*3"},
        {kPadKeyboard, 255, "*255"},
        {kPadKeyboard, '0', "0"},
        {kPadKeyboard, '9', "9"},
        {kPadKeyboardLeft, 'A', "A"},
        {kPadKeyboardRight, 0x60, "Num0"},
        {kPadKeyboardRight, 0x69, "Num9"},
        {kPadKeyboard, 0x6C, "Separator"},
        {kPadKeyboard, 0xDF, "OEM8"},
        {kPadKeyboard, 0xE2, "OEM102"},
        {kPadKeyboard, 0x88, "*136"},
        {kPadKeyboard, 256, "Button 256"},
        {kPadKeyboard, -1, "Button -1"},
        {kPadXInput, -1, "Button -1"},
        {5, 5, "Button 5"},
        {-1, 0, "Button 0"},
        {kPadDirectInput, INT_MIN, "Button -2147483648"},
        {kPadDirectInput, INT_MAX, "Button 2147483647"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(getButtonName(c.kind, c.index)), c.name) << c.kind << " " << c.index;
    }
    // Sweeps the full key table: each code must have some text, at most 11 characters long.
    for (int code = 0; code < 256; ++code) {
        std::string name = getButtonName(kPadKeyboard, code);
        EXPECT_FALSE(name.empty()) << code;
        EXPECT_LT(name.size(), 12u) << code;
    }
}

} // namespace
