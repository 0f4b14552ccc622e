/*
 * Runs the options menu: a cursor over the rows, values changed with left and right, and a key
 * configuration opened on top. frame() is a state machine: 0 resets the cursor, 1 is a short
 * delay, 2 takes input, 3 and 4 wait before the key configuration opens or the screen mode
 * changes, and 5 closes and deletes the task. Volume edits go straight into g_mother.config and
 * are pushed to the sound system at once, so there is no way to cancel them. While
 * g_keyConfigTaskInf is set, the menu neither runs nor draws.
 */
#include "game/front/option.h"

#include "core/frameorder.h"
#include "core/lock.h"
#include "core/mother.h"
#include "core/pad.h"
#include "core/screen.h"
#include "core/screenmode.h"
#include "core/sound.h"
#include "core/window.h"
#include "game/base/ascii.h"
#include "game/base/scenes.h"
#include "game/front/keyconfig.h"
#include "game/front/title.h"

#include <new>

OptionTaskInf* g_optionTaskInf = nullptr;

// drawText() indexes this by row number, so the order must match the kRow constants.
const char* const OptionRowTexts[OptionTaskInf::kRows] = {"Screen",     "BGM Vol", "SE Vol",
                                                          "Key Config", "Default", "Quit"};

namespace {

constexpr int kSoundCommandSetVolume = 8;
constexpr int kDefaultBgmVolume = 100;
constexpr int kDefaultSeVolume = 80;

// The fitting size as stored; anything out of its range counts as the smallest.
int fittingSize()
{
    const int f = g_mother.config.windowSetting;
    return f >= 0 && f <= 4 ? f : 0;
}

} // namespace

// Right goes from full screen to window, dot-by-dot, largest fit and back to full screen; left
// goes the other way. With `fitting` 3, right from kModeFull1280 gives kModeWin640 + 3, then
// kModeDotByDot, kModeLargestFit and kModeFull1280 again.
int optionNextScreenMode(int mode, int direction, int fitting)
{
    if (fitting < 0 || fitting > 4)
        fitting = 0;
    const int windowed = kModeWin640 + fitting;
    const int full = fitting < 2 ? fitting : kModeFull1280;
    if (direction < 0) {
        if (isFullScreenMode(mode))
            return kModeLargestFit;
        if (mode == kModeLargestFit)
            return kModeDotByDot;
        if (mode == kModeDotByDot)
            return windowed;
        // The two smallest windows have a full-screen mode of their own size; larger ones share
        // kModeFull1280.
        return mode <= kModeWin960 ? mode - kModeWin640 : kModeFull1280;
    }
    // These two go to the window of their own size, whatever `fitting` says.
    if (mode == kModeFull640 || mode == kModeFull960)
        return mode + kModeWin640;
    if (mode == kModeFull1280)
        return windowed;
    if (mode == kModeDotByDot)
        return kModeLargestFit;
    if (mode == kModeLargestFit)
        return full;
    return kModeDotByDot;
}

int optionStepVolume(int volume, int direction)
{
    // Steps by 5 and clamps to 0 to 100: 98 going up gives 103, stored as 100, and 3 going down
    // gives -2, stored as 0.
    const int v = volume + (direction < 0 ? -5 : 5);
    return v < 0 ? 0 : (v > 100 ? 100 : v);
}

const char* optionScreenText(int mode)
{
    if (isFullScreenMode(mode))
        return "FullScreen";
    if (mode == kModeDotByDot)
        return "BorderlessDBD";
    if (mode == kModeLargestFit)
        return "Borderless";
    return "Window";
}

void applySoundVolumes()
{
    ConfigInf& c = g_mother.config;
    // The music volume is stored before its command is posted, so the new value is already in
    // place; the effect volume needs no command here.
    g_soundCtrl.bgmVolume = c.bgmVolume;
    g_soundCtrl.postCommand(kSoundCommandSetVolume, 0, "SetVol");
    g_soundCtrl.seVolume = c.seVolume;
}

OptionTaskInf::OptionTaskInf()
{
    rowCursor.init();
}

OptionTaskInf* OptionTaskInf::create(const Vec3Inf& pos)
{
    OptionTaskInf* t = new (std::nothrow) OptionTaskInf();
    if (!t)
        return nullptr;
    g_optionTaskInf = t;
    if (t->init(pos) != 0) {
        // The destructor takes back what init() and the line above registered, including
        // g_optionTaskInf.
        delete t;
        return nullptr;
    }
    return t;
}

int OptionTaskInf::init(const Vec3Inf& pos)
{
    calcNode = newEnabledCalcNode(&OptionTaskInf::update, kCalcMenu, this);
    drawNode = newEnabledDrawNode(&OptionTaskInf::draw, kDrawMenu, this);
    if (!calcNode || !drawNode)
        return -1;
    rowCursor.setCursor(0);
    rowCursor.wrap = 1;
    timerSet(stateTimer, 0);
    timerSet(changeBlink, 0);
    timerSet(confirmBlink, 0);
    position = pos;
    return 0;
}

OptionTaskInf::~OptionTaskInf()
{
    if (g_funcCtrl) {
        LockGuard lock(kLockChains);
        removeChainNodeLocked(g_funcCtrl, calcNode);
        removeChainNodeLocked(g_funcCtrl, drawNode);
    }
    calcNode = drawNode = nullptr;
    if (g_optionTaskInf == this)
        g_optionTaskInf = nullptr;
    // However the menu ends, what was set is kept.
    saveConfig();
}

void OptionTaskInf::setState(int n)
{
    // Every state starts its timer at zero, so the waits in frame() count from the state's entry.
    state = n;
    timerSet(stateTimer, 0);
}

int OptionTaskInf::update(void* owner)
{
    return static_cast<OptionTaskInf*>(owner)->frame();
}

void OptionTaskInf::changeValue(int direction)
{
    ConfigInf& c = g_mother.config;
    switch (rowCursor.cursor) {
    case kRowScreen: {
        // The picture fades while the device changes mode four frames later.
        ScreenInf::create(kScreenHold, 10, 0, 0, 0, 103, 2);
        // Leaves state 2, which frame() checks after this call so that no confirm or cancel is
        // handled in the same frame.
        setState(4);
        const int mode = optionNextScreenMode(g_mainWindow.screenMode(), direction, fittingSize());
        g_mainWindow.setScreenMode(mode);
        break;
    }
    case kRowBgm:
        c.bgmVolume = static_cast<int8_t>(optionStepVolume(c.bgmVolume, direction));
        applySoundVolumes();
        break;
    case kRowSe:
        c.seVolume = static_cast<int8_t>(optionStepVolume(c.seVolume, direction));
        applySoundVolumes();
        break;
    default:
        break;
    }
}

int OptionTaskInf::frame()
{
    // Returning before the ticks also freezes the timers while the key configuration is open.
    if (g_keyConfigTaskInf)
        return kChainNext;
    const PadStateInf* pad = g_padStates[2];
    const uint32_t pressed = pad ? pad->pressed : 0;
    // Held buttons repeat for moving and changing values only; confirm, cancel and pause need a
    // fresh press.
    const uint32_t moved = pad ? pad->pressed | pad->repeatFast : 0;
    switch (state) {
    case 0:
        rowCursor.itemCount = kRows;
        rowCursor.setCursor(0);
        setState(1);
        break;
    case 1:
        if (stateTimer.current > 6)
            setState(2);
        break;
    case 2: {
        rowCursor.previousCursor = rowCursor.cursor;
        if (moved & kButtonUp)
            rowCursor.move(-1);
        else if (moved & kButtonDown)
            rowCursor.move(1);
        if (rowCursor.cursor != rowCursor.previousCursor) {
            g_soundCtrl.playSE(10, 0);
            timerSet(changeBlink, 8);
        }
        // A sample of the effect volume while its row is chosen.
        if (rowCursor.cursor == kRowSe && stateTimer.current % 60 == 0)
            g_soundCtrl.playSE(2, 0);
        if (moved & kButtonLeft)
            changeValue(-1);
        else if (moved & kButtonRight)
            changeValue(1);
        if (state != 2)
            break;
        // Cancel on another row only jumps to Quit; a second press there leaves.
        if (pressed & kMenuCancel) {
            if (rowCursor.cursor == kRowQuit) {
                g_soundCtrl.playSE(9, 0);
                setState(5);
            } else {
                rowCursor.setCursor(kRowQuit);
            }
        }
        // The state is tested again because cancel may already have begun the closing in this
        // frame.
        if (state == 2 && fromPause && (pressed & kButtonPause)) {
            g_soundCtrl.playSE(9, 0);
            setState(5);
        }
        if (state == 2 && (pressed & kMenuConfirm)) {
            if (rowCursor.cursor == kRowKeyConfig) {
                setState(3);
                // Matches the wait in state 3, so the row blinks until the key configuration
                // opens.
                timerSet(confirmBlink, 30);
                g_soundCtrl.playSE(7, 0);
            } else if (rowCursor.cursor == kRowDefault) {
                // Only the two volumes are reset; the screen mode and the key bindings stay.
                g_mother.config.bgmVolume = kDefaultBgmVolume;
                g_mother.config.seVolume = kDefaultSeVolume;
                applySoundVolumes();
                g_soundCtrl.playSE(7, 0);
            } else if (rowCursor.cursor == kRowQuit) {
                g_soundCtrl.playSE(9, 0);
                setState(5);
            }
        }
        break;
    }
    case 3:
        if (stateTimer.current > 30 && rowCursor.cursor == kRowKeyConfig) {
            KeyConfigTaskInf::create(position);
            // Once the key configuration closes, the menu starts over with the cursor on the first
            // row.
            setState(0);
        }
        break;
    case 4:
        if (stateTimer.current >= 4) {
            // Back to state 2 rather than 0, so the cursor stays on the screen row for another
            // change.
            g_mainWindow.modeFlags |= kModeChangePending;
            setState(2);
        }
        break;
    case 5:
        if (stateTimer.current > 9) {
            saveConfig();
            delete this;
            // Must return at once: the timers ticked below belong to the deleted object.
            return kChainNext;
        }
        break;
    default:
        break;
    }
    timerTick(stateTimer);
    if (changeBlink.current > 0)
        timerTickDown(changeBlink);
    if (confirmBlink.current > 0)
        timerTickDown(confirmBlink);
    return kChainNext;
}

int OptionTaskInf::draw(void* owner)
{
    return static_cast<OptionTaskInf*>(owner)->drawText();
}

int OptionTaskInf::drawText()
{
    AsciiInf* a = g_asciiInf;
    if (g_keyConfigTaskInf || !a)
        return kChainNext;
    const ConfigInf& c = g_mother.config;
    a->kind = 7;
    a->color = 0xFFFFFFFF;
    a->outlineColor = 0xFF000000;
    a->print(Vec3Inf{position.x + 168.0f, position.y, position.z}, "Option");
    for (int row = 0; row < kRows; ++row) {
        Vec3Inf at{position.x, position.y + 40.0f + 28.0f * static_cast<float>(row), position.z};
        // A confirm blink takes precedence over a cursor-move blink, and only the chosen row gets
        // either.
        const int blink = confirmBlink.current > 0 ? confirmBlink.current : changeBlink.current;
        setMenuItemColor(&at, row, rowCursor, row == rowCursor.cursor ? blink : 0, 0);
        a->print(at, "%s", OptionRowTexts[row]);
        // Taken from `at` after the colour call, so any shift made there moves the value along
        // with its label.
        const Vec3Inf value{at.x + 240.0f, at.y, at.z};
        if (row == kRowScreen)
            a->print(value, "%s", optionScreenText(g_mainWindow.screenMode()));
        else if (row == kRowBgm)
            a->print(value, "%d%%", static_cast<int>(c.bgmVolume));
        else if (row == kRowSe)
            a->print(value, "%d%%", static_cast<int>(c.seVolume));
    }
    // g_asciiInf is shared, so the font kind and colour are put back for whoever prints next.
    a->kind = 0;
    a->color = 0xFFFFFFFF;
    return kChainNext;
}
