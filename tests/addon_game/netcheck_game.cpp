// The game as the add-on's two-instance test plays it (a program of its own,
// with its own link map and so its own place table and add-on build): the
// shipped game, and once a match is on, a hand on the keyboard seeded by
// VEMO_HAND_SEED and, after every frame of play, the determinism check's
// per-kind digests appended to "<program>.digests" beside the program. Its
// window procedure is watched too: what the add-on left on the window and the
// device when the game's own procedure first sees WM_CLOSE goes to
// "<program>.close".
#include "kind_digests.h"

#include "addon/attach.h"
#include "core/engine.h"
#include "core/mother.h"
#include "core/playflags.h"
#include "core/random.h"
#include "core/window.h"
#include "game/match/game.h"
#include "game/scene/mother.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

using KeyboardStateFn = BOOL(WINAPI*)(PBYTE);
using RegisterClassFn = ATOM(WINAPI*)(const WNDCLASSW*);
KeyboardStateFn g_realKeyboardState;
RegisterClassFn g_realRegisterClass;
WNDPROC g_gameProc;
bool g_closeSeen = false;
GameLink g_link;
FILE* g_digests;
uint32_t g_hand = 1;
unsigned g_held = 0;
int g_holdPolls = 0;
int g_round = 0;
int32_t g_lastFrame = 0;

bool inPlay()
{
    return g_gameInf && !isGameBuilding();
}

// The hand keeps off the keys until the match's first frame has run: before
// it the add-on holds the link still while the game still polls, and a key
// held there is counted for as many polls as each machine happens to make.
// It lets go while the pause menu is open, which the test steers itself.
bool handPlays()
{
    return inPlay() && g_gameInf->frameTimer.current >= 1 && !isPauseMenuOpen();
}

// The keys the hand presses: the arrows, shot, charge and slow.
const BYTE kHand[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X', VK_SHIFT};

BOOL WINAPI handOnKeyboard(PBYTE keys)
{
    const BOOL ok = g_realKeyboardState(keys);
    if (!ok || !handPlays())
        return ok;
    if (--g_holdPolls <= 0) {
        g_hand = g_hand * 1103515245u + 12345u;
        g_held = (g_hand >> 16) & 0x7F;
        g_holdPolls = 4 + int((g_hand >> 8) % 12);
    }
    for (size_t i = 0; i < std::size(kHand); ++i)
        if (g_held & (1u << i))
            keys[kHand[i]] |= 0x80;
    return ok;
}

// After each present: one line per frame of play, "round frame digests".
void afterPresent()
{
    g_link.measureFrameRate();
    if (!inPlay() || !g_digests)
        return;
    // The hand plays while the window is behind the other instance's.
    g_mainWindow.appActive = 1;
    const int32_t f = g_gameInf->frameTimer.current;
    if (f < 1 || f == g_lastFrame)
        return;
    if (f < g_lastFrame)
        ++g_round;
    g_lastFrame = f;
    // The generators' draw counters also count the title's draws, which
    // differ by how long each instance waited there: only states count.
    RandInf* gens[] = {&g_randGame, &g_randAux, &g_randGameSeed, &g_randAuxSeed};
    uint32_t calls[4];
    for (int i = 0; i < 4; ++i) {
        calls[i] = gens[i]->calls;
        gens[i]->calls = 0;
    }
    const FrameDigest d = digestNow();
    for (int i = 0; i < 4; ++i)
        gens[i]->calls = calls[i];
    fprintf(g_digests, "%d %d", g_round, int(f));
    for (uint64_t v : d)
        fprintf(g_digests, " %llx", static_cast<unsigned long long>(v));
    fputc('\n', g_digests);
    fflush(g_digests);
}

// A file beside the program, named as the program with another extension.
FILE* besideProgram(const wchar_t* extension, const wchar_t* mode)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n <= 4 || n >= MAX_PATH - 8)
        return nullptr;
    wcscpy(path + n - 4, extension);
    return _wfopen(path, mode);
}

bool inAddon(const void* code)
{
    HMODULE holder = nullptr;
    HMODULE addon = GetModuleHandleW(L"quorvel.dll");
    return addon &&
           GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(code), &holder) &&
           holder == addon;
}

// The game's own procedure, watched: at the first WM_CLOSE it reaches, is the
// add-on still in front of it on the window, or in the device's Present?
LRESULT CALLBACK watchedGameProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_CLOSE && !g_closeSeen) {
        g_closeSeen = true;
        const auto inFront = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        constexpr int kPresentSlot = 17;
        IDirect3DDevice9* device = g_mother.device;
        const void* present = device ? (*reinterpret_cast<void***>(device))[kPresentSlot] : nullptr;
        if (FILE* f = besideProgram(L".close", L"wb")) {
            fprintf(f, "window %s\npresent %s\n", inFront == &watchedGameProc ? "game" : "add-on",
                    !present           ? "none"
                    : inAddon(present) ? "add-on"
                                       : "system");
            fclose(f);
        }
    }
    return CallWindowProcW(g_gameProc, hwnd, msg, w, l);
}

ATOM WINAPI registerWatchedClass(const WNDCLASSW* wc)
{
    if (!wc || IS_INTRESOURCE(wc->lpszClassName) || wcscmp(wc->lpszClassName, L"BASE") != 0)
        return g_realRegisterClass(wc);
    WNDCLASSW watched = *wc;
    g_gameProc = wc->lpfnWndProc;
    watched.lpfnWndProc = &watchedGameProc;
    return g_realRegisterClass(&watched);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (const char* seed = std::getenv("VEMO_HAND_SEED"))
        g_hand = uint32_t(std::strtoul(seed, nullptr, 10));
    void* previous = nullptr;
    if (patchImportSlot(GetModuleHandleW(nullptr), "user32.dll", "GetKeyboardState",
                        reinterpret_cast<void*>(&handOnKeyboard), &previous))
        g_realKeyboardState = reinterpret_cast<KeyboardStateFn>(previous);
    if (patchImportSlot(GetModuleHandleW(nullptr), "user32.dll", "RegisterClassW",
                        reinterpret_cast<void*>(&registerWatchedClass), &previous))
        g_realRegisterClass = reinterpret_cast<RegisterClassFn>(previous);
    g_digests = besideProgram(L".digests", L"w");
    g_link = gameLink();
    GameLink link = g_link;
    link.measureFrameRate = &afterPresent;
    return engineRun(instance, link);
}
