#pragma once
// The input task: every input device of the game (the keyboard as three
// logical devices, DirectInput game controllers, XInput pads) read once per
// frame into the four logical button records of core/pad.h.
//
// The netplay add-on replaces the per-device poll at its one call site and
// reads the device table, the players' device numbers and the key bindings in
// place, so the layouts below are fixed for each build.

#include "core/funcchain.h"
#include "core/pad.h"

#include <windows.h>
#include <dinput.h>
#include <xinput.h>

#include <cstddef>
#include <cstdint>

// Device kinds; any other value reads as an idle device.
enum : int32_t {
    kPadKeyboard = 0, // the full keyboard
    kPadDirectInput = 1,
    kPadXInput = 2,
    kPadKeyboardLeft = 3,
    kPadKeyboardRight = 4,
};

// One player's key bindings: five groups of nine slots; below 0 is unbound.
struct KeyBindInf {
    enum : int {
        kGroupDirectInput = 0, // button numbers 0-127
        kGroupXInput = 1,      // indices into g_xinputMaskTable
        kGroupKeyboard = 2,    // virtual-key codes
        kGroupKeyboardLeft = 3,
        kGroupKeyboardRight = 4,
        kGroups = 5,
    };
    enum : int {
        kSlotShot = 0,
        kSlotCharge,
        kSlotBomb,
        kSlotSlow,
        kSlotPause,
        kSlotUp,
        kSlotDown,
        kSlotLeft,
        kSlotRight,
        kSlots,
    };
    // Pads bind only shot to pause; their directions come from the axes.
    static constexpr int kPadSlots = 5;

    int16_t keys[kGroups][kSlots];

    static KeyBindInf defaults();
};
static_assert(sizeof(KeyBindInf) == 90);

// The button bit that each slot gives.
extern const uint32_t g_slotButtons[KeyBindInf::kSlots];

// XInput buttons in binding order: A, B, X, Y, LB, RB, LT, RT, left stick,
// right stick, START, BACK; 0x10000 and 0x20000 stand for the triggers. The
// raw bytes of an XInput device follow the same order. Eight zero entries
// follow.
inline constexpr int kXInputButtons = 12;
extern const uint32_t g_xinputMaskTable[20];

// Stick and trigger values from which a direction or a trigger counts.
inline constexpr int kXInputStickThreshold = 7849;
inline constexpr int kXInputTriggerThreshold = 30;

// One input device.
struct PadDeviceInf {
    int32_t kind;
    int32_t number; // its own position in the device table
    IDirectInputDevice8W* diDevice;
    int32_t xinputUser; // 0-3 for an XInput pad, -1 for DirectInput
    PadStateInf pad;    // the device's own record
    // Keyboards: the 256 key states; DirectInput: buttons 0-31; XInput: the
    // twelve buttons of g_xinputMaskTable. 0x80 means down. The key
    // configuration reads these to learn what was pushed.
    uint8_t raw[256];
    uint32_t reserved;

    // Reads the device, updates its record and returns its button word. The
    // caller has taken one extra level of lock 15 for the call; the poll gives
    // it back on every path.
    // Attachment point: the netplay add-on redirects the call inside
    // InputInf::update to its own poll.
    [[gnu::noinline]] uint32_t poll();
};

#ifdef _WIN64
static_assert(offsetof(PadDeviceInf, diDevice) == 8);
static_assert(offsetof(PadDeviceInf, xinputUser) == 16);
static_assert(offsetof(PadDeviceInf, pad) == 20);
static_assert(offsetof(PadDeviceInf, raw) == 724);
static_assert(sizeof(PadDeviceInf) == 984);
#else
static_assert(offsetof(PadDeviceInf, diDevice) == 8);
static_assert(offsetof(PadDeviceInf, xinputUser) == 12);
static_assert(offsetof(PadDeviceInf, pad) == 16);
static_assert(offsetof(PadDeviceInf, raw) == 720);
static_assert(sizeof(PadDeviceInf) == 980);
#endif

// The input task. Its calc node only exists for its first frame; the scene
// supervisor runs `update` once per frame before anything reads input.
class InputInf : public TaskInf {
public:
    static constexpr int kMaxDevices = 12;

    // Builds the task, registers its calc node (priority 2), takes the key
    // bindings from the configuration, finds the devices and points the
    // readers at the live records. Null when out of memory.
    static InputInf* create();
    InputInf();
    ~InputInf() override;

    // Reads every device and updates the four live records; returns 1.
    int update();
    // Releases and finds the devices again and settles the players' device
    // numbers (written back to the configuration); returns 0.
    int refreshDevices();
    int releaseDevices();
    // Returns 0, or -1 after logging why DirectInput cannot be used.
    int setupDirectInput();
    void addXInputPads();

    uint32_t frameCount;
    int32_t deviceCount;
    int32_t lastActiveKind; // of the last DirectInput or XInput device used
    IDirectInput8W* directInput;
    PadDeviceInf devices[kMaxDevices];
    // Acquired so that the Windows key is off while the game is in front;
    // never read.
    IDirectInputDevice8W* keyboardDevice;
    IDirectInputDevice8W* diPads[4];
    int32_t player1Device;
    int32_t player2Device;
    int32_t lastActiveKindCopy;
    int32_t sideSlot[2]; // written by the front end when it sets up a game
    // 0 player 1, 1 player 2; 2 and 3 keep the defaults.
    KeyBindInf keyBinds[4];

private:
    void appendDevice(int32_t kind, IDirectInputDevice8W* di, int32_t xinputUser);
};

// The fields the netplay add-on reads in place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#ifdef _WIN64
static_assert(offsetof(InputInf, frameCount) == 32);
static_assert(offsetof(InputInf, devices) == 56);
static_assert(offsetof(InputInf, player1Device) == 11904);
static_assert(offsetof(InputInf, player2Device) == 11908);
static_assert(offsetof(InputInf, keyBinds) == 11924);
static_assert(sizeof(InputInf) == 12288);
#else
static_assert(offsetof(InputInf, frameCount) == 16);
static_assert(offsetof(InputInf, devices) == 32);
static_assert(offsetof(InputInf, player1Device) == 11812);
static_assert(offsetof(InputInf, player2Device) == 11816);
static_assert(offsetof(InputInf, keyBinds) == 11832);
static_assert(sizeof(InputInf) == 12192);
#endif
#pragma GCC diagnostic pop

// The live input task, null when there is none.
extern InputInf* g_inputTask;

// The button word of a keyboard device (kinds 0, 3 and 4) from 256 key states.
uint32_t keyboardButtons(const uint8_t* keys, int kind, const KeyBindInf& binds);
// The button word of an XInput pad; fills raw bytes 0-11.
uint32_t xinputButtons(const XINPUT_GAMEPAD& pad, const KeyBindInf& binds, uint8_t* raw);
// The button word of a DirectInput controller whose axes run from -1000 to
// 1000; fills raw bytes 0-31.
uint32_t dinputButtons(const DIJOYSTATE2& state, const KeyBindInf& binds, int thresholdX,
                       int thresholdY, uint8_t* raw);
// Settles the players' device numbers after a refresh: a number out of range
// becomes 0, then pads take precedence over the keyboard.
void settlePlayerDevices(int deviceCount, int32_t* player1, int32_t* player2);
// Turns the devices' words into the four live records (the update's steps
// after the polls): player 1, player 2, the menu record, every pad.
// Record 3 takes `lastActiveKind` as the kind of the pad last used.
void combinePadRecords(PadStateInf* live, const PadDeviceInf* devices, int deviceCount, int player1,
                       int player2, int32_t lastActiveKind);

// A Shift-JIS display name of a key or button for the key configuration:
// XInput names for kind 2 and indices below 12, key names for the keyboard
// kinds and kind 2, "Button n" for everything else. Valid until the next call.
const char* getButtonName(int kind, int index);

// Whether a DirectInput game controller with this product GUID is an XInput
// pad (asks WMI for the system's device ids). Any failure answers false.
bool isXInputDevice(const GUID& product);
// Walks the system's device ids (WMI, Win32_PNPEntity) until `visit` returns
// true. Returns 0 when the query ran, -1 when it could not be made.
int forEachPnpDeviceId(bool (*visit)(const wchar_t* deviceId, void* context), void* context);
// The product word (product id << 16 | vendor id) of a system device id that
// names an XInput pad ("IG_"); false for any other device.
bool xinputProductOfDeviceId(const wchar_t* deviceId, uint32_t* product);
