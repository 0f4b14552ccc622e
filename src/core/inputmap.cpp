// Device states into button words, and button words into the four records.
// Nothing here touches a device, so all of it runs on recorded states.
#include "core/input.h"

// Indexed by the kSlot values, so the order here must follow that enum. Keyboards use all nine
// entries; pads look up the first five and get their directions elsewhere.
const uint32_t g_slotButtons[KeyBindInf::kSlots] = {
    kButtonShot, kButtonCharge, kButtonBomb, kButtonSlow,  kButtonPause,
    kButtonUp,   kButtonDown,   kButtonLeft, kButtonRight,
};

// Only twelve masks are listed, so the language fills the other eight with zero. A zero mask
// matches no flags, which makes a binding to index 12 to 19 read as not pressed.
const uint32_t g_xinputMaskTable[20] = {
    XINPUT_GAMEPAD_A,
    XINPUT_GAMEPAD_B,
    XINPUT_GAMEPAD_X,
    XINPUT_GAMEPAD_Y,
    XINPUT_GAMEPAD_LEFT_SHOULDER,
    XINPUT_GAMEPAD_RIGHT_SHOULDER,
    0x10000,
    0x20000,
    XINPUT_GAMEPAD_LEFT_THUMB,
    XINPUT_GAMEPAD_RIGHT_THUMB,
    XINPUT_GAMEPAD_START,
    XINPUT_GAMEPAD_BACK,
};
static_assert(sizeof g_xinputMaskTable == 80);

KeyBindInf KeyBindInf::defaults()
{
    // Rows follow the kGroup order and columns the kSlot order. The second row holds positions in
    // g_xinputMaskTable, not button masks: 5 is the right shoulder and 10 is START. In the last
    // row the arrow keys are action buttons, so that player steers with numpad 5, 2, 1 and 3.
    return KeyBindInf{{
        {0, 1, 2, 3, 4, -1, -1, -1, -1},
        {0, 1, 2, 5, 10, -1, -1, -1, -1},
        {'Z', 'X', 'C', VK_SHIFT, VK_ESCAPE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT},
        {'Z', 'X', 'C', VK_SHIFT, VK_ESCAPE, 'G', 'B', 'V', 'N'},
        {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT, VK_ESCAPE, VK_NUMPAD5, VK_NUMPAD2, VK_NUMPAD1,
         VK_NUMPAD3},
    }};
}

namespace {

constexpr uint8_t kKeyDown = 0x80;
// The trigger bits lie above the 16 bits of wButtons, so they cannot clash with a real button.
// They must equal entries 6 and 7 of g_xinputMaskTable, which test for them.
constexpr uint32_t kTriggerLeft = 0x10000;
constexpr uint32_t kTriggerRight = 0x20000;

// Bindings come from the configuration file, so every code is checked against
// the table it indexes.
bool keyDown(const uint8_t* keys, int code)
{
    // The range test has to come before the array access: an unbound slot holds -1 and would
    // otherwise read in front of the table.
    return code >= 0 && code < 256 && (keys[code] & kKeyDown);
}

// One key may carry several button bits, which is how a single numpad key gives a diagonal.
struct FixedKey {
    uint8_t code;
    uint32_t buttons;
};

// Keys the full keyboard always has, whatever the bindings say.
constexpr FixedKey kFullKeyboardKeys[] = {
    {VK_NUMPAD8, kButtonUp},
    {VK_NUMPAD2, kButtonDown},
    {VK_NUMPAD4, kButtonLeft},
    {VK_NUMPAD6, kButtonRight},
    {VK_NUMPAD9, kButtonUp | kButtonRight},
    {VK_NUMPAD7, kButtonUp | kButtonLeft},
    {VK_NUMPAD3, kButtonDown | kButtonRight},
    {VK_NUMPAD1, kButtonDown | kButtonLeft},
    {VK_RETURN, kButtonEnter},
    {'P', kButtonScreenshot},
    {VK_HOME, kButtonScreenshot},
    {'R', kButtonR},
    {VK_END, kButtonR},
};

// Any kind that is not a keyboard gives -1, which keyboardButtons turns into an empty word.
int keyboardGroup(int kind)
{
    switch (kind) {
    case kPadKeyboard:
        return KeyBindInf::kGroupKeyboard;
    case kPadKeyboardLeft:
        return KeyBindInf::kGroupKeyboardLeft;
    case kPadKeyboardRight:
        return KeyBindInf::kGroupKeyboardRight;
    default:
        return -1;
    }
}

// Folds triggers and left stick into the same word as the digital buttons, so that bindings and
// raw bytes can both be tested with one mask each. The limits are inclusive: a stick value of 7849
// counts as a direction and 7848 does not.
uint32_t xinputFlags(const XINPUT_GAMEPAD& pad)
{
    uint32_t flags = pad.wButtons;
    if (pad.bLeftTrigger >= kXInputTriggerThreshold) {
        flags |= kTriggerLeft;
    }
    if (pad.bRightTrigger >= kXInputTriggerThreshold) {
        flags |= kTriggerRight;
    }
    // The left stick steers like the D-pad.
    if (pad.sThumbLY >= kXInputStickThreshold) {
        flags |= XINPUT_GAMEPAD_DPAD_UP;
    }
    if (pad.sThumbLY <= -kXInputStickThreshold) {
        flags |= XINPUT_GAMEPAD_DPAD_DOWN;
    }
    if (pad.sThumbLX >= kXInputStickThreshold) {
        flags |= XINPUT_GAMEPAD_DPAD_RIGHT;
    }
    if (pad.sThumbLX <= -kXInputStickThreshold) {
        flags |= XINPUT_GAMEPAD_DPAD_LEFT;
    }
    return flags;
}

// Falls back to entry 0, also when deviceCount is 0, so callers that index the table need that
// entry to exist. With four devices, 3 is kept while 4 and -1 become 0.
int validDevice(int number, int deviceCount)
{
    return number >= 0 && number < deviceCount ? number : 0;
}

} // namespace

uint32_t keyboardButtons(const uint8_t* keys, int kind, const KeyBindInf& binds)
{
    int group = keyboardGroup(kind);
    if (group < 0) {
        return 0;
    }
    uint32_t word = 0;
    // Bits are only ever added, so two slots bound to one key both fire from it.
    for (int slot = 0; slot < KeyBindInf::kSlots; ++slot) {
        if (keyDown(keys, binds.keys[group][slot])) {
            word |= g_slotButtons[slot];
        }
    }
    // The split keyboards must not get the fixed keys. By default the right one uses numpad 3 for
    // Right, and the fixed entry for that key would add Down to it.
    if (kind == kPadKeyboard) {
        for (const FixedKey& k : kFullKeyboardKeys) {
            // No range check is needed here, because a uint8_t code cannot exceed the 256 states.
            if (keys[k.code] & kKeyDown) {
                word |= k.buttons;
            }
        }
    }
    return word;
}

uint32_t xinputButtons(const XINPUT_GAMEPAD& pad, const KeyBindInf& binds, uint8_t* raw)
{
    uint32_t flags = xinputFlags(pad);
    uint32_t word = 0;
    if (flags & XINPUT_GAMEPAD_DPAD_UP) {
        word |= kButtonUp;
    }
    if (flags & XINPUT_GAMEPAD_DPAD_DOWN) {
        word |= kButtonDown;
    }
    if (flags & XINPUT_GAMEPAD_DPAD_LEFT) {
        word |= kButtonLeft;
    }
    if (flags & XINPUT_GAMEPAD_DPAD_RIGHT) {
        word |= kButtonRight;
    }
    // This counts all 20 entries, not the 12 real buttons; the zero entries are harmless to test.
    constexpr int kTableSize = sizeof g_xinputMaskTable / sizeof g_xinputMaskTable[0];
    for (int slot = 0; slot < KeyBindInf::kPadSlots; ++slot) {
        int i = binds.keys[KeyBindInf::kGroupXInput][slot];
        if (i >= 0 && i < kTableSize && (flags & g_xinputMaskTable[i])) {
            word |= g_slotButtons[slot];
        }
    }
    // Filled whatever the bindings are, so that a button bound to nothing still shows up as
    // pushed.
    for (int i = 0; i < kXInputButtons; ++i) {
        raw[i] = (flags & g_xinputMaskTable[i]) ? kKeyDown : 0;
    }
    return word;
}

uint32_t dinputButtons(const DIJOYSTATE2& state, const KeyBindInf& binds, int thresholdX,
                       int thresholdY, uint8_t* raw)
{
    // The array has 128 buttons, and a binding may name any of them, although only the first 32
    // are reported in raw.
    constexpr int kButtons = sizeof state.rgbButtons;
    uint32_t word = 0;
    for (int slot = 0; slot < KeyBindInf::kPadSlots; ++slot) {
        int b = binds.keys[KeyBindInf::kGroupDirectInput][slot];
        if (b >= 0 && b < kButtons && (state.rgbButtons[b] & kKeyDown)) {
            word |= g_slotButtons[slot];
        }
    }
    // The comparison is strict, so an axis resting exactly on the threshold is centred: with 300,
    // a value of 300 gives nothing and 301 gives Right. Negative Y is up.
    if (state.lX < -thresholdX) {
        word |= kButtonLeft;
    }
    if (state.lX > thresholdX) {
        word |= kButtonRight;
    }
    if (state.lY < -thresholdY) {
        word |= kButtonUp;
    }
    if (state.lY > thresholdY) {
        word |= kButtonDown;
    }
    for (int i = 0; i < 32; ++i) {
        raw[i] = (state.rgbButtons[i] & kKeyDown) ? kKeyDown : 0;
    }
    return word;
}

// Player 1 is settled first and so gets a lone pad. With four devices and both numbers 0, the
// result is 3 and 0; with five devices it is 3 and 4.
void settlePlayerDevices(int deviceCount, int32_t* player1, int32_t* player2)
{
    constexpr int kFirstPad = 3;
    int p1 = validDevice(*player1, deviceCount);
    int p2 = validDevice(*player2, deviceCount);
    // A player on the keyboard takes a free pad: the first one, or the second
    // when the other player already has the first.
    if (p1 < kFirstPad) {
        if (p2 == kFirstPad) {
            if (deviceCount > kFirstPad + 1) {
                p1 = kFirstPad + 1;
            }
        } else if (deviceCount > kFirstPad) {
            p1 = kFirstPad;
        }
    }
    // Tests the p1 just settled above, not the number passed in; otherwise both players could take
    // the first pad.
    if (p2 < kFirstPad) {
        if (p1 == kFirstPad) {
            if (deviceCount > kFirstPad + 1) {
                p2 = kFirstPad + 1;
            }
        } else if (deviceCount > kFirstPad) {
            p2 = kFirstPad;
        }
    }
    *player1 = p1;
    *player2 = p2;
}

void combinePadRecords(PadStateInf* live, const PadDeviceInf* devices, int deviceCount, int player1,
                       int player2, int32_t lastActiveKind)
{
    constexpr int kFirstPad = 3;
    const uint32_t all = ~0u;
    for (int i = 0; i < 4; ++i) {
        // Must run before current is overwritten below, since it saves last frame's word. The mask
        // is applied here too, so a game button held while system-only mode turns on drops out of
        // both words together.
        live[i].previous = live[i].current & (live[i].systemOnly ? kSystemButtonMask : all);
    }
    // The title menu may change the numbers between refreshes.
    const PadDeviceInf& first = devices[validDevice(player1, deviceCount)];
    const PadDeviceInf& second = devices[validDevice(player2, deviceCount)];
    live[0].current = first.pad.current & (live[0].systemOnly ? kSystemButtonMask : all);
    // A side in system-only mode (CPU opponent, pause) follows player 1's
    // device, so player 1 can work its menus.
    live[1].current =
        live[1].systemOnly ? first.pad.current & kSystemButtonMask : second.pad.current;
    uint32_t pads = 0;
    // Starts after the three keyboard entries, so the pad record holds no keys.
    for (int i = kFirstPad; i < deviceCount; ++i) {
        pads |= devices[i].pad.current;
    }
    live[3].current = pads;
    live[3].lastDeviceKind = lastActiveKind;
    live[2].current = devices[0].pad.current | pads;
    // Comes last, once all four records have both their old and new words.
    for (int i = 0; i < 4; ++i) {
        live[i].update();
    }
}
