/*
 * Lets two players pick an input device and rebind its keys, on two screens driven by state and
 * subState. Device choices go to g_inputTask straight away and to the configuration on leaving.
 * Key changes are made in the editing copy, then saveAndLeave() moves them to the live bindings
 * and from there to the configuration, which the destructor saves. Unlike sprite menus, this one
 * prints its text anew on every draw call, reading the same cursor and editing data that the
 * update side changes.
 */
#include "game/front/keyconfig.h"

#include "core/frameorder.h"
#include "core/input.h"
#include "core/lock.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/sound.h"
#include "game/base/ascii.h"
#include "game/base/scenes.h"
#include "game/front/title.h"

#include <cstring>
#include <new>

KeyConfigTaskInf* g_keyConfigTaskInf = nullptr;

// The mouse buttons come first; 226 (the key left of the right Shift) is
// listed twice.
const uint8_t BindableKeyTable[kBindableKeys] = {
    1,   2,   4,   5,   6,   8,   9,   16,  17,  18,  27,  32,  33,  34,  35, 36, 45, 46,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  65,  66,  67,  68,  69, 70, 71, 72,
    73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87, 88, 89, 90,
    186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222, 223, 226, 226, 38, 40, 37, 39,
};

// One row per binding block, indexed by blockOfKind(). Columns follow the order of the key rows on
// screen: Shot, Charge, Bomb, Slow, Pause, then Up, Down, Left, Right. The two pad blocks hold -1
// for the directions, which the pad screen does not offer for binding.
const int16_t DefaultKeyBlocks[KeyConfigTaskInf::kBlocks][KeyConfigTaskInf::kKeys] = {
    {0, 1, 2, 3, 4, -1, -1, -1, -1},       {0, 1, 2, 5, 10, -1, -1, -1, -1},
    {90, 88, 67, 16, 27, 38, 40, 37, 39},  {90, 88, 67, 16, 27, 71, 66, 86, 78},
    {40, 39, 38, 37, 27, 101, 98, 97, 99},
};

// A row's number doubles as its column in the binding block; the names after the bindable rows are
// commands.
const char* const KeyPadRows[7] = {"Shot", "Charge", "Bomb", "Slow", "Pause", "Default", "Quit"};
const char* const KeyKeyboardRows[10] = {"Shot", "Charge", "Bomb", "Slow",  "Pause",
                                         "Up",   "Down",   "Left", "Right", "Quit"};

namespace {

constexpr uint32_t kSelectConfirm = 0x8010f;
constexpr int kPadButtons = 31;
constexpr const char* kDeviceNames[3] = {"Keyboard Full", "Keyboard Left", "Keyboard Right"};
constexpr const char* kKindNames[5] = {"KeyBoard Full", "DirectInput", "XInput", "KeyBoard Left",
                                       "KeyBoard Right"};

// With no input task the count is 3, matching the three keyboard choices in kDeviceNames.
int deviceCount()
{
    return g_inputTask ? g_inputTask->deviceCount : 3;
}

// The choice is checked against both the device count and the size of the array. Null means no
// such device, and callers must handle it.
const PadDeviceInf* deviceOf(int choice)
{
    if (!g_inputTask || choice < 0 || choice >= g_inputTask->deviceCount ||
        choice >= InputInf::kMaxDevices)
        return nullptr;
    return &g_inputTask->devices[choice];
}

// Gives a pointer to the player's first block, so live[k] is one block of kKeys codes. Null when
// there is no input task; the player index is not checked.
int16_t (*liveBlocks(int player))[KeyConfigTaskInf::kKeys]
{
    return g_inputTask ? g_inputTask->keyBinds[player].keys : nullptr;
}

} // namespace

void copyKeyBlock(int16_t* to, const int16_t* from)
{
    std::memcpy(to, from, sizeof(int16_t) * KeyConfigTaskInf::kKeys);
}

// Any kind not listed falls back to the full keyboard's block. isKeyboardKind() treats such kinds
// as keyboards too, so row count and block stay in agreement.
int KeyConfigTaskInf::blockOfKind(int kind)
{
    switch (kind) {
    case kPadDirectInput:
        return KeyBindInf::kGroupDirectInput;
    case kPadXInput:
        return KeyBindInf::kGroupXInput;
    case kPadKeyboardLeft:
        return KeyBindInf::kGroupKeyboardLeft;
    case kPadKeyboardRight:
        return KeyBindInf::kGroupKeyboardRight;
    default:
        return KeyBindInf::kGroupKeyboard;
    }
}

bool KeyConfigTaskInf::isKeyboardKind(int kind)
{
    return kind != kPadDirectInput && kind != kPadXInput;
}

// Looked up afresh on each call; a choice with no device behind it counts as the full keyboard.
int KeyConfigTaskInf::deviceKind() const
{
    const PadDeviceInf* d = deviceOf(deviceChoice[player()]);
    return d ? d->kind : kPadKeyboard;
}

KeyConfigTaskInf::KeyConfigTaskInf()
{
    rowCursor.init();
}

KeyConfigTaskInf* KeyConfigTaskInf::create(const Vec3Inf& pos)
{
    KeyConfigTaskInf* t = new (std::nothrow) KeyConfigTaskInf();
    if (!t)
        return nullptr;
    // Set before the nodes are made so that, if one fails, the destructor clears it again.
    g_keyConfigTaskInf = t;
    t->calcNode = newEnabledCalcNode(&KeyConfigTaskInf::update, kCalcMenu, t);
    t->drawNode = newEnabledDrawNode(&KeyConfigTaskInf::draw, kDrawMenu, t);
    if (!t->calcNode || !t->drawNode) {
        delete t;
        return nullptr;
    }
    t->rowCursor.setCursor(0);
    t->rowCursor.wrap = 1;
    timerSet(t->stateTimer, 0);
    t->position = pos;
    // Asks for one reread of the device list, done the first time the device screen has opened.
    t->refreshDevices = 1;
    t->rememberedRow = 0;
    t->state = kStart;
    return t;
}

KeyConfigTaskInf::~KeyConfigTaskInf()
{
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    if (g_keyConfigTaskInf == this)
        g_keyConfigTaskInf = nullptr;
    saveConfig();
}

// Changing the state also restarts its steps, so every screen begins at step 0. setSubState()
// moves within a screen and restarts just the timer.
void KeyConfigTaskInf::setState(int n)
{
    state = n;
    subState = 0;
    timerSet(stateTimer, 0);
}

void KeyConfigTaskInf::setSubState(int n)
{
    subState = n;
    timerSet(stateTimer, 0);
}

int KeyConfigTaskInf::update(void* owner)
{
    return static_cast<KeyConfigTaskInf*>(owner)->frame();
}

int KeyConfigTaskInf::frame()
{
    switch (state) {
    case kStart:
        setState(kControllerSelect);
        break;
    case kControllerSelect:
        controllerSelect();
        break;
    case kKeyPage:
        keyPage();
        break;
    case kClosing:
        if (stateTimer.current > 9) {
            delete this;
            // The object no longer exists here, so the timers below must be skipped.
            return kChainNext;
        }
        break;
    default:
        break;
    }
    timerTick(stateTimer);
    // Counts down from 8 after a change and stops at 0, which drawText() passes on as no blink.
    if (blinkTimer.current > 0)
        timerTickDown(blinkTimer);
    return kChainNext;
}

// Steps: 0 loads the current choices, 1 waits briefly, 2 takes input, 3 waits and goes to the key
// screen, 4 stores the choices and closes.
void KeyConfigTaskInf::controllerSelect()
{
    const PadStateInf* pad = g_padStates[2];
    const uint32_t pressed = pad ? pad->pressed : 0;
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    switch (subState) {
    case 0:
        rowCursor.itemCount = 4;
        // Coming back from the key screen puts the cursor on the player it was opened for.
        rowCursor.setCursor(rememberedRow);
        if (g_inputTask) {
            deviceChoice[0] = g_inputTask->player1Device;
            deviceChoice[1] = g_inputTask->player2Device;
        }
        setSubState(1);
        break;
    case 1:
        if (stateTimer.current > 6) {
            setSubState(2);
            if (refreshDevices) {
                if (g_inputTask)
                    g_inputTask->refreshDevices();
                refreshDevices = 0;
            }
        }
        break;
    case 2: {
        rowCursor.previousCursor = rowCursor.cursor;
        if (moved & kButtonUp)
            rowCursor.move(-1);
        else if (moved & kButtonDown)
            rowCursor.move(1);
        if (rowCursor.cursor != rowCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            timerSet(blinkTimer, 8);
        }
        const int row = rowCursor.cursor;
        if (row == kRowPlayer1 || row == kRowPlayer2) {
            const int count = deviceCount();
            // The two player rows index deviceChoice directly, so they must stay rows 0 and 1.
            int32_t& choice = deviceChoice[row];
            if (pressed & kButtonLeft) {
                // The choice wraps at both ends: with four devices, left from 0 gives 3 and right
                // from 3 gives 0.
                choice = choice - 1 < 0 ? count - 1 : choice - 1;
                g_soundCtrl.playSE(10, 0);
                timerSet(blinkTimer, 8);
            } else if (pressed & kButtonRight) {
                choice = choice + 1 >= count ? 0 : choice + 1;
                g_soundCtrl.playSE(10, 0);
                timerSet(blinkTimer, 8);
            }
            if (pressed & kSelectConfirm) {
                setSubState(3);
                g_soundCtrl.playSE(7, 0);
            }
        } else if (row == kRowAllReset && (pressed & kSelectConfirm)) {
            g_soundCtrl.playSE(7, 0);
            // Resets all blocks of both players, in the configuration and in the live bindings.
            // The editing copy needs no reset because the key screen refills it on entry.
            for (int p = 0; p < 2; ++p) {
                std::memcpy(g_mother.config.keys[p], DefaultKeyBlocks, sizeof DefaultKeyBlocks);
                if (auto* live = liveBlocks(p))
                    std::memcpy(live, DefaultKeyBlocks, sizeof DefaultKeyBlocks);
            }
            if (g_inputTask)
                g_inputTask->refreshDevices();
        } else if (row == kRowQuit && (pressed & kSelectConfirm)) {
            g_soundCtrl.playSE(7, 0);
            setSubState(4);
        }
        // The choice takes effect at once.
        if (g_inputTask) {
            g_inputTask->player1Device = deviceChoice[0];
            g_inputTask->player2Device = deviceChoice[1];
        }
        break;
    }
    case 3:
        if (stateTimer.current > 9) {
            // Kept apart from the pushed cursor because step 0 of this screen sets the cursor
            // itself.
            rememberedRow = rowCursor.cursor;
            rowCursor.push();
            setState(kKeyPage);
        }
        break;
    case 4:
        // The configuration learns of the devices here alone, on the way out through Quit; until
        // then only the input task has them.
        if (g_inputTask) {
            g_mother.config.inputDevice[0] = g_inputTask->player1Device;
            g_mother.config.inputDevice[1] = g_inputTask->player2Device;
        }
        setState(kClosing);
        break;
    default:
        break;
    }
}

void KeyConfigTaskInf::keyPage()
{
    const int kind = deviceKind();
    switch (subState) {
    case 0:
        // Keyboards have nine keys and Quit; pads have five buttons, Default and Quit.
        rowCursor.itemCount = isKeyboardKind(kind) ? 10 : 7;
        rowCursor.setCursor(0);
        timerSet(stateTimer, 0);
        // Copies all of the player's blocks, though saveAndLeave() writes back just the one for
        // the current device. Edits therefore do not affect play until then.
        if (auto* live = liveBlocks(player()))
            std::memcpy(editing, live, sizeof editing);
        heldCode = -1;
        setSubState(1);
        break;
    case 1:
        if (stateTimer.current > 6)
            setSubState(2);
        break;
    case 2:
        if (isKeyboardKind(kind))
            keyboardRows(kind);
        else
            padRows(kind);
        break;
    case 3:
        if (stateTimer.current >= 10) {
            rowCursor.pop();
            setState(kControllerSelect);
        }
        break;
    default:
        break;
    }
}

// Binds whichever key is down to the current row and steps to the next, so a player can go down
// the list by pressing one key after another.
void KeyConfigTaskInf::keyboardRows(int)
{
    const PadStateInf* pad = g_padStates[3];
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    rowCursor.previousCursor = rowCursor.cursor;
    if (moved & kButtonUp)
        rowCursor.move(-1);
    else if (moved & kButtonDown)
        rowCursor.move(1);
    if (rowCursor.cursor != rowCursor.previousCursor) {
        g_soundCtrl.playSE(10, 0);
        timerSet(blinkTimer, 8);
    }
    const PadDeviceInf* d = deviceOf(deviceChoice[player()]);
    // The key just bound is ignored until it is let go. Without this, holding it would bind it to
    // the next row as well once the wait was over.
    if (heldCode >= 0 && !(d && (d->raw[heldCode] & 0x80)))
        heldCode = -1;
    int held = -1;
    // Takes the first key down in table order, so when several are held the mouse buttons win.
    for (int i = 0; i < kBindableKeys && d && held < 0; ++i)
        if ((d->raw[BindableKeyTable[i]] & 0x80) && BindableKeyTable[i] != heldCode)
            held = BindableKeyTable[i];
    const int row = rowCursor.cursor;
    if (row < kKeys) {
        // At least 15 counts pass between two bindings, since each one restarts the timer.
        if (held >= 0 && stateTimer.current >= 15) {
            assignKey(row, held);
            heldCode = held;
            timerSet(stateTimer, 0);
            // After Right, row 8, this lands on Quit, row 9, and no further key is bound.
            rowCursor.move(1);
            g_soundCtrl.playSE(7, 0);
            timerSet(blinkTimer, 8);
        }
        return;
    }
    const bool confirm = (moved & 0x80001u) != 0;
    // On Quit any bindable key leaves, as does confirm. The wait keeps the screen from closing the
    // instant the last binding moves the cursor here.
    if ((held >= 0 || confirm) && stateTimer.current >= 15)
        saveAndLeave();
}

// Reads the buttons of the chosen device for binding, but moves the cursor with the player's own
// pad state. Unlike the keyboard screen, the cursor stays on the row after a binding.
void KeyConfigTaskInf::padRows(int kind)
{
    const int p = player();
    const PadStateInf* pad = g_padStates[p];
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    rowCursor.previousCursor = rowCursor.cursor;
    if (moved & kButtonUp)
        rowCursor.move(-1);
    else if (moved & kButtonDown)
        rowCursor.move(1);
    if (rowCursor.cursor != rowCursor.previousCursor) {
        g_soundCtrl.playSE(10, 0);
        timerSet(blinkTimer, 8);
    }
    const PadDeviceInf* d = deviceOf(deviceChoice[p]);
    int held = -1;
    // The lowest-numbered button that is down is taken.
    for (int b = 0; b < kPadButtons && d && held < 0; ++b)
        if (d->raw[b] & 0x80)
            held = b;
    const int row = rowCursor.cursor;
    if (held < 0)
        return;
    if (row < kPadRows) {
        // Runs in each frame the button is held; assignKey() returns early once the row has that
        // code, so the sound plays once.
        assignKey(row, held);
    } else if (row == kPadRows) {
        // Holding a button here repeats the reset no faster than once every 20 counts. It restores
        // just this device kind's block, and only in the editing copy.
        if (stateTimer.current >= 20) {
            const int k = blockOfKind(kind);
            copyKeyBlock(editing[k], DefaultKeyBlocks[k]);
            g_soundCtrl.playSE(7, 0);
            timerSet(stateTimer, 0);
        }
    } else {
        saveAndLeave();
    }
}

// Copies the current device's block into the live bindings, then the whole live set into the
// configuration, so the two agree for this player. With no input task nothing is stored, but the
// screen still closes.
void KeyConfigTaskInf::saveAndLeave()
{
    const int p = player();
    const int k = blockOfKind(deviceKind());
    if (auto* live = liveBlocks(p)) {
        copyKeyBlock(live[k], editing[k]);
        std::memcpy(g_mother.config.keys[p], live, sizeof(g_mother.config.keys[p]));
    }
    g_soundCtrl.playSE(9, 0);
    setSubState(3);
}

// Gives the row a code and hands the row's old code to whichever row had the new one, so a swap
// leaves no key missing or doubled. With Shot 90 and Bomb 67, assigning 67 to Shot makes Bomb 90.
void KeyConfigTaskInf::assignKey(int row, int code)
{
    const int kind = deviceKind();
    int16_t* block = editing[blockOfKind(kind)];
    const int rows = isKeyboardKind(kind) ? kKeys : kPadRows;
    if (row < 0 || row >= rows || block[row] == code)
        return;
    // Must run before the row is overwritten, because it passes on the old code. Stopping at rows
    // leaves the unused pad columns alone.
    for (int r = 0; r < rows; ++r)
        if (r != row && block[r] == code)
            block[r] = block[row];
    block[row] = static_cast<int16_t>(code);
    g_soundCtrl.playSE(7, 0);
    timerSet(blinkTimer, 8);
}

int KeyConfigTaskInf::draw(void* owner)
{
    return static_cast<KeyConfigTaskInf*>(owner)->drawText();
}

int KeyConfigTaskInf::drawText()
{
    AsciiInf* a = g_asciiInf;
    // Nothing is printed while starting or closing.
    if (!a || (state != kControllerSelect && state != kKeyPage))
        return kChainNext;
    const float x = position.x, y = position.y, z = position.z;
    // The text printer is shared, so kind and colour are set here and put back at the end.
    a->kind = 7;
    a->color = 0xFFFFFFFF;
    a->outlineColor = 0xFF000000;
    if (state == kControllerSelect) {
        a->print(Vec3Inf{x + 168.0f, y, z}, "Controller Select");
        for (int row = 0; row < 4; ++row) {
            Vec3Inf at{x + 168.0f, y + 56.0f + 28.0f * static_cast<float>(row), z};
            setMenuItemColor(&at, row, rowCursor, row == rowCursor.cursor ? blinkTimer.current : 0,
                             0);
            if (row >= 2) {
                a->print(at, "%s", row == kRowAllReset ? "KeyConfig ALL Reset" : "Quit");
                continue;
            }
            const char* who = row == 0 ? "1Player" : "2Player";
            // Choices 0 to 2 are the keyboards; pads are numbered from 1 after them, so choice 3
            // prints as GamePad1.
            const int c = deviceChoice[row];
            if (c >= 0 && c <= 2)
                a->print(at, "%s  <%s>", who, kDeviceNames[c]);
            else
                a->print(at, "%s  <%s%d>", who, "GamePad", c - 2);
        }
        a->color = 0xFFA0A0B0;
        a->print(Vec3Inf{x + 168.0f, y + 56.0f + 28.0f * 3.0f + 64.0f, z},
                 "Button Push : KeyConfig");
    } else {
        const int kind = deviceKind();
        const bool keyboard = isKeyboardKind(kind);
        const int k = blockOfKind(kind);
        // Selects the name set for getButtonName(): 0 for keyboards, 1 for DirectInput, 2 for
        // XInput.
        const int nameTable = keyboard ? 0 : (kind == kPadDirectInput ? 1 : 2);
        a->print(Vec3Inf{x + 168.0f, y, z}, "Key Config");
        a->color = 0xFF808080;
        a->print(Vec3Inf{x + 168.0f, y + 28.0f, z}, "%s",
                 kKindNames[kind >= 0 && kind < 5 ? kind : 0]);
        const int rows = keyboard ? 10 : 7;
        for (int row = 0; row < rows; ++row) {
            Vec3Inf at{x + 28.0f, y + 78.0f + 28.0f * static_cast<float>(row), z};
            setMenuItemColor(&at, row, rowCursor, row == rowCursor.cursor ? blinkTimer.current : 0,
                             0);
            a->print(at, "%s", keyboard ? KeyKeyboardRows[row] : KeyPadRows[row]);
            // Codes come from the editing copy, so a change shows before it is saved. Step 0 is
            // left out because the copy has not been filled yet, and command rows have no code to
            // show.
            if (row < (keyboard ? kKeys : kPadRows) && subState >= 1)
                a->print(Vec3Inf{x + 260.0f, at.y, z}, "%s",
                         getButtonName(nameTable, editing[k][row]));
        }
    }
    a->kind = 0;
    a->color = 0xFFFFFFFF;
    return kChainNext;
}
