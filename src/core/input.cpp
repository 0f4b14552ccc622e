// The input task: owns the devices, reads them once per frame and fills the
// four live button records.
#include "core/input.h"

#include "core/coremsg.h"
#include "core/frameorder.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/window.h"

#include <cstring>
#include <new>

InputInf* g_inputTask = nullptr;

namespace {

constexpr int kKeyboardDevices = 3;
constexpr int kMaxXInputUsers = 4;
constexpr int kAxisRange = 1000;
constexpr int kAcquireRetries = 400;

// The calc node has no work: the chain frees it on its first pass. The task
// forgets it first, so it never holds a pointer to a freed node.
int inputCalc(void* owner)
{
    static_cast<InputInf*>(owner)->calcNode = nullptr;
    return kChainRemove;
}

// Gives back the level of lock 15 that the update took for one poll.
struct PollLockRelease {
    // A destructor does this so that every return path of the poll gives back exactly one level.
    ~PollLockRelease() { g_lockTable.leave(kLockInput); }
};

HINSTANCE programInstance()
{
    return g_mainWindow.hInstance ? g_mainWindow.hInstance : GetModuleHandleW(nullptr);
}

// Reads a DirectInput controller; false when this frame gives nothing.
bool readDirectInput(PadDeviceInf& device, const KeyBindInf& binds, uint32_t* word)
{
    IDirectInputDevice8W* di = device.diDevice;
    if (!di) {
        return false;
    }
    if (FAILED(di->Poll())) {
        // Lost (unplugged, another program took it): try to get it back for
        // the next frame.
        HRESULT hr = di->Acquire();
        // Repeats only while the device is reported as lost; success or any other error ends the
        // loop at once. Controllers are not acquired during setup, so this path also acquires them
        // after their first failed Poll.
        for (int i = 0; hr == DIERR_INPUTLOST && i < kAcquireRetries; ++i) {
            hr = di->Acquire();
        }
        return false;
    }
    DIJOYSTATE2 state;
    if (FAILED(di->GetDeviceState(sizeof state, &state))) {
        return false;
    }
    const ConfigInf& config = g_mother.config;
    *word = dinputButtons(state, binds, config.deadZoneX, config.deadZoneY, device.raw);
    return true;
}

// Gives one axis the range -1000 to 1000, so that stick positions have the same scale on every
// controller. DIPH_BYID makes dwObj the identifier in dwType.
BOOL CALLBACK setAxisRange(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID context)
{
    auto* di = static_cast<IDirectInputDevice8W*>(context);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = -kAxisRange;
    range.lMax = kAxisRange;
    di->SetProperty(DIPROP_RANGE, &range.diph);
    return DIENUM_CONTINUE;
}

void setAxisRanges(IDirectInputDevice8W* di)
{
    di->EnumObjects(setAxisRange, di, DIDFT_AXIS);
}

// Puts each controller into the first free slot of diPads and ends the enumeration once no slot is
// free.
BOOL CALLBACK addGameController(LPCDIDEVICEINSTANCEW instance, LPVOID context)
{
    auto* input = static_cast<InputInf*>(context);
    // XInput pads are read through XInput only.
    if (isXInputDevice(instance->guidProduct)) {
        return DIENUM_CONTINUE;
    }
    for (IDirectInputDevice8W*& slot : input->diPads) {
        if (!slot) {
            if (FAILED(input->directInput->CreateDevice(instance->guidInstance, &slot, nullptr))) {
                // A controller that cannot be opened leaves its slot empty for the next one found.
                slot = nullptr;
            }
            break;
        }
    }
    for (IDirectInputDevice8W* slot : input->diPads) {
        if (!slot) {
            return DIENUM_CONTINUE;
        }
    }
    return DIENUM_STOP;
}

// Clears the pointer as well, so a second call on it does nothing.
template <typename T> void release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

InputInf::InputInf()
{
    frameCount = 0;
    deviceCount = 0;
    lastActiveKind = 0;
    directInput = nullptr;
    memset(devices, 0, sizeof devices);
    keyboardDevice = nullptr;
    for (IDirectInputDevice8W*& p : diPads) {
        p = nullptr;
    }
    player1Device = 0;
    player2Device = 0;
    lastActiveKindCopy = 0;
    sideSlot[0] = 0;
    sideSlot[1] = 0;
    for (KeyBindInf& k : keyBinds) {
        k = KeyBindInf::defaults();
    }
    g_inputTask = this;
}

// Returns null when there is no memory. The bindings from the configuration replace the defaults
// set by the constructor, and the devices are found before the task is handed out.
InputInf* InputInf::create()
{
    InputInf* task = new (std::nothrow) InputInf;
    if (!task) {
        return nullptr;
    }
    task->frameCount = 0;
    task->calcNode = newEnabledCalcNode(inputCalc, kCalcInput, task);
    // The bindings are copied as raw bytes, so both types must keep the same size and layout.
    static_assert(sizeof task->keyBinds[0] == sizeof g_mother.config.keys[0]);
    memcpy(&task->keyBinds[0], g_mother.config.keys[0], sizeof task->keyBinds[0]);
    memcpy(&task->keyBinds[1], g_mother.config.keys[1], sizeof task->keyBinds[1]);
    task->refreshDevices();
    g_inputTask = task;
    setLocalPadStates();
    return task;
}

InputInf::~InputInf()
{
    removeChainNodeLocked(g_funcCtrl, calcNode);
    calcNode = nullptr;
    releaseDevices();
    // The constructor registers each new task, so a newer one may be registered by now and must
    // not be forgotten here.
    if (g_inputTask == this) {
        g_inputTask = nullptr;
    }
}

// One frame of input: saves the old records, polls each device and merges the results into
// g_padState. The lock is held throughout, so the device list cannot be rebuilt midway.
int InputInf::update()
{
    g_lockTable.enter(kLockInput);
    // Has to come before the merge, which writes this frame's state over the old one.
    memcpy(g_padStateCopy, g_padState, sizeof g_padState);
    const int count = deviceCount < 0 ? 0 : deviceCount > kMaxDevices ? kMaxDevices : deviceCount;
    for (int i = 0; i < count; ++i) {
        // The poll gives this level back.
        g_lockTable.enter(kLockInput);
        devices[i].poll();
    }
    combinePadRecords(g_padState, devices, count, player1Device, player2Device, lastActiveKind);
    lastActiveKindCopy = lastActiveKind;
    ++frameCount;
    g_lockTable.leave(kLockInput);
    return 1;
}

// Reads one device and advances its button record. The caller must have taken one level of the
// input lock for this call, which is given back on return.
uint32_t PadDeviceInf::poll()
{
    PollLockRelease giveBack;
    memset(raw, 0, sizeof raw);
    InputInf* input = g_inputTask;
    if (!input) {
        return 0;
    }
    // A device that no player uses reads with player 1's bindings.
    const KeyBindInf& binds = input->keyBinds[number == input->player2Device ? 1 : 0];
    uint32_t word = 0;
    switch (kind) {
    case kPadKeyboard:
    case kPadKeyboardLeft:
    case kPadKeyboardRight:
        // While the program is inactive the word stays 0, so held keys count as released.
        if (g_mainWindow.appActive && GetKeyboardState(raw)) {
            word = keyboardButtons(raw, kind, binds);
        }
        break;
    case kPadDirectInput:
        // A failed read keeps the record as it was.
        if (!readDirectInput(*this, binds, &word)) {
            return 0;
        }
        break;
    case kPadXInput: {
        XINPUT_STATE state;
        // A failed read also leaves the word at 0, so unplugging an XInput pad releases its
        // buttons, whereas a failed DirectInput read leaves the record unchanged.
        if (xinputUser >= 0 && xinputUser < kMaxXInputUsers &&
            XInputGetState(static_cast<DWORD>(xinputUser), &state) == ERROR_SUCCESS) {
            word = xinputButtons(state.Gamepad, binds, raw);
        }
        break;
    }
    default:
        break;
    }
    // Only a controller with a button word other than 0 counts as active. If several do in one
    // frame, the last in the device list wins.
    if ((kind == kPadDirectInput || kind == kPadXInput) && word) {
        input->lastActiveKind = kind;
    }
    // The old word is saved before the new one replaces it, and pad.update() runs once both are in
    // place.
    pad.previous = pad.current;
    pad.current = word;
    pad.update();
    return word;
}

// Empties the device list before releasing the interfaces, because the records only borrow the
// pointers that diPads owns.
int InputInf::releaseDevices()
{
    LockGuard lock(kLockInput);
    deviceCount = 0;
    for (PadDeviceInf& d : devices) {
        d.kind = 0;
        d.number = 0;
        d.diDevice = nullptr;
        d.xinputUser = 0;
    }
    if (keyboardDevice) {
        keyboardDevice->Unacquire();
        release(keyboardDevice);
    }
    for (IDirectInputDevice8W*& p : diPads) {
        if (p) {
            p->Unacquire();
            release(p);
        }
    }
    // The DirectInput object goes last, after the devices made from it.
    release(directInput);
    return 0;
}

// Rebuilds the list in a fixed order: the three keyboard layouts as 0 to 2, then DirectInput
// controllers, then XInput pads. The players' device choices are such numbers, so another order
// would change what they mean.
int InputInf::refreshDevices()
{
    releaseDevices();
    LockGuard lock(kLockInput);
    const int32_t keyboardKinds[kKeyboardDevices] = {kPadKeyboard, kPadKeyboardLeft,
                                                     kPadKeyboardRight};
    for (int i = 0; i < kKeyboardDevices; ++i) {
        devices[i].kind = keyboardKinds[i];
        devices[i].number = i;
    }
    deviceCount = kKeyboardDevices;
    ConfigInf& config = g_mother.config;
    // The start-up log tells the user that this flag keeps DirectInput out.
    if (!(config.flags & ConfigInf::kFlagNoDirectInput)) {
        setupDirectInput();
    }
    addXInputPads();
    int32_t p1 = config.inputDevice[0];
    int32_t p2 = config.inputDevice[1];
    // Runs after the last device is added, as it needs the final count. The settled numbers go to
    // the task and back into the configuration, which keeps the two in step.
    settlePlayerDevices(deviceCount, &p1, &p2);
    player1Device = p1;
    player2Device = p2;
    config.inputDevice[0] = p1;
    config.inputDevice[1] = p2;
    return 0;
}

// The number given is the index in the list. A device beyond kMaxDevices is dropped silently, and
// the DirectInput pointer is stored without taking a reference.
void InputInf::appendDevice(int32_t kind, IDirectInputDevice8W* di, int32_t xinputUser)
{
    if (deviceCount < 0 || deviceCount >= kMaxDevices) {
        return;
    }
    PadDeviceInf& d = devices[deviceCount];
    d.kind = kind;
    d.number = deviceCount;
    d.diDevice = di;
    d.xinputUser = xinputUser;
    ++deviceCount;
}

void InputInf::addXInputPads()
{
    for (int user = 0; user < kMaxXInputUsers; ++user) {
        XINPUT_STATE state;
        if (XInputGetState(static_cast<DWORD>(user), &state) == ERROR_SUCCESS) {
            appendDevice(kPadXInput, nullptr, user);
        }
    }
}

// Each failure releases what was made so far and returns -1 with both pointers null. The caller
// ignores the result, so the keyboard entries and XInput pads work without DirectInput.
int InputInf::setupDirectInput()
{
    if (FAILED(DirectInput8Create(programInstance(), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                  reinterpret_cast<void**>(&directInput), nullptr)) ||
        !directInput) {
        directInput = nullptr;
        logPrintf(kMsgNoDirectInput);
        return -1;
    }
    if (FAILED(directInput->CreateDevice(GUID_SysKeyboard, &keyboardDevice, nullptr)) ||
        !keyboardDevice) {
        keyboardDevice = nullptr;
        release(directInput);
        logPrintf(kMsgNoDirectInput);
        return -1;
    }
    if (FAILED(keyboardDevice->SetDataFormat(&c_dfDIKeyboard))) {
        release(keyboardDevice);
        release(directInput);
        logPrintf(kMsgNoSetDataFormat);
        return -1;
    }
    // Foreground and without the Windows key, so the key cannot throw the
    // player out of the game.
    if (FAILED(keyboardDevice->SetCooperativeLevel(
            g_mainWindow.hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY))) {
        release(keyboardDevice);
        release(directInput);
        logPrintf(kMsgNoCooperativeLevel);
        return -1;
    }
    // The cooperative level takes effect only while the device is acquired. Key states themselves
    // come from GetKeyboardState in the poll, not from this device.
    keyboardDevice->Acquire();
    logPrintf(kMsgDirectInputReady);
    // Fills diPads through the callback before it returns, so the loop below sees the controllers
    // found.
    directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, addGameController, this, DIEDFL_ATTACHEDONLY);
    for (IDirectInputDevice8W* di : diPads) {
        if (!di) {
            continue;
        }
        setAxisRanges(di);
        di->SetDataFormat(&c_dfDIJoystick2);
        di->SetCooperativeLevel(g_mainWindow.hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        DIDEVCAPS caps{};
        caps.dwSize = sizeof caps;
        di->GetCapabilities(&caps);
        setAxisRanges(di);
        logPrintf(kMsgPadFound);
        // The user number -1 marks a device that is not an XInput pad.
        appendDevice(kPadDirectInput, di, -1);
    }
    return 0;
}
