// The input task on the real devices of this machine: DirectInput, XInput and
// the thread's keyboard state, set here with SetKeyboardState.
#include "core/frameorder.h"
#include "core/input.h"
#include "core/locktable.h"
#include "core/log.h"
#include "core/mother.h"
#include "core/window.h"

#include "kept_globals.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// "DirectInput は正常に初期化されました\r\n" and "有効なパッドを発見しました\r\n".
const std::string kDirectInputReady =
    "DirectInput \x82\xcd\x90\xb3\x8f\xed\x82\xc9\x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xdc"
    "\x82\xb5\x82\xbd\r\n";
const std::string kPadFound =
    "\x97\x4c\x8c\xf8\x82\xc8\x83\x70\x83\x62\x83\x68\x82\xf0\x94\xad\x8c\xa9\x82\xb5\x82\xdc\x82"
    "\xb5\x82\xbd\r\n";

// The search resumes one character after the last hit, so overlapping matches count too; text
// without the part gives 0.
int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The new table replaces the old one whole, so keys not listed go up. SetKeyboardState affects the
// calling thread only, which is why the tests press keys and call update() on the same thread.
void setKeys(std::initializer_list<int> down)
{
    BYTE keys[256] = {};
    for (int k : down) {
        keys[k] = 0x80;
    }
    SetKeyboardState(keys);
}

class InputTaskTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        g_lockTable.init();
        // create() links its calc node into this controller's chain, so the controller has to
        // exist before a test creates the task.
        g_funcCtrl = new FuncCtrlInf;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"InputTaskTest";
        // Runs for each test, and the class is not unregistered. Later registrations in the same
        // process fail, and CreateWindowW then uses the class from the first one.
        RegisterClassW(&wc);
        hwnd_ = CreateWindowW(L"InputTaskTest", L"input", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                              nullptr, nullptr, wc.hInstance, nullptr);
        globals.set(g_mainWindow.hwnd, hwnd_);
        // An inactive window reads no keys, so without this the key tests would see empty records.
        globals.set(g_mainWindow.appActive, 1);
        globals.keep(g_mother.config).setDefaults();
        g_logBuffer.text.clear();
        memset(g_padState, 0, sizeof g_padState);
        setKeys({});
    }
    void TearDown() override
    {
        // The task goes before the controller, because deleting it may still have to unlink its
        // node from the chain. Its deletion also clears g_inputTask, so this deletes null when a
        // test has already removed the task.
        delete g_inputTask;
        delete g_funcCtrl;
        g_funcCtrl = nullptr;
        DestroyWindow(hwnd_);
        setKeys({});
    }

    HWND hwnd_ = nullptr;
};

TEST_F(InputTaskTest, CreateFindsTheDevicesAndLogsWhatDirectInputSaid)
{
    g_mother.config.inputDevice[0] = 0;
    g_mother.config.inputDevice[1] = 1;
    InputInf* task = InputInf::create();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(g_inputTask, task);
    // The full keyboard and its two halves occupy numbers 0 to 2 with or without pads.
    ASSERT_GE(task->deviceCount, 3);
    const int32_t kinds[3] = {kPadKeyboard, kPadKeyboardLeft, kPadKeyboardRight};
    int directInputPads = 0;
    for (int i = 0; i < task->deviceCount; ++i) {
        EXPECT_EQ(task->devices[i].number, i);
        if (i < 3) {
            EXPECT_EQ(task->devices[i].kind, kinds[i]);
        }
        // The comparison adds 1 per DirectInput pad. The log must hold that many found messages;
        // XInput pads are not counted.
        directInputPads += task->devices[i].kind == kPadDirectInput;
    }
    EXPECT_NE(task->directInput, nullptr);
    EXPECT_NE(task->keyboardDevice, nullptr);
    EXPECT_EQ(count(g_logBuffer.text, kDirectInputReady), 1) << g_logBuffer.text;
    EXPECT_EQ(count(g_logBuffer.text, kPadFound), directInputPads);
    EXPECT_EQ(g_logBuffer.error, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_padStates[i], &g_padState[i]);
    }
    // This machine has no pads: both players stay on the configured keyboard.
    if (task->deviceCount == 3) {
        EXPECT_EQ(task->player1Device, 0);
        EXPECT_EQ(task->player2Device, 1);
    }
}

TEST_F(InputTaskTest, CalcNodeLeavesOnTheFirstPassAndTheTaskForgetsIt)
{
    InputInf* task = InputInf::create();
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->calcNode, nullptr);
    EXPECT_EQ(task->calcNode->priority, kCalcInput);
    EXPECT_EQ(g_funcCtrl->calcHead.link.next, &task->calcNode->link);
    runCalcChain(g_funcCtrl);
    EXPECT_EQ(task->calcNode, nullptr);
    EXPECT_EQ(g_funcCtrl->calcHead.link.next, nullptr);
    // A node allocated now may reuse the freed node's memory; deleting the
    // task must not take it out of the chain.
    funcChainInf* other = newEnabledCalcNode([](void*) { return 1; }, kCalcInput, nullptr);
    delete task;
    EXPECT_EQ(g_inputTask, nullptr);
    EXPECT_EQ(g_funcCtrl->calcHead.link.next, &other->link);
}

TEST_F(InputTaskTest, KeysShowInThePlayersRecordsOnTheNextUpdate)
{
    // Player 2 on the left half of the keyboard, with a binding of their own.
    g_mother.config.inputDevice[0] = 0;
    g_mother.config.inputDevice[1] = 1;
    g_mother.config.keys[1][KeyBindInf::kGroupKeyboardLeft][KeyBindInf::kSlotShot] = 'Q';
    InputInf* task = InputInf::create();
    ASSERT_NE(task, nullptr);
    // An attached pad would be taken by player 1, and the keyboard expectations below would no
    // longer hold.
    if (task->deviceCount != 3) {
        GTEST_SKIP() << "pads attached";
    }
    // A first update with no keys down gives the baseline from which the next one reports presses.
    task->update();
    EXPECT_EQ(g_padStates[0]->current, 0u);

    setKeys({'Z', 'Q', VK_RETURN});
    task->update();
    // Z is player 1's default shot and Enter a fixed key of the full keyboard. Q adds nothing
    // there but shoots for player 2, whose left half has no Enter.
    EXPECT_EQ(g_padStates[0]->current, kButtonShot | kButtonEnter);
    EXPECT_EQ(g_padStates[0]->pressed, kButtonShot | kButtonEnter);
    EXPECT_EQ(g_padStates[1]->current, kButtonShot);
    EXPECT_EQ(g_padStates[2]->current, kButtonShot | kButtonEnter);
    EXPECT_EQ(g_padStates[3]->current, 0u);
    EXPECT_EQ(task->devices[0].raw['Z'] & 0x80, 0x80);
    EXPECT_EQ(task->frameCount, 2u);
    // Every level of lock 15 the update took was given back.
    EXPECT_EQ(g_lockTable.depth[kLockInput], 0);

    // With the same keys still down, the copy keeps the press of the previous update while the
    // live record has moved on: no new press, and a hold count of 2.
    task->update();
    EXPECT_EQ(g_padStateCopy[0].pressed, kButtonShot | kButtonEnter);
    EXPECT_EQ(g_padStates[0]->pressed, 0u);
    EXPECT_EQ(g_padStates[0]->holdFrames[0], 2u);

    // An inactive window reads no keys at all.
    g_mainWindow.appActive = 0;
    task->update();
    EXPECT_EQ(g_padStates[0]->current, 0u);
    EXPECT_EQ(g_padStates[0]->released, kButtonShot | kButtonEnter);
    EXPECT_EQ(g_padStates[2]->current, 0u);
    EXPECT_EQ(task->devices[0].raw['Z'], 0);
}

TEST_F(InputTaskTest, RefreshSettlesDeviceNumbersAndKeepsTheRecords)
{
    // Both numbers are out of range and become 0. The corrected values are also written back to
    // the configuration.
    g_mother.config.inputDevice[0] = 9;
    g_mother.config.inputDevice[1] = -4;
    InputInf* task = InputInf::create();
    ASSERT_NE(task, nullptr);
    if (task->deviceCount != 3) {
        GTEST_SKIP() << "pads attached";
    }
    EXPECT_EQ(task->player1Device, 0);
    EXPECT_EQ(task->player2Device, 0);
    EXPECT_EQ(g_mother.config.inputDevice[0], 0);
    EXPECT_EQ(g_mother.config.inputDevice[1], 0);

    setKeys({'X'});
    task->update();
    ASSERT_EQ(task->devices[0].pad.current, kButtonCharge);
    EXPECT_EQ(task->refreshDevices(), 0);
    EXPECT_EQ(task->deviceCount, 3);
    EXPECT_EQ(task->devices[0].pad.current, kButtonCharge);
    EXPECT_EQ(g_padState[0].current, kButtonCharge);
    // One ready message comes from create() and one from refreshDevices(), so the refresh sets
    // DirectInput up again, yet the button words survive it.
    EXPECT_EQ(count(g_logBuffer.text, kDirectInputReady), 2);

    EXPECT_EQ(task->releaseDevices(), 0);
    EXPECT_EQ(task->deviceCount, 0);
    EXPECT_EQ(task->directInput, nullptr);
    EXPECT_EQ(task->keyboardDevice, nullptr);
    // With no devices the update still fills the records, from device 0.
    task->update();
    EXPECT_EQ(g_padState[0].current, kButtonCharge);
}

TEST(XInputWmi, DeviceIdsOfXInputPads)
{
    // The product has the PID in its high 16 bits and the VID in the low 16: VID_045E with
    // PID_028E gives 0x028E045E. "IG_" in the id marks an XInput pad. A VID that is not
    // hexadecimal counts as 0, so ZZZZ with PID 0001 leaves 0x00010000; an id with "IG_" but no
    // numbers still matches, with product 0.
    struct Case {
        const wchar_t* id;
        bool xinput;
        uint32_t product;
    } cases[] = {
        {L"HID\\VID_045E&PID_028E&IG_00\\7&1234", true, 0x028E045E},
        {L"HID\\VID_beef&PID_0a1B&IG_01\\x", true, 0x0A1BBEEF},
        {L"USB\\VID_045E&PID_028E\\6&1234", false, 0},
        {L"HID\\VID_ZZZZ&PID_0001&IG_00", true, 0x00010000},
        {L"HID\\IG_00", true, 0},
        {L"", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t product = 0;
        EXPECT_EQ(xinputProductOfDeviceId(c.id, &product), c.xinput) << (c.id ? c.id : L"null");
        EXPECT_EQ(product, c.product);
    }
}

TEST(XInputWmi, QueryRunsAndLeavesComAsItFoundIt)
{
    std::vector<std::wstring> ids;
    EXPECT_EQ(forEachPnpDeviceId(
                  [](const wchar_t* id, void* context) {
                      static_cast<std::vector<std::wstring>*>(context)->push_back(id);
                      return false;
                  },
                  &ids),
              0);
    // The system lists at least its display adapter.
    EXPECT_FALSE(ids.empty());
    int visits = 0;
    EXPECT_EQ(forEachPnpDeviceId(
                  [](const wchar_t*, void* context) {
                      ++*static_cast<int*>(context);
                      return true; // stops the walk
                  },
                  &visits),
              0);
    EXPECT_EQ(visits, ids.empty() ? 0 : 1);

    // No XInput pad is attached here, so no product matches.
    const GUID product = {0x028E045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    // CoInitialize returns S_OK on a thread without COM and S_FALSE where it is already
    // initialised, so equal results before and after show that the query balanced its own
    // initialisation.
    HRESULT before = CoInitialize(nullptr);
    CoUninitialize();
    EXPECT_FALSE(isXInputDevice(product));
    HRESULT after = CoInitialize(nullptr);
    CoUninitialize();
    EXPECT_EQ(after, before);
    // Called with COM initialised, the query leaves it initialised.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    EXPECT_FALSE(isXInputDevice(product));
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // CoInitialize counts even when it returns S_FALSE, so the two successful calls above need two
    // matching CoUninitialize calls.
    CoUninitialize();
    CoUninitialize();
}

} // namespace
