#pragma once
// The add-on's state inside the game's process: the link, the game's places
// and the overlay's flags. Everything runs on the game's own threads.

#include "addon/netsession.h"
#include "addon/places.h"
#include "addon/winlink.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

struct PadDeviceInf;

// The link's port on the running game: its generators, its versus rules and
// the console.
class GamePort : public WinsockLink {
public:
    void readSeeds(uint32_t seeds[kNetSeedWords]) override;
    void writeSeeds(const uint32_t seeds[kNetSeedWords]) override;
    void readRules(uint32_t rules[kNetRuleWords]) override;
    void writeRules(const uint32_t rules[kNetRuleWords]) override;
    void writeLine(const char* line) override;
};

struct AddonState {
    uint8_t* game = nullptr; // the game's image
    bool attached = false;   // every place fitted and is patched
    char refusal[256] = {};  // why the add-on stays out, shown once the window is up
    bool caveFailed = false; // a code place could not get its block
    GamePort port;
    NetplaySession session{port};

    // The overlay (the window side and the renderer on the game's device).
    bool contextMade = false;
    bool windowSide = false;
    bool ready = false;
    bool blocksKeyboard = false;
    bool collapsed = false;
    HWND window = nullptr;
    WNDPROC gameProc = nullptr;
    IDirect3DDevice9* device = nullptr;
    char iniPath[MAX_PATH * 3] = {};
    char logPath[MAX_PATH * 3] = {};
};

AddonState& addon();

// The address of a place in the running game, or null.
void* placeAddress(PlaceRole role);

// The game's window is active and the overlay does not hold the mouse.
bool isGameWindowActive();

// The hooks (hooks.cpp): the import slots are set by the attach.
HANDLE WINAPI hookCreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL owner, LPCWSTR name);
HWND WINAPI hookCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x,
                                int y, int w, int h, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param);
IDirect3D9* WINAPI hookDirect3DCreate9(UINT sdkVersion);
void installImportHooks(bool windowOnly);
void shutdownOverlay();

// The overlay (overlay.cpp).
void overlayCreateContext();
bool overlayInitWindow(HWND window);
bool overlayInitDevice(IDirect3DDevice9* device);
void overlayFrame();
LRESULT overlayMessage(HWND window, UINT msg, WPARAM w, LPARAM l);
void overlayDeviceLost();
void overlayDeviceRestored();
void overlayShutdown();
