// The network task's name entry: the worker thread that edits the room name
// or the player name from the per-frame keyboard snapshots, and the few calls
// the title's online page makes on the task's sprites and entry.
#include "core/input.h"
#include "core/lock.h"
#include "core/locktable.h"
#include "core/sprite/sprtctrl.h"
#include "core/window.h"
#include "game/base/progress.h"
#include "game/net/netnames.h"
#include "game/net/network.h"
#include "game/net/networklogic.h"
#include "game/net/textentry.h"

#include <windows.h>

#include <cstring>

namespace {

// At most `size` - 1 bytes of `from`, terminated.
void copyBounded(char* to, size_t size, const char* from)
{
    const size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// The field being edited takes `text`: the room name goes into both the name
// used for the room and the edited one.
void storeField(NetworkInf* n, const char* text)
{
    if (n->editedName) {
        copyBounded(n->playerName, sizeof n->playerName, text);
    } else {
        copyBounded(n->roomName, sizeof n->roomName, text);
        copyBounded(n->editRoomName, sizeof n->editRoomName, text);
    }
}

void finishEntry(NetworkInf* n)
{
    if (!n->editedName)
        copyBounded(n->editRoomName, sizeof n->editRoomName, n->roomName);
    if (g_networkLogicInf)
        g_networkLogicInf->getClient().getLocalPlayer().setName(sjisToJString(n->playerName));
    if (ProgressChunkInf* p = liveProgress()) {
        setProgressName(p->roomName, n->roomName);
        setProgressName(p->playerName, n->playerName);
    }
    n->entryThread.running = 0;
    n->entryThread.stopRequest = 1;
    n->entryRequest = 0;
}

// Lock 14 for one pass. The task's end stops this thread while its own state
// node holds the lock: then the stopper waits for us, and the entry finishes
// without it.
bool takeNetworkLock(const NetworkInf* n)
{
    LockTableInf& t = g_lockTable;
    if (!t.live)
        return true;
    while (!TryEnterCriticalSection(&t.sections[kLockNetwork])) {
        if (n->entryThread.stopRequest)
            return false;
        Sleep(1);
    }
    ++t.depth[kLockNetwork];
    return true;
}

const PadDeviceInf* keyboardDevice()
{
    InputInf* in = g_inputTask;
    if (!in)
        return nullptr;
    const int count = in->deviceCount < InputInf::kMaxDevices ? in->deviceCount : 0;
    for (int i = 0; i < count; ++i)
        if (in->devices[i].kind == kPadKeyboard)
            return &in->devices[i];
    return nullptr;
}

} // namespace

void copyKeyboardState()
{
    std::memset(g_entryKeys.current, 0, sizeof g_entryKeys.current);
    if (!g_mainWindow.appActive)
        return;
    LockGuard lock(kLockInput);
    if (const PadDeviceInf* k = keyboardDevice())
        std::memcpy(g_entryKeys.current, k->raw, sizeof g_entryKeys.current);
}

void NetworkInf::snapshotKeyboard()
{
    std::memcpy(g_entryKeys.previous, g_entryKeys.current, sizeof g_entryKeys.previous);
    copyKeyboardState();
    g_entryKeys.updateEdges();
    keyboardSnapshotReady = 1;
}

unsigned __stdcall textEntryThread(void* arg)
{
    NetworkInf* n = static_cast<NetworkInf*>(arg);
    char work[kEntryBufferSize] = {};
    char backup[kEntryBufferSize] = {};
    MenuSelectInf cursor;
    {
        LockGuard lock(kLockNetwork);
        copyBounded(work, sizeof work, n->editedName ? n->playerName : n->editRoomName);
        std::memcpy(backup, work, sizeof backup);
        cursor.init();
        cursor.itemCount = kEntryMaxChars + 1;
        cursor.wrap = 0;
        cursor.setCursor(int(std::strlen(work)));
        n->entryCursor = cursor;
        g_entryKeys.clear();
    }
    Sleep(100);
    bool locked = false;
    for (;;) {
        locked = takeNetworkLock(n);
        if (!locked || n->entryThread.stopRequest)
            break; // stopped from outside: the field stays as it is
        const bool fresh = n->keyboardSnapshotReady != 0;
        if (fresh) {
            n->keyboardSnapshotReady = 0;
            if (editEntryText(work, cursor, g_entryKeys))
                storeField(n, work);
        }
        n->entryCursor = cursor;
        if ((fresh && g_entryKeys.pressed(kVkEscape)) || n->entryRequest == -1) {
            storeField(n, backup);
            break;
        }
        if ((fresh && g_entryKeys.pressed(kVkReturn)) || n->entryRequest == 1) {
            if (!work[0])
                storeField(n, backup);
            break;
        }
        lockLeave(kLockNetwork);
        Sleep(1);
    }
    finishEntry(n);
    if (locked)
        lockLeave(kLockNetwork);
    return 0;
}

namespace {

void startEntry(int field)
{
    NetworkInf* n = g_networkInf;
    if (!n)
        return;
    n->entryThread.stop();
    {
        LockGuard lock(kLockNetwork);
        n->editedName = field;
        n->entryRequest = 0;
        n->entryThread.running = 1;
        n->entryThread.stopRequest = 0;
    }
    n->entryThread.start(&textEntryThread, n);
}

} // namespace

void startRoomNameEntry()
{
    startEntry(0);
}

void startPlayerNameEntry()
{
    startEntry(1);
}

bool isNameEntryRunning()
{
    return g_networkInf && g_networkInf->entryThread.running != 0;
}

void NetworkInf::setEntryCommand(int value)
{
    LockGuard lock(kLockNetwork);
    entryRequest = value;
}

void NetworkInf::placeSprites(float y)
{
    for (uint32_t& id : rowSprts) {
        SprtInf* s = id ? findSprt(id) : nullptr;
        if (!s) {
            id = 0;
            continue;
        }
        s->entityPos = Vec3Inf{0.0f, y, 0.0f};
    }
}

void NetworkInf::setSpritesColor(uint32_t color)
{
    for (uint32_t& id : rowSprts) {
        SprtInf* s = id ? findSprt(id) : nullptr;
        if (!s) {
            id = 0;
            continue;
        }
        s->color = color;
    }
}
