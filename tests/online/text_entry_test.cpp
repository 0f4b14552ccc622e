// Typing a name: the key snapshot's edges and repeats, the key table with
// Shift and Caps Lock, the caret keys, the 32-character bound, and the entry
// thread on the network task (Enter, Escape, the page's commands, a stop from
// outside, and where both names end up).
#include "online_fixture.h"

#include "core/input.h"
#include "core/locktable.h"
#include "core/mother.h"
#include "core/window.h"
#include "game/base/progress.h"
#include "game/base/score.h"
#include "game/net/netnames.h"
#include "game/net/textentry.h"

#include <windows.h>

#include <string>

using namespace onlinetest;

namespace {

struct Keys {
    uint8_t k[256] = {};
    Keys& down(int vk)
    {
        k[vk] |= 0x80;
        return *this;
    }
    Keys& toggled(int vk)
    {
        k[vk] |= 1;
        return *this;
    }
};

// Types `text` as the key presses `press` on top of `held`, one frame with
// the keys down and one with them up.
struct Typist {
    EntryKeysInf keys{};
    char buffer[kEntryBufferSize] = {};
    MenuSelectInf cursor{};
    Typist(const char* start = "")
    {
        keys.clear();
        std::snprintf(buffer, sizeof buffer, "%s", start);
        cursor.init();
        cursor.itemCount = kEntryMaxChars + 1;
        cursor.wrap = 0;
        cursor.setCursor(int(std::strlen(buffer)));
    }
    bool press(int vk, Keys held = {})
    {
        Keys k = held;
        k.down(vk);
        keys.step(k.k);
        const bool changed = editEntryText(buffer, cursor, keys);
        keys.step(held.k);
        editEntryText(buffer, cursor, keys);
        return changed;
    }
};

TEST(TextEntryKeys, TheTableHas63RowsInItsOrderWithBothColumns)
{
    ASSERT_EQ(kEntryKeyRows, 63);
    struct Row {
        int index;
        EntryKeyRow row;
    };
    const Row rows[] = {
        {0, {0x30, '0', '0'}},   {1, {0x31, '1', '!'}},  {2, {0x32, '2', '"'}},
        {7, {0x37, '7', '\''}},  {9, {0x39, '9', ')'}},  {10, {0x41, 'a', 'A'}},
        {35, {0x5A, 'z', 'Z'}},  {36, {0xBC, ',', '<'}}, {38, {0x20, ' ', ' '}},
        {39, {0xBD, '-', '='}},  {43, {0xC0, '@', '@'}}, {45, {0xDC, '\\', '|'}},
        {48, {0xE2, '\\', '_'}}, {49, {0x60, '0', '0'}}, {58, {0x69, '9', '9'}},
        {59, {0x6B, '+', '+'}},  {60, {0x6A, '*', '*'}}, {62, {0x6E, '.', '.'}},
    };
    for (const Row& r : rows) {
        const EntryKeyRow& t = g_entryKeyTable[r.index];
        EXPECT_EQ(t.key, r.row.key) << r.index;
        EXPECT_EQ(t.plain, r.row.plain) << r.index;
        EXPECT_EQ(t.shifted, r.row.shifted) << r.index;
    }
}

TEST(TextEntryKeys, AHeldKeyRepeatsAt24ThenEvery9AndAReleaseStopsIt)
{
    EntryKeysInf keys{};
    keys.clear();
    Keys a;
    a.down('A');
    std::vector<int> pressedAt;
    for (int frame = 1; frame <= 60; ++frame) {
        keys.step(a.k);
        if (keys.pressed('A'))
            pressedAt.push_back(frame);
    }
    EXPECT_EQ(pressedAt, (std::vector<int>{1, 24, 33, 42, 51, 60}));
    keys.step(nullptr);
    EXPECT_FALSE(keys.pressed('A'));
    EXPECT_EQ(keys.repeats['A'], 0);
    keys.step(a.k);
    EXPECT_TRUE(keys.pressed('A'));
}

TEST(TextEntryKeys, ShiftAndCapsLockPickTheColumnByRow)
{
    struct Case {
        bool shift, caps;
        int vk;
        char typed;
    };
    const Case cases[] = {
        {false, false, 'A', 'a'}, {true, false, 'A', 'A'},  {false, true, 'A', 'A'},
        {true, true, 'A', 'a'},  // Caps with Shift: lower case
        {false, true, '1', '1'}, // Caps alone keeps digits
        {true, false, '1', '!'},  {true, true, '1', '!'},   {true, false, 0xBD, '='},
        {false, true, 0xBD, '-'}, {true, false, 0x61, '1'}, {true, false, 0xE2, '_'},
    };
    for (const Case& c : cases) {
        Keys held;
        if (c.shift)
            held.down(kVkLShift);
        if (c.caps)
            held.toggled(kVkCapital);
        Typist t;
        t.press(c.vk, held);
        EXPECT_EQ(std::string(t.buffer), std::string(1, c.typed))
            << "shift " << c.shift << " caps " << c.caps << " key " << c.vk;
    }
    Typist right;
    Keys rshift;
    rshift.down(kVkRShift);
    right.press('Q', rshift);
    EXPECT_STREQ(right.buffer, "Q");
}

TEST(TextEntryKeys, TheCaretKeysEditAtTheCursor)
{
    Typist t("abcd");
    t.press(kVkLeft);
    t.press(kVkLeft);
    EXPECT_EQ(t.cursor.cursor, 2);
    t.press('X');
    EXPECT_STREQ(t.buffer, "abxcd");
    EXPECT_EQ(t.cursor.cursor, 3);
    t.press(kVkBack);
    EXPECT_STREQ(t.buffer, "abcd");
    EXPECT_EQ(t.cursor.cursor, 2);
    t.press(kVkDelete);
    EXPECT_STREQ(t.buffer, "abd");
    for (int i = 0; i < 5; ++i)
        t.press(kVkRight);
    EXPECT_EQ(t.cursor.cursor, 3); // not past the end
    t.press(kVkDelete);
    EXPECT_STREQ(t.buffer, "abd");
    for (int i = 0; i < 5; ++i)
        t.press(kVkLeft);
    EXPECT_EQ(t.cursor.cursor, 0);
    EXPECT_FALSE(t.press(kVkBack));
    EXPECT_STREQ(t.buffer, "abd");
}

TEST(TextEntryKeys, A33rdCharacterIsIgnoredWhereverTheCaretStands)
{
    Typist t;
    for (int i = 0; i < 32; ++i)
        t.press('A' + i % 26);
    ASSERT_EQ(std::strlen(t.buffer), 32u);
    const std::string full = t.buffer;
    EXPECT_FALSE(t.press('Z'));
    EXPECT_EQ(std::string(t.buffer), full);
    EXPECT_EQ(t.cursor.cursor, 32);
    for (int i = 0; i < 10; ++i)
        t.press(kVkLeft);
    EXPECT_FALSE(t.press('Z'));
    EXPECT_EQ(std::string(t.buffer), full); // the last character is kept
}

// The thread on a network task: the test stands in for the state node's
// snapshots.
class TextEntryThread : public OnlineTest {
public:
    void SetUp() override
    {
        OnlineTest::SetUp();
        if (!g_lockTable.live)
            g_lockTable.init();
        net = create();
        ASSERT_TRUE(net);
        std::snprintf(net->playerName, sizeof net->playerName, "Old Player");
        std::snprintf(net->roomName, sizeof net->roomName, "old room");
        std::snprintf(net->editRoomName, sizeof net->editRoomName, "old room");
    }
    void TearDown() override
    {
        destroyNetwork();
        OnlineTest::TearDown();
    }
    void waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000 && !done(); ++i)
            Sleep(1);
        ASSERT_TRUE(done());
    }
    // One snapshot, consumed by the thread before this returns.
    void snapshot(const Keys& k)
    {
        {
            LockGuard lock(kLockNetwork);
            g_entryKeys.step(k.k);
            net->keyboardSnapshotReady = 1;
        }
        waitFor([&] {
            LockGuard lock(kLockNetwork);
            return net->keyboardSnapshotReady == 0 || !net->entryThread.running;
        });
    }
    void type(int vk, Keys held = {})
    {
        Keys k = held;
        snapshot(k.down(vk));
        snapshot(held);
    }
    void start(int field)
    {
        {
            // A cursor left by an earlier entry must not pass for the new
            // thread's: its set-up clears the keys a snapshot may already hold.
            LockGuard lock(kLockNetwork);
            net->entryCursor.itemCount = 0;
        }
        field ? startPlayerNameEntry() : startRoomNameEntry();
        ASSERT_TRUE(isNameEntryRunning());
        // The thread has copied the field once the cursor stands at its end.
        waitFor([&] {
            LockGuard lock(kLockNetwork);
            return net->entryCursor.itemCount == kEntryMaxChars + 1;
        });
        Sleep(110); // its start-up pause, before it reads a snapshot
    }
    void finished()
    {
        waitFor([] { return !isNameEntryRunning(); });
        net->entryThread.stop();
        EXPECT_EQ(net->entryRequest, 0);
    }
    NetworkInf* net = nullptr;
};

TEST_F(TextEntryThread, EnterKeepsTheTypedNameAndStoresBothNames)
{
    const bool ownScore = !g_scoreInf;
    if (ownScore)
        createScore(".", ScoreDefaultsInf{});
    struct Drop {
        bool own;
        ~Drop()
        {
            if (own)
                destroyScore();
        }
    } drop{ownScore};
    ASSERT_TRUE(liveProgress());
    start(0);
    EXPECT_EQ(net->entryCursor.cursor, 8);
    type(kVkBack);
    type(kVkBack);
    type(kVkBack);
    type(kVkBack);
    type('D');
    type('1', Keys().down(kVkLShift));
    EXPECT_STREQ(net->roomName, "old d!");
    EXPECT_STREQ(net->editRoomName, "old d!"); // every change is stored at once
    type(kVkReturn);
    finished();
    EXPECT_STREQ(liveProgress()->roomName, "old d!");
    EXPECT_STREQ(liveProgress()->playerName, "Old Player");

    start(1);
    type('Z');
    net->setEntryCommand(1);
    finished();
    EXPECT_STREQ(net->playerName, "Old Playerz");
    EXPECT_STREQ(liveProgress()->playerName, "Old Playerz");
    char name[128];
    jstringToSjis(logic().getClient().getLocalPlayer().getName(), name, sizeof name);
    EXPECT_STREQ(name, "Old Playerz");
}

TEST_F(TextEntryThread, EscapeCancelAndAnEmptyEnterRestoreTheOldName)
{
    struct Case {
        const char* how;
        std::function<void(TextEntryThread&)> end;
    };
    const Case cases[] = {
        {"escape", [](TextEntryThread& t) { t.type(kVkEscape); }},
        {"command -1", [](TextEntryThread& t) { t.net->setEntryCommand(-1); }},
        {"empty enter",
         [](TextEntryThread& t) {
             for (int i = 0; i < 12; ++i)
                 t.type(kVkBack);
             EXPECT_STREQ(t.net->playerName, "");
             t.type(kVkReturn);
         }},
        {"empty command 1",
         [](TextEntryThread& t) {
             for (int i = 0; i < 12; ++i)
                 t.type(kVkBack);
             t.net->setEntryCommand(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        start(1);
        type('Q');
        EXPECT_STREQ(net->playerName, "Old Playerq");
        c.end(*this);
        finished();
        EXPECT_STREQ(net->playerName, "Old Player");
    }
    start(0);
    type('Q');
    type(kVkEscape);
    finished();
    EXPECT_STREQ(net->roomName, "old room");
    EXPECT_STREQ(net->editRoomName, "old room");
}

TEST_F(TextEntryThread, AnEntryStoppedFromOutsideKeepsTheField)
{
    start(1);
    type('Q');
    net->entryThread.stop();
    EXPECT_FALSE(isNameEntryRunning());
    EXPECT_STREQ(net->playerName, "Old Playerq");
    // The task's end stops an entry too, with its state node holding the lock.
    start(0);
    type('W');
    destroyNetwork();
    EXPECT_EQ(g_networkInf, nullptr);
}

} // namespace

namespace {

// A name typed with real key presses (SendInput) into a window in front: the
// input task reads the keyboard, the task's state node takes the snapshots,
// the entry thread types.
class TypedName : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        if (!g_lockTable.live)
            g_lockTable.init();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TypedName";
        RegisterClassW(&wc);
        hwnd = CreateWindowW(L"TypedName", L"typed name", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(hwnd);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        pump();
        globals.set(g_mainWindow.hwnd, hwnd);
        globals.set(g_mainWindow.appActive, 1);
        globals.keep(g_mother.config).setDefaults();
        ASSERT_TRUE(InputInf::create());
    }
    void TearDown() override
    {
        destroyNetwork();
        delete g_inputTask;
        DestroyWindow(hwnd);
        OnlineTest::TearDown();
    }
    void pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static void send(WORD vk, bool down)
    {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        SendInput(1, &in, sizeof in);
    }
    // One game frame: messages, the input task, the chain; then the entry
    // thread has read the snapshot.
    void gameFrame()
    {
        pump();
        g_inputTask->update();
        frame();
        for (int i = 0;
             i < 2000 && g_networkInf->keyboardSnapshotReady && g_networkInf->entryThread.running;
             ++i)
            Sleep(1);
    }
    // Holds the keys for two frames, then lets them go for two.
    void typeKeys(std::initializer_list<WORD> keys)
    {
        for (WORD k : keys)
            send(k, true);
        gameFrame();
        gameFrame();
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
            send(*k, false);
        gameFrame();
        gameFrame();
    }
    HWND hwnd = nullptr;
};

TEST_F(TypedName, APlayerNameTypedWithSendInput)
{
    ASSERT_EQ(GetForegroundWindow(), hwnd) << "the test window is not in front";
    NetworkInf* net = create();
    ASSERT_TRUE(net);
    std::snprintf(net->playerName, sizeof net->playerName, "P");
    startPlayerNameEntry();
    for (int i = 0; i < 20; ++i) // past the thread's start-up pause
        gameFrame(), Sleep(10);
    typeKeys({VK_LSHIFT, 'V'});
    typeKeys({'E'});
    typeKeys({'M'});
    typeKeys({'O'});
    typeKeys({VK_OEM_MINUS});
    typeKeys({'7'});
    typeKeys({VK_RETURN});
    for (int i = 0; i < 200 && isNameEntryRunning(); ++i)
        gameFrame();
    EXPECT_FALSE(isNameEntryRunning());
    EXPECT_STREQ(net->playerName, "PVemo-7");
}

} // namespace
